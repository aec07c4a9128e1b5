// The meeting-link scanner: its matches, a side-by-side check against the
// equivalent regular expression on ordinary text, and very long inputs.
#include "foundation/meeting_url.h"

#include <regex>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The expression the scanner stands in for. Safe here: the inputs are short.
std::string RegexFirstMatch(const std::string& text) {
    // An optional label may precede any host, and zoom.us allows one more of its own, so
    // a.b.zoom.us matches and a.b.c.zoom.us does not. webex.com requires a label. The slash must
    // be followed by at least one character that is not whitespace, an angle bracket or a quote.
    // Being static, the expression is compiled once for all the calls.
    static const std::regex expression(
        R"(https?://(?:[\w-]+\.)?(?:teams\.microsoft\.com|teams\.live\.com|meet\.google\.com|)"
        R"((?:[\w-]+\.)?zoom\.us|[\w-]+\.webex\.com)/[^\s<>"']+)",
        std::regex::ECMAScript | std::regex::icase);
    std::smatch m;
    // No match gives an empty string, the same answer the scanner gives, so the two compare
    // directly.
    return std::regex_search(text, m, expression) ? m.str(0) : "";
}

// An empty link means that nothing may be found. Each row added here also joins the pairs of the
// side-by-side test.
const struct {
    const char* name;
    const char* text;
    const char* link;
} kCases[] = {
    {"empty", "", ""},
    {"no service", "Lunch at https://example.org/menu", ""},
    {"teams", "Join https://teams.microsoft.com/l/meetup-join/19%3a<br>", "https://teams.microsoft.com/l/meetup-join/19%3a"},
    {"teams live", "https://teams.live.com/meet/123 ", "https://teams.live.com/meet/123"},
    {"teams with a label", "https://gov.teams.microsoft.com/l/x", "https://gov.teams.microsoft.com/l/x"},
    {"meet", "Video: http://meet.google.com/abc-defg-hij\"", "http://meet.google.com/abc-defg-hij"},
    {"zoom itself", "https://zoom.us/j/1'", "https://zoom.us/j/1"},
    {"zoom subdomain", "<a href=\"https://us02web.zoom.us/j/8?pwd=Q\">", "https://us02web.zoom.us/j/8?pwd=Q"},
    {"zoom two labels", "https://a.b.zoom.us/j/1", "https://a.b.zoom.us/j/1"},
    {"zoom three labels", "https://a.b.c.zoom.us/j/1", ""},
    {"webex needs a subdomain", "https://webex.com/meet/x", ""},
    {"webex", "https://acme.webex.com/meet/jo\tnext", "https://acme.webex.com/meet/jo"},
    {"upper case kept", "HTTPS://MEET.GOOGLE.COM/ABC", "HTTPS://MEET.GOOGLE.COM/ABC"},
    {"look-alike host", "https://meet.google.com.evil.example/x https://zoom.us/j/2", "https://zoom.us/j/2"},
    {"no path", "https://meet.google.com and https://meet.google.com/", ""},
    {"empty label", "https://.zoom.us/j/1 https://a..zoom.us/j/1", ""},
    {"scheme glued to a word", "xhttps://zoom.us/j/3", "https://zoom.us/j/3"},
    {"first of two", "https://zoom.us/j/1 https://meet.google.com/x", "https://zoom.us/j/1"},
    {"other scheme", "ftp://zoom.us/j/1 https://teams.live.com/x", "https://teams.live.com/x"},
    {"link inside a link", "https://example.org/?u=https://zoom.us/j/9 end", "https://zoom.us/j/9"},
    {"non-ascii ends nothing", "https://zoom.us/j/회의\nx", "https://zoom.us/j/회의"},
    {"host with underscore", "https://my_co.webex.com/m", "https://my_co.webex.com/m"},
};

// In the look-alike row a dot follows meet.google.com where a slash is needed, so the search has
// to go on and return the second link.
TEST(MeetingUrl, FindsTheFirstLink) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractMeetingUrl(c.text), c.link);
    }
}

TEST(MeetingUrl, AgreesWithTheExpression) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractMeetingUrl(c.text), RegexFirstMatch(c.text));
    }
    // Every case glued after every other one, to vary what comes first.
    for (const auto& a : kCases) {
        for (const auto& b : kCases) {
            const std::string text = std::string(a.text) + b.text;
            SCOPED_TRACE(text);
            ASSERT_EQ(ExtractMeetingUrl(text), RegexFirstMatch(text));
        }
    }
}

// One mebibyte in shapes that make a backtracking engine recurse per
// character or rescan: long link tails, long hosts, endless schemes.
TEST(MeetingUrl, MebibyteInputs) {
    const size_t kSize = 1 << 20;
    const std::string tail(kSize, 'x');
    // The link comes back whole however long its tail is, and the space ends it.
    EXPECT_EQ(ExtractMeetingUrl("see https://zoom.us/" + tail + " end").size(), 16 + kSize);  // "https://zoom.us/" + tail

    std::string hosts = "https://";
    while (hosts.size() < kSize) hosts += "a.";
    // The host ends in zoom.us but has far more labels before it than the two allowed.
    EXPECT_EQ(ExtractMeetingUrl(hosts + "zoom.us/j/1"), "");

    std::string schemes;
    while (schemes.size() < kSize) schemes += "https://";
    // Each earlier scheme is followed by another "https:" instead of a known host, so the match
    // starts at the last one.
    EXPECT_EQ(ExtractMeetingUrl(schemes + "meet.google.com/x"), "https://meet.google.com/x");

    std::string words;
    while (words.size() < kSize) words += "zoom.us meet ";
    // Service names without a scheme in front are no links.
    EXPECT_EQ(ExtractMeetingUrl(words), "");
}

}  // namespace
}  // namespace qv
