// CancelAllHttpRequests ends requests blocked on other threads at once, and
// every later request too. The flag it sets is for good, so this binary holds
// nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sync/http_client.h"
#include "sync/sync_thread_flags.h"
#include "support/test_server.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    HttpResponse response;
    bool networkFailure = true;
    Clock::time_point returned;
};

TEST(CancelAllHttpRequests, EndsRequestsInFlightAndLaterOnes) {
    test::TestServer server;
    constexpr int kRequests = 3;
    std::vector<Outcome> outcomes(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([&, i] {
            HttpRequest request;  // the default 30 s time-out: only cancelling ends it soon
            request.url = i == 1 ? server.HttpsUrl("/hang") : server.HttpUrl("/hang");
            outcomes[i].response = HttpPerform(request);
            outcomes[i].networkFailure = SyncThreadFlags::networkFailure;
            outcomes[i].returned = Clock::now();
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all three are waiting
    const auto cancelled = Clock::now();
    CancelAllHttpRequests();
    for (auto& t : threads) t.join();

    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].response.status, 0);
        EXPECT_EQ(outcomes[i].response.error, "cancelled");
        EXPECT_TRUE(outcomes[i].response.body.empty());
        EXPECT_FALSE(outcomes[i].networkFailure);
        EXPECT_LT(outcomes[i].returned - cancelled, std::chrono::seconds(1));
    }

    const auto before = Clock::now();
    const HttpResponse later = HttpGet(server.HttpUrl("/echo"), "");
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.error, "cancelled");
    EXPECT_FALSE(SyncThreadFlags::networkFailure);
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(100));

    CancelAllHttpRequests();  // a second call changes nothing
    EXPECT_EQ(HttpGet("not an address", "").error, "cancelled");
}

}  // namespace
}  // namespace qv
