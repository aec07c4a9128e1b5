// tests/app/web_view_policy_test.cpp - the address rules of the web views,
// without a display: start addresses, the development address and origin,
// navigation decisions, message acceptance and outside addresses.
#include "app/web_view_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"

namespace qv {
namespace {

// Checks the string rules that decide where a web view starts, what it may load and whose messages
// it takes. Most tests feed a table of cases to one function, with SCOPED_TRACE naming the row
// that failed. The functions get their inputs as arguments, so no state is shared between rows;
// DevUrl is the exception, as it reads an environment variable that the test sets first. The text
// DevOrigin returns has the same form as the devOrigin argument that IsOwnPage and
// DecideNavigation receive here.
TEST(WebViewStartUrl, QueryAndRoute) {
    const struct {
        const char *route, *dev, *query, *expected;
    } kCases[] = {
        {"/main", "", "lang=system&sys=ko-KR", "qvapp://app/index.html?lang=system&sys=ko-KR#/main"},
        {"/widget/miniMonth?id=w1", "", "lang=en&sys=en-US",
         "qvapp://app/index.html?lang=en&sys=en-US#/widget/miniMonth?id=w1"},
        {"/reminder", "", "", "qvapp://app/index.html#/reminder"},
        {"/main", "http://127.0.0.1:5173/", "lang=system&sys=ko-KR", "http://127.0.0.1:5173/?lang=system&sys=ko-KR#/main"},
        {"/main", "http://localhost:5173/?mock=1", "lang=ko&sys=ko-KR", "http://localhost:5173/?mock=1&lang=ko&sys=ko-KR#/main"},
    };
    // The route goes last, as the fragment, so its own "?id=w1" stays behind the "#" and never
    // mixes with the address's query. The language query is joined with "?" when the base has no
    // query and with "&" when it has one: "?mock=1" becomes "?mock=1&lang=ko&sys=ko-KR". An empty
    // query adds no "?" at all.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.dev);
        EXPECT_EQ(StartUrl(c.route, c.dev, c.query), c.expected);
    }
}

TEST(WebViewDevUrl, OnlyLoopbackHttpOrHttpsOfBoundedLength) {
    // The prefix is 19 characters, so prefix plus filler is exactly kMaxDevUrlLength, and one more
    // "a" crosses it. The rows follow the constant if it changes, but the subtraction is unsigned,
    // so the limit must stay at 19 or more.
    const std::string longPath(kMaxDevUrlLength - std::string("http://127.0.0.1:1/").size(), 'a');
    const struct {
        std::string url;
        bool ok;
    } kCases[] = {
        {"http://127.0.0.1:5173/", true},
        {"http://127.8.9.10:80", true},
        {"http://localhost:3000/app/", true},
        {"http://[::1]:8080/", true},
        {"HTTP://LOCALHOST:3000/", true},
        {"https://dev.example.test/ui/", true},
        {"http://127.0.0.1:1/" + longPath, true},          // exactly the limit
        {"http://127.0.0.1:1/" + longPath + "a", false},   // one more
        {"http://192.168.1.5:5173/", false},               // plain http off the machine
        {"http://127.0.0.1.example.test/", false},
        {"http://127.0.0.256/", false},
        {"http://localhost@evil.test/", false},            // a user part hiding the host
        {"http://localhost:abc/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///tmp/index.html", false},
        {"javascript:alert(1)", false},
        {"http://127.0.0.1:5173/ x", false},
        {"", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsAcceptableDevUrl(c.url), c.ok);
    }

    {
        test::ScopedEnv env("QUORVANTA_DEV_URL", "http://127.0.0.1:5173/");
        EXPECT_EQ(DevUrl(), "http://127.0.0.1:5173/");
    }
    {
        // An address the rule refuses comes back as the empty string, the value the other tests
        // use for "no development address". The two blocks run in one process and expect different
        // answers, so DevUrl must not keep its first result.
        test::ScopedEnv env("QUORVANTA_DEV_URL", "http://10.0.0.1:5173/");
        EXPECT_EQ(DevUrl(), "");
    }
}

// The origin stops at the first "/" or "?" after the host and port, or at the end of the text, and
// carries no trailing slash. Scheme and host are lowered, which gives comparisons one fixed
// spelling.
TEST(WebViewDevOrigin, SchemeAndAuthorityOnly) {
    EXPECT_EQ(DevOrigin("http://127.0.0.1:5173/app/index.html?x=1"), "http://127.0.0.1:5173");
    EXPECT_EQ(DevOrigin("http://127.0.0.1:5173"), "http://127.0.0.1:5173");
    EXPECT_EQ(DevOrigin("http://127.0.0.1:5173?x=1"), "http://127.0.0.1:5173");
    EXPECT_EQ(DevOrigin("HTTPS://Dev.Example.Test/ui"), "https://dev.example.test");
    EXPECT_EQ(DevOrigin(""), "");
}

TEST(WebViewMessages, OnlyFromTheProgramsPages) {
    const struct {
        const char* uri;
        const char* devOrigin;
        bool taken;
    } kCases[] = {
        {"qvapp://app/index.html?lang=ko#/main", "", true},
        {"qvapp://app/", "", true},
        {"qvapp://app", "", false},
        {"qvapp://app.evil/index.html", "", false},
        {"qvapp://apple/index.html", "", false},
        {"https://app/index.html", "", false},
        {"http://127.0.0.1:5173/", "", false},              // no development address set
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173", true},
        {"http://127.0.0.1:5173", "http://127.0.0.1:5173", true},
        {"http://127.0.0.1:51730/", "http://127.0.0.1:5173", false},  // a longer port
        {"http://127.0.0.1:5173.evil.test/", "http://127.0.0.1:5173", false},
        {"about:blank", "", false},
        {"data:text/html,x", "", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(IsOwnPage(c.uri, c.devOrigin), c.taken);
    }
}

// The answer depends on the address and on how the navigation began. One https address opens
// outside as a Link but is refused as Other. The blank and data: pages load here, although
// IsOwnPage takes no messages from them, so being loaded does not give a page the right to send.
TEST(WebViewNavigation, LoadLeaveOrRefuse) {
    using K = NavigationKind;
    using N = Navigation;
    const struct {
        const char* uri;
        K kind;
        const char* devOrigin;
        N expected;
    } kCases[] = {
        {"qvapp://app/index.html#/main", K::Other, "", N::Load},
        {"qvapp://app/index.html#/main", K::Link, "", N::Load},
        {"qvapp://app/index.html", K::NewWindow, "", N::Refuse},  // never a second window inside
        {"about:blank", K::Other, "", N::Load},
        {"data:text/html,x", K::Other, "", N::Load},
        {"https://example.test/", K::Link, "", N::OpenOutside},
        {"HTTPS://example.test/", K::Link, "", N::OpenOutside},
        {"http://example.test/", K::NewWindow, "", N::OpenOutside},
        {"mailto:someone@example.test", K::Link, "", N::OpenOutside},
        {"MailTo:someone@example.test", K::NewWindow, "", N::OpenOutside},
        {"https://example.test/", K::Other, "", N::Refuse},  // script, form or frame: no browser
        {"httpx://example.test/", K::Link, "", N::Refuse},
        {"http:", K::Link, "", N::OpenOutside},
        {"javascript:alert(1)", K::Link, "", N::Refuse},
        {"file:///etc/passwd", K::Link, "", N::Refuse},
        {"qvapp://other/", K::Link, "", N::Refuse},
        {"quorvanta://event/1", K::Link, "", N::Refuse},
        {"webcal://example.test/cal.ics", K::Link, "", N::Refuse},
        {"http://127.0.0.1:5173/", K::Other, "http://127.0.0.1:5173", N::Load},
        {"http://127.0.0.1:5173/x", K::Link, "http://127.0.0.1:5173", N::Load},
        {"http://127.0.0.1:51730/", K::Other, "http://127.0.0.1:5173", N::Refuse},
        {"", K::Other, "", N::Refuse},
    };
    for (const auto& c : kCases) {
        // The kind is part of the trace because the same address appears in several rows with
        // different answers; the address alone would not identify the failing one.
        SCOPED_TRACE(std::string(c.uri) + " kind " + std::to_string(static_cast<int>(c.kind)));
        EXPECT_EQ(DecideNavigation(c.uri, c.kind, c.devOrigin), c.expected);
    }
}

TEST(WebViewOutsideAddress, ExactlyHttpHttpsMailtoWithoutCase) {
    const struct {
        const char* uri;
        bool ok;
    } kCases[] = {
        {"http://example.test/", true}, {"HTTPS://example.test/", true}, {"mailto:a@example.test", true},
        {"httpx://example.test/", false}, {"https-x://example.test/", false}, {"http", false},
        {"ftp://example.test/", false},  {" http://example.test/", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},   {"", false},
    };
    // The scheme is compared as a whole word up to its colon. "httpx:" and "https-x:" therefore
    // fail, "http" fails for want of a colon, and a leading space is not trimmed away.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(IsOutsideAddress(c.uri), c.ok);
    }
}

TEST(WebViewDocumentPath, RootAndIndexOnly) {
    // The comparison is exact: another letter case, a doubled slash or a trailing slash makes it a
    // different path, and an empty path does not count as the root.
    for (const char* path : {"/", "/index.html"}) EXPECT_TRUE(IsDocumentPath(path)) << path;
    for (const char* path : {"", "/index.htm", "/INDEX.HTML", "//index.html", "/index.html/", "/a.js"})
        EXPECT_FALSE(IsDocumentPath(path)) << path;
}

}  // namespace
}  // namespace qv
