// The fake services server's core through the real HTTP client: it starts,
// answers on both ports, logs requests, plays scripted faults, follows its
// clock and stops on command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/fake_services.h"
#include "sync/http_client.h"

namespace qv {
namespace {

using nlohmann::json;
using test::FakeServices;

// The mixed-case header lets a test check that the log keeps the spelling as sent. The five-second
// timeout keeps a server that does not answer from blocking the test.
HttpResponse Post(const std::string& url, const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"X-Mixed-Case", "one"}, {"Content-Type", "text/plain"}};
    request.body = body;
    request.timeoutMs = 5000;
    return HttpPerform(request);
}

TEST(FakeServices, UnknownPathsAre404AndEveryRequestIsLogged) {
    FakeServices fake;
    // The escaped space and the empty value of b must reach the log undecoded, with the query
    // split off at the question mark.
    const HttpResponse tls = Post(fake.BaseUrl() + "/no/such%20thing?a=1&b=", "hello");
    EXPECT_EQ(tls.error, "");
    EXPECT_EQ(tls.status, 404);
    EXPECT_EQ(HttpGet(fake.HttpBaseUrl() + "/plain", "").status, 404);

    // Passing true empties the log as it is read, which is why the plain Requests() call at the
    // end finds nothing.
    const json log = fake.Requests(true);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/no/such%20thing");
    EXPECT_EQ(log[0]["query"], "a=1&b=");
    EXPECT_EQ(log[0]["body"], "hello");
    EXPECT_EQ(log[0]["scheme"], "https");
    EXPECT_NE(log[0]["headers"].dump().find(R"(["X-Mixed-Case","one"])"), std::string::npos);
    EXPECT_EQ(log[1]["scheme"], "http");
    EXPECT_TRUE(fake.Requests().empty());
}

TEST(FakeServices, FaultsAnswerAsScriptedForTheirCount) {
    FakeServices fake;
    // A fault is used up only by requests that match both its method and its path. With a count of
    // 2, the sequence below is POST 503, GET 404, POST 503, POST 404: the GET in between does not
    // lower the count.
    fake.Call({{"cmd", "fault"}, {"method", "POST"}, {"path", "^/f$"}, {"times", 2},
               {"then", {{"status", 503}, {"headers", {{"Retry-After", "7"}}},
                         {"body", {{"error", "busy"}}}}}});
    // A count of -1 does not run out. Both requests in the loop fail, and the path answers 404
    // again only after Reset.
    fake.Call({{"cmd", "fault"}, {"path", "^/gone$"}, {"times", -1},
               {"then", {{"action", "close"}}}});

    const HttpResponse first = Post(fake.BaseUrl() + "/f", "");
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.Header("retry-after"), "7");
    EXPECT_EQ(json::parse(first.body), json({{"error", "busy"}}));
    EXPECT_EQ(HttpGet(fake.BaseUrl() + "/f", "").status, 404);  // another method
    EXPECT_EQ(Post(fake.BaseUrl() + "/f", "").status, 503);
    EXPECT_EQ(Post(fake.BaseUrl() + "/f", "").status, 404);     // used up
    for (int i = 0; i < 2; ++i) {
        const HttpResponse gone = HttpGet(fake.BaseUrl() + "/gone", "");
        // A connection closed without an answer gives no HTTP status, so the client reports 0 and
        // puts the reason in error.
        EXPECT_EQ(gone.status, 0);
        EXPECT_NE(gone.error, "");
    }
    fake.Reset();
    EXPECT_EQ(HttpGet(fake.BaseUrl() + "/gone", "").status, 404);
}

TEST(FakeServices, FaultActions) {
    FakeServices fake;
    // A status of 0 goes with an error text, so a reply cut short is reported as a failure and not
    // as a partial success. The redirect row ends in 404 because the client follows the location,
    // and /elsewhere is itself an unknown path.
    const struct {
        const char* name;
        json then;
        int status;
        std::string error;
    } kCases[] = {
        {"hang", {{"action", "hang"}}, 0, NetworkErrorText(12002)},
        {"truncate", {{"action", "truncate"}}, 0, NetworkErrorText(12030)},
        {"redirect", {{"action", "redirect"}, {"location", "/elsewhere"}}, 404, ""},
        {"delay, then served", {{"delay", 0.05}}, 404, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so a fault left from the previous case could answer in place
        // of the new one.
        fake.Reset();
        fake.Call({{"cmd", "fault"}, {"path", "^/f$"}, {"then", c.then}});
        HttpRequest request;
        request.url = fake.BaseUrl() + "/f";
        // Short enough that the hanging case costs half a second, yet long enough for the delayed
        // answer to arrive.
        request.timeoutMs = 500;
        const HttpResponse r = HttpPerform(request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, c.error);
    }
    // The last case is the delayed one, so the newest entry is /f and not the redirect target.
    EXPECT_EQ(fake.Requests().back()["path"], "/f");
}

TEST(FakeServices, ClockDrivesTheDateHeader) {
    FakeServices fake;
    fake.Call({{"cmd", "clock"}, {"now", 1700000000}});
    EXPECT_EQ(HttpGet(fake.BaseUrl() + "/x", "").Header("date"), "Tue, 14 Nov 2023 22:13:20 GMT");
}

TEST(FakeServices, BadCommandsFailAndStopEndsTheChild) {
    FakeServices fake;
    EXPECT_THROW(fake.Call({{"cmd", "no-such-command"}}), std::runtime_error);
    EXPECT_THROW(fake.Call({{"cmd", "seed"}, {"service", "no-such-service"}}),
                 std::runtime_error);
    fake.Call({{"cmd", "stop"}});
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so this polls for about
    // five seconds at most. An error returns -1, which also ends the loop and then fails the
    // comparison with the pid.
    for (int i = 0; i < 500 && ended == 0; ++i) {
        ended = waitpid(fake.Pid(), &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ended, fake.Pid());
    // True only for a normal exit, so a child killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace qv
