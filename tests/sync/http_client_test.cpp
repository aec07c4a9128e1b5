// HttpPerform against the loopback test server: what goes on the wire, what
// comes back, every transport failure the user can meet, and redirects.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "support/http_test_hook.h"
#include "sync/api_base.h"
#include "sync/http_client.h"
#include "sync/http_json.h"
#include "sync/sync_thread_flags.h"
#include "support/test_server.h"

namespace qv {
namespace {

using nlohmann::json;

// The plain text behind both compressed routes. It ends in a space so that repeats join cleanly:
// the 17 bytes repeated 64 times make the 1088-byte body that CompressedBodiesArriveDecoded
// expects. It has to stay equal to the text the test server compresses.
constexpr const char* kCompressedText = "compressed hello ";

// Builds the full message expected for failures that also set SyncThreadFlags::networkFailure. The
// sentence is spelled out here instead of being taken from the client, so a change of wording
// there shows up as a mismatch. NetworkText(12002), for instance, ends in "(12002)". Failures that
// leave the flag false use the other form, "HTTP request failed (...)".
std::string NetworkText(int code) {
    return "Cannot reach the server. Check your network connection. (" + std::to_string(code) + ")";
}

// One server serves the whole suite, so a test must not leave changed settings behind for the next
// one. The trusted CA file is the setting that tests here change, and TearDown puts it back.
class HttpClientTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The raw pointer owns the server until
    // TearDownTestSuite deletes it, so Server() may be called only between the two, which means
    // inside test bodies and not in static initialisers.
    static void SetUpTestSuite() { server_ = new test::TestServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Runs even when an ASSERT ends a test early. Without it, a row of TransportFailures that
    // clears the CA file could make later HTTPS tests fail on the certificate.
    void TearDown() override { test::SetTrustedCaFile(server_->CaFile()); }

    static const test::TestServer& Server() { return *server_; }

    // The server's echo of a successful request.
    static json Echo(const HttpResponse& r) {
        // These are EXPECTs, so a failed request is reported and the helper still returns. The
        // parse has exceptions turned off: a body that is not JSON gives a discarded value, and it
        // is the caller's lookup by name that then throws.
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.status, 200);
        return json::parse(r.body, nullptr, false);
    }
    // Collects the values of one header in the order they arrived. Repeats are kept, so a test can
    // tell one Authorization header from two, and an empty result means the header was not sent.
    // Only the received name is lower-cased, so lowerName must already be in lower case.
    static std::vector<std::string> HeaderValues(const json& echo, const std::string& lowerName) {
        std::vector<std::string> values;
        for (const auto& h : echo["headers"]) {
            std::string name = h[0];
            // The cast to unsigned char comes first because tolower is undefined for negative
            // values, which a plain char can hold for bytes above 127.
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (name == lowerName) values.push_back(h[1]);
        }
        return values;
    }
    // Keeps the spelling and order of the echo, where each header is a name and value pair.
    // Comparing the whole list therefore catches an extra, missing, renamed or reordered header.
    static std::vector<std::string> HeaderNames(const json& echo) {
        std::vector<std::string> names;
        for (const auto& h : echo["headers"]) names.push_back(h[0]);
        return names;
    }

    static test::TestServer* server_;
};

test::TestServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, RequestGoesOutAsBuilt) {
    HttpRequest request;
    request.method = "PROPFIND";
    // The address is chosen to show any rewriting: %20 and %2F must not be decoded and encoded
    // again, the slash before the query must stay, and "d" must not gain an equals sign.
    request.url = Server().HttpUrl("/echo/cal%20one/?b=%2F&c=1&d");
    request.headers = {{"Depth", "1"}, {"X-Beta", "2"}, {"X-Alpha", "3"}};
    request.body = "<propfind/>";
    const json echo = Echo(HttpPerform(request));
    EXPECT_EQ(echo["method"], "PROPFIND");
    EXPECT_EQ(echo["path"], "/echo/cal%20one/?b=%2F&c=1&d");
    EXPECT_EQ(echo["body"], "<propfind/>");
    // Our headers in our order, after the transport's own; nothing added that
    // the request did not ask for (no form Content-Type, no Expect, no Accept).
    const std::vector<std::string> expected = {"Host", "User-Agent", "Accept-Encoding", "Depth",
                                               "X-Beta", "X-Alpha", "Content-Length"};
    EXPECT_EQ(HeaderNames(echo), expected);
    EXPECT_EQ(HeaderValues(echo, "user-agent"), std::vector<std::string>{"Quorvanta/1.0"});
    EXPECT_EQ(HeaderValues(echo, "accept-encoding"), std::vector<std::string>{"gzip, deflate"});
}

// An empty body is sent differently depending on the method: POST announces a length of 0, while
// GET and DELETE carry no Content-Length at all. A nullptr in the table stands for an absent
// header.
TEST_F(HttpClientTest, BodilessRequestsSendNoBodyAndNoContentType) {
    const struct { const char* method; const char* contentLength; } kCases[] = {
        {"GET", nullptr}, {"DELETE", nullptr}, {"HEAD", nullptr}, {"POST", "0"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.method);
        HttpRequest request;
        request.method = c.method;
        request.url = Server().HttpUrl("/echo");
        const HttpResponse r = HttpPerform(request);
        ASSERT_EQ(r.status, 200);
        // An answer to HEAD has no body, so there is no echo to inspect. The loop moves on before
        // Echo, which would fail to parse the empty text.
        if (std::string(c.method) == "HEAD") {
            EXPECT_EQ(r.body, "");
            continue;
        }
        const json echo = Echo(r);
        EXPECT_EQ(echo["method"], c.method);
        EXPECT_EQ(echo["body"], "");
        EXPECT_TRUE(HeaderValues(echo, "content-type").empty());
        const auto length = HeaderValues(echo, "content-length");
        if (c.contentLength) {
            EXPECT_EQ(length, std::vector<std::string>{c.contentLength});
        } else {
            EXPECT_TRUE(length.empty());
        }
    }
}

// User and password are joined with a colon and base64-encoded, and a colon inside the password is
// not escaped: "ann" and "pa:ss" become "ann:pa:ss", which encodes to YW5uOnBhOnNz. One non-empty
// part is enough to send the header. With user, password and token all empty, none is sent, which
// the nullptr row checks.
TEST_F(HttpClientTest, BasicAndBearerAuthorization) {
    const struct { const char *user, *password, *bearer, *expected; } kCases[] = {
        {"ann", "pa:ss", "", "Basic YW5uOnBhOnNz"},
        {"", "secret", "", "Basic OnNlY3JldA=="},  // password alone still sends ":secret"
        {"ann", "", "", "Basic YW5uOg=="},
        {"", "", "tok.en", "Bearer tok.en"},
        {"ann", "pw", "tok", "Bearer tok"},        // one Authorization header; the bearer wins
        {"", "", "", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.bearer);
        HttpRequest request;
        request.url = Server().HttpUrl("/echo");
        request.username = c.user;
        request.password = c.password;
        request.bearerToken = c.bearer;
        const auto values = HeaderValues(Echo(HttpPerform(request)), "authorization");
        if (c.expected) {
            EXPECT_EQ(values, std::vector<std::string>{c.expected});
        } else {
            EXPECT_TRUE(values.empty());
        }
    }
}

// A line break in a value would start a new header line on the wire, so the request ends with
// status 0 before it is sent. The error names the header but does not repeat its value, which
// matters for the token case.
TEST_F(HttpClientTest, HeaderWithLineBreakIsRefusedBeforeSending) {
    HttpRequest request;
    request.url = Server().HttpUrl("/echo");
    request.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
    HttpResponse r = HttpPerform(request);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "invalid header: X-Note");

    // The bad header is removed first, so the token alone can cause the second refusal. The token
    // has no header entry of its own, so the error names the Authorization header built from it. A
    // lone line feed is enough to be refused.
    request.headers.clear();
    request.bearerToken = "tok\nX-Injected: 1";
    r = HttpPerform(request);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "invalid header: Authorization");
}

// The explicit length 5 keeps the NUL and the X after it; built from the bare literal, the string
// would end at "GET" and be a valid method. The last case shows that a trailing line feed is
// refused too, not trimmed.
TEST_F(HttpClientTest, MethodWithLineBreakIsRefusedBeforeSending) {
    for (const std::string& method :
         {std::string("GET\r\nX-Injected: 1"), std::string("GET\0X", 5), std::string("GET\n")}) {
        HttpRequest request;
        request.method = method;
        request.url = Server().HttpUrl("/echo");
        const HttpResponse r = HttpPerform(request);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error, "invalid method");
    }
}

TEST_F(HttpClientTest, HttpJsonHeadersAndCompactBody) {
    const json withBody = Echo(HttpJson("PATCH", Server().HttpUrl("/echo"), "tk",
                                        json{{"summary", "회의"}, {"n", 1}}, {{"If-Match", "\"e1\""}}));
    EXPECT_EQ(withBody["method"], "PATCH");
    EXPECT_EQ(withBody["body"], "{\"n\":1,\"summary\":\"회의\"}");
    const std::vector<std::string> names = HeaderNames(withBody);
    // Skips Host, User-Agent and Accept-Encoding, which RequestGoesOutAsBuilt covers, and relies
    // on those three coming first. What remains shows the order: the JSON headers, the caller's
    // own, then Authorization and the length.
    const std::vector<std::string> tail(names.begin() + 3, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Accept", "Content-Type", "If-Match", "Authorization",
                                              "Content-Length"}));
    EXPECT_EQ(HeaderValues(withBody, "content-type"),
              std::vector<std::string>{"application/json; charset=utf-8"});
    EXPECT_EQ(HeaderValues(withBody, "accept"), std::vector<std::string>{"application/json"});

    // With no body there is no Content-Type, and with an empty token no Authorization. Accept is
    // still sent, ahead of the caller's header.
    const json without = Echo(HttpJson("GET", Server().HttpUrl("/echo"), "", std::nullopt, {{"X-A", "1"}}));
    const std::vector<std::string> all = HeaderNames(without);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              (std::vector<std::string>{"Accept", "X-A"}));
    EXPECT_EQ(without["body"], "");
}

TEST_F(HttpClientTest, AddressForms) {
    // The HTTPS port is needed because webcal and webcals addresses are both fetched over https.
    const std::string host = "127.0.0.1:" + std::to_string(Server().HttpsPort());
    const struct { std::string url, path; } kCases[] = {
        {Server().HttpUrl(""), "/"},
        {Server().HttpUrl("?x=1"), "/?x=1"},
        {Server().HttpUrl("/echo#fragment"), "/echo"},
        {"webcal://" + host + "/echo/feed.ics", "/echo/feed.ics"},
        {"  WEBCALS://" + host + "/echo/Feed.ics?k=V  ", "/echo/Feed.ics?k=V"},
        {"HTTPS://" + host + "/echo", "/echo"},
    };
    // The echoed path shows what each form turned into. An empty path becomes "/", a fragment is
    // not sent, outer spaces are dropped and the scheme may be in any case. The case of path and
    // query is kept, so "/echo/Feed.ics?k=V" arrives unchanged.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = c.url;
        EXPECT_EQ(Echo(HttpPerform(request))["path"], c.path);
    }
}

TEST_F(HttpClientTest, InvalidAddressesNameTheCallersText) {
    const std::string port = std::to_string(Server().HttpPort());
    const std::string kCases[] = {
        "", "not an address", "https:///no-host", "http://", " http:// ", "ftp://127.0.0.1:" + port + "/",
        "file:///etc/passwd", "mailto:someone@example.test", "webcal:/127.0.0.1/x", "127.0.0.1:" + port,
    };
    for (const auto& url : kCases) {
        SCOPED_TRACE(url);
        HttpRequest request;
        request.url = url;
        const HttpResponse r = HttpPerform(request);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error, "invalid url: " + url);
        // A bad address is the caller's mistake and says nothing about the connection, so the flag
        // stays false although the status is 0, as it is for a real network failure.
        EXPECT_FALSE(SyncThreadFlags::networkFailure);
    }
}

// Names are stored in lower case and Header compares them exactly, so callers must ask in lower
// case: "etag" finds the value and "ETaG" gives an empty string. When a header is repeated, the
// later value replaces the earlier one.
TEST_F(HttpClientTest, ResponseHeadersLowerCaseTrimmedLastWins) {
    const HttpResponse r = HttpGet(Server().HttpUrl("/headers"), "");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("etag"), "\"abc-1\"");
    EXPECT_EQ(r.Header("x-repeat"), "two");
    EXPECT_EQ(r.Header("x-padded"), "padded value");
    EXPECT_EQ(r.Header("ETaG"), "");
    for (const auto& [name, value] : r.headers) {
        SCOPED_TRACE(name);
        // Besides capitals this looks for a space or colon, which would mean that a line was split
        // in the wrong place. The next check makes sure the status line was not stored as a
        // header.
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ :"), std::string::npos);
        EXPECT_EQ(name.rfind("http/", 0), std::string::npos);
    }
}

TEST_F(HttpClientTest, CompressedBodiesArriveDecoded) {
    std::string expected;
    for (int i = 0; i < 64; ++i) expected += kCompressedText;
    for (const char* path : {"/gzip", "/deflate"}) {
        SCOPED_TRACE(path);
        const HttpResponse r = HttpGet(Server().HttpsUrl(path), "");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, expected);
    }
}

// Once the server has answered, the outcome is in status and body, whatever the code. The error
// text stays empty and the flag false, so callers must check the status as well as the error.
TEST_F(HttpClientTest, ServerErrorsAreResponsesNotFailures) {
    const HttpResponse r = HttpGet(Server().HttpUrl("/status/503?body=busy"), "");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.Header("content-type"), "text/plain");
    EXPECT_FALSE(SyncThreadFlags::networkFailure);
}

// Each row makes one request fail in its own way and checks that nothing partial leaks out: status
// 0, no body and no headers, even where part of an answer had arrived. A compressed body that ends
// early counts as a failure too, whether or not the connection closes.
TEST_F(HttpClientTest, TransportFailures) {
    const int unused = test::UnusedLoopbackPort();
    const std::string plainPort = std::to_string(Server().HttpPort());
    const struct {
        const char* name;
        std::string url;
        // Only the first row has a short limit. The others get 30 seconds, so their own fault has
        // to end the request; running into the limit would give the time-out text instead.
        int timeoutMs;
        std::string caFile;
        std::string error;
        // False for the two TLS rows: the server was reached but no secure connection was made, so
        // the message does not tell the user to check the network.
        bool networkFailure;
    } kCases[] = {
        {"time-out", Server().HttpUrl("/hang"), 300, Server().CaFile(), NetworkText(12002), true},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(unused) + "/", 30000,
         Server().CaFile(), NetworkText(12029), true},
        {"accepted then closed", Server().HttpUrl("/close"), 30000, Server().CaFile(),
         NetworkText(12030), true},
        {"body cut short", Server().HttpUrl("/truncated"), 30000, Server().CaFile(),
         NetworkText(12030), true},
        {"gzip cut short, length of the cut", Server().HttpUrl("/gzip?cut=4"), 30000, Server().CaFile(),
         NetworkText(12030), true},
        {"gzip cut short, then closed", Server().HttpUrl("/gzip?cut=4&close=1"), 30000, Server().CaFile(),
         NetworkText(12030), true},
        {"deflate cut short, length of the cut", Server().HttpUrl("/deflate?cut=4"), 30000,
         Server().CaFile(), NetworkText(12030), true},
        {"deflate cut short, then closed", Server().HttpUrl("/deflate?cut=4&close=1"), 30000,
         Server().CaFile(), NetworkText(12030), true},
        {"TLS to a plain port", "https://127.0.0.1:" + plainPort + "/echo", 30000, Server().CaFile(),
         "HTTP request failed (12157)", false},
        {"certificate not trusted", Server().HttpsUrl("/echo"), 30000, "",
         "HTTP request failed (12175)", false},
        {"host off the machine", "https://calendar.invalid/calendar/v3", 30000, Server().CaFile(),
         NetworkText(12007), true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set on each pass, because the untrusted certificate row works with an empty file and the
        // row after it needs the real one again.
        test::SetTrustedCaFile(c.caFile);
        HttpRequest request;
        request.url = c.url;
        request.timeoutMs = c.timeoutMs;
        const HttpResponse r = HttpPerform(request);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.body, "");
        EXPECT_TRUE(r.headers.empty());
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(SyncThreadFlags::networkFailure, c.networkFailure);
    }
    // The flag speaks of the latest request only.
    test::SetTrustedCaFile(Server().CaFile());
    // The last row left the flag true, so finding it false afterwards shows that a success clears
    // it.
    EXPECT_EQ(HttpGet(Server().HttpsUrl("/echo"), "").status, 200);
    EXPECT_FALSE(SyncThreadFlags::networkFailure);
}

TEST_F(HttpClientTest, NetworkFailureFlagIsPerThread) {
    HttpRequest request;
    request.url = Server().HttpUrl("/close");
    bool otherThread = false;
    // The flag is read on the worker itself, since each thread sees only its own copy. Joining at
    // once also makes it safe to read otherThread afterwards without a lock.
    std::thread([&] {
        HttpPerform(request);
        otherThread = SyncThreadFlags::networkFailure;
    }).join();
    EXPECT_TRUE(otherThread);
    EXPECT_FALSE(SyncThreadFlags::networkFailure);
}

// Ten redirects are the most that are followed: "/chain/10" counts down to "/chain/0", while
// "/chain/11" would need one more and ends as an error with status 0. The empty location shows
// that headers of the hops in between are dropped.
TEST_F(HttpClientTest, RedirectsAreFollowedAndOnlyTheFinalHeadersKept) {
    HttpResponse r = HttpGet(Server().HttpUrl("/chain/10"), "");
    EXPECT_EQ(Echo(r)["path"], "/chain/0");
    EXPECT_EQ(r.Header("location"), "");
    EXPECT_EQ(r.Header("content-type"), "application/json");

    r = HttpGet(Server().HttpUrl("/chain/11"), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "HTTP request failed (12156)");

    HttpRequest manual;
    manual.url = Server().HttpUrl("/chain/2");
    // With following turned off, the first redirect is returned as an ordinary response, and its
    // Location keeps the relative form the server sent.
    manual.followRedirects = false;
    r = HttpPerform(manual);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("location"), "/chain/1");
}

// After 301 or 302 a POST turns into a GET, and after 303 a PUT does too. 307 and 308 repeat the
// method and body, and so does a 302 for PROPFIND. When the body is dropped its Content-Type must
// go as well, or the GET would describe content it does not have.
TEST_F(HttpClientTest, RedirectMethodRules) {
    const struct { int code; const char *method, *sentMethod; bool keepsBody; } kCases[] = {
        {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
        {303, "PUT", "GET", false},  {307, "POST", "POST", true}, {308, "PUT", "PUT", true},
        {302, "PROPFIND", "PROPFIND", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.method);
        HttpRequest request;
        request.method = c.method;
        request.url = Server().HttpUrl("/redirect?code=" + std::to_string(c.code) + "&to=/echo");
        request.headers = {{"Content-Type", "text/plain"}};
        request.body = "payload";
        const json echo = Echo(HttpPerform(request));
        EXPECT_EQ(echo["method"], c.sentMethod);
        EXPECT_EQ(echo["body"], c.keepsBody ? "payload" : "");
        EXPECT_EQ(HeaderValues(echo, "content-type").size(), c.keepsBody ? 1u : 0u);
    }
}

TEST_F(HttpClientTest, AuthorizationStaysWithItsOrigin) {
    const std::string port = std::to_string(Server().HttpPort());
    const struct { const char* name; std::string target; bool keepsAuthorization; } kCases[] = {
        {"same origin", "/echo", true},
        {"same origin, absolute", Server().HttpUrl("/echo"), true},
        {"other port", Server().AltUrl("/echo"), false},
        {"other host", "http://localhost:" + port + "/echo", false},
        {"other scheme", Server().HttpsUrl("/echo"), false},
        {"away and back", Server().AltUrl("/redirect?to=" + UrlEncode(Server().HttpUrl("/echo"))), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (bool bearer : {false, true}) {
            HttpRequest request;
            // The target is encoded so that its own "?" and "&" stay inside the "to" parameter. In
            // the "away and back" row the inner address is therefore encoded twice, once for each
            // redirect that unpacks it.
            request.url = Server().HttpUrl("/redirect?to=" + UrlEncode(c.target));
            if (bearer) {
                request.bearerToken = "secret-token";
            } else {
                // Written in lower case on purpose of the check: a header the caller supplies must
                // be recognised whatever its case and treated like the bearer token.
                request.headers = {{"authorization", "Basic c2VjcmV0"}};
            }
            const json echo = Echo(HttpPerform(request));
            EXPECT_EQ(HeaderValues(echo, "authorization").size(), c.keepsAuthorization ? 1u : 0u);
        }
    }
}

TEST_F(HttpClientTest, RedirectsThatAreNotFollowed) {
    // From https down to http: the caller gets the redirect itself.
    HttpResponse r = HttpGet(Server().HttpsUrl("/redirect?to=" + UrlEncode(Server().HttpUrl("/echo"))), "");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("location"), Server().HttpUrl("/echo"));

    // A scheme that is not spoken.
    r = HttpGet(Server().HttpUrl("/redirect?to=" + UrlEncode("file:///etc/passwd")), "");
    EXPECT_EQ(r.status, 302);

    // Off the machine under the test hook: refused before any lookup.
    r = HttpGet(Server().HttpUrl("/redirect?to=" + UrlEncode("https://calendar.invalid/x")), "");
    // Here the scheme is acceptable, so the redirect is followed, and the failure of the second
    // request replaces the 302 that the two cases above return.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, NetworkText(12007));
    EXPECT_TRUE(SyncThreadFlags::networkFailure);
}

// The paths match the real bases; only scheme, host and port come from the test server. Callers
// append "/me/calendars" directly, so a base must not end in a slash.
TEST_F(HttpClientTest, ApiBasesPointAtTheTestServer) {
    EXPECT_EQ(GoogleCalendarApiBase(), Server().HttpsUrl("/calendar/v3"));
    EXPECT_EQ(GoogleTasksApiBase(), Server().HttpsUrl("/tasks/v1"));
    EXPECT_EQ(GraphApiBase(), Server().HttpsUrl("/v1.0"));
    const json echo = Echo(HttpJson("GET", GraphApiBase() + "/me/calendars", "tok"));
    EXPECT_EQ(echo["path"], "/v1.0/me/calendars");
}

TEST_F(HttpClientTest, ManyThreadsAtOnce) {
    constexpr int kThreads = 8, kEach = 6;
    std::vector<std::thread> threads;
    std::vector<int> ok(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop changes it while threads start. Each
        // thread writes only ok[t], and the vector is not resized after that, so no lock is
        // needed.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/echo/" + std::to_string(t) + "/" + std::to_string(i);
                // Odd rounds use HTTPS and even ones plain HTTP, so both kinds run side by side.
                // The path is unique to thread and round, which means an answer delivered to the
                // wrong request is not counted.
                const HttpResponse r = HttpGet(i % 2 ? Server().HttpsUrl(path) : Server().HttpUrl(path), "");
                if (r.status == 200 && json::parse(r.body)["path"] == path) ++ok[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], kEach) << "thread " << t;
}

}  // namespace
}  // namespace qv
