// foundation/meeting_url.cpp - the meeting-link scanner.
//
// Equivalent to searching the expression
//   https?://([\w-]+\.)?(teams\.microsoft\.com|teams\.live\.com|meet\.google\.com|
//   ([\w-]+\.)?zoom\.us|[\w-]+\.webex\.com)/[^\s<>"']+   (case-insensitive)
// but without a backtracking engine: std::regex recurses once per character
// and overflows the stack on a long run of text.
//
// Why one pass suffices: a host is a run of [\w.-] characters and the "/"
// after it is outside that set, so for each "://" the candidate host is the
// whole run that follows, and the link (if any) ends at the end of the run of
// link characters after "/". Runs after different "://" never overlap, so
// every character is looked at a bounded number of times.
#include "foundation/meeting_url.h"

#include <string_view>

#include "foundation/text.h"

namespace qv {

namespace {

bool IsHostChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool IsLinkChar(unsigned char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        case '<': case '>': case '"': case '\'':
            return false;
        default:
            return true;
    }
}

bool EqualsNoCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(lowerWord[i])) return false;
    }
    return true;
}

// Number of labels in host before ".suffix" (0 when host is suffix itself),
// or -1 when host does not end that way or has an empty label.
int LabelsBefore(std::string_view host, std::string_view suffix) {
    if (host.size() < suffix.size() || !EqualsNoCase(host.substr(host.size() - suffix.size()), suffix))
        return -1;
    if (host.size() == suffix.size()) return 0;
    std::string_view prefix = host.substr(0, host.size() - suffix.size());
    if (prefix.back() != '.') return -1;
    prefix.remove_suffix(1);
    int labels = 0;
    size_t labelStart = 0;
    for (size_t i = 0; i <= prefix.size(); ++i) {
        if (i == prefix.size() || prefix[i] == '.') {
            if (i == labelStart) return -1;
            ++labels;
            labelStart = i + 1;
        }
    }
    return labels;
}

bool IsMeetingHost(std::string_view host) {
    auto within = [&](std::string_view suffix, int least, int most) {
        int n = LabelsBefore(host, suffix);
        return n >= least && n <= most;
    };
    return within("teams.microsoft.com", 0, 1) || within("teams.live.com", 0, 1) ||
           within("meet.google.com", 0, 1) || within("zoom.us", 0, 2) || within("webex.com", 1, 2);
}

}  // namespace

std::string ExtractMeetingUrl(const std::string& text) {
    if (text.empty()) return "";
    const std::string lower = ToLower(text);
    if (lower.find("teams.") == std::string::npos && lower.find("meet.google") == std::string::npos &&
        lower.find("zoom.us") == std::string::npos && lower.find("webex.com") == std::string::npos)
        return "";

    const std::string_view view(text);
    for (size_t sep = view.find("://"); sep != std::string_view::npos; sep = view.find("://", sep + 1)) {
        size_t start;
        if (sep >= 5 && EqualsNoCase(view.substr(sep - 5, 5), "https"))
            start = sep - 5;
        else if (sep >= 4 && EqualsNoCase(view.substr(sep - 4, 4), "http"))
            start = sep - 4;
        else
            continue;

        size_t hostBegin = sep + 3;
        size_t hostEnd = hostBegin;
        while (hostEnd < view.size() && IsHostChar(static_cast<unsigned char>(view[hostEnd]))) ++hostEnd;
        if (hostEnd >= view.size() || view[hostEnd] != '/') continue;
        if (!IsMeetingHost(view.substr(hostBegin, hostEnd - hostBegin))) continue;

        size_t end = hostEnd + 1;
        while (end < view.size() && IsLinkChar(static_cast<unsigned char>(view[end]))) ++end;
        if (end == hostEnd + 1) continue;  // "/" must be followed by at least one character
        return std::string(view.substr(start, end - start));
    }
    return "";
}

}  // namespace qv
