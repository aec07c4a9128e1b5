// Shutdown during a sync: once the HTTP client's shutdown flag is set, the
// account gets its previous status back and nothing is reported. The flag
// stays set for the rest of the process, so these cases live in a binary of
// their own, and each holds whether or not an earlier case set it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/http_client.h"
#include "sync/sync_scheduler_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::SchedulerTest;

using ShutdownTest = SchedulerTest;

TEST_F(ShutdownTest, AccountGetsItsPreviousStatusBack) {
    const struct Case {
        const char* name;
        std::string previous;
        bool providerThrows;
        bool networkFlag;
    } kCases[] = {
        {"in order, cancelled request", "", true, false},
        {"error kept", "error", true, false},
        {"needAttention kept", "needAttention", true, true},
        {"stale syncing becomes empty", "syncing", false, false},
        {"provider returned after the cancel", "error", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AddAccount("acc", "google", {{"lastError", "before"}}, kStart - 50, c.previous);
        script.OnSync("acc", [&](Account& account) {
            account.config["token"] = "refreshed";
            CancelAllHttpRequests();  // the controller's shutdown, while this sync runs
            SyncThreadFlags::networkFailure = c.networkFlag;
            if (c.providerThrows) throw RpcFailure("cancelled");
        });
        ClearPayloads();
        EXPECT_EQ(scheduler.SyncAccount("acc"), SyncOutcome::kNothingDone);
        const Account after = Stored("acc");
        EXPECT_EQ(after.status, c.previous == "syncing" ? "" : c.previous);
        EXPECT_EQ(after.lastSync, kStart - 50);
        EXPECT_EQ(after.config["lastError"], "before");
        EXPECT_EQ(Payloads(), (std::vector<json>{{{"accountId", "acc"}, {"status", "syncing"}}}));
    }
}

TEST_F(ShutdownTest, PassDuringShutdownLeavesBackOffAndReachabilityAlone) {
    AddAccount("a", "google");
    AddAccount("b", "caldav");
    script.OnSync("a", [](Account&) {
        CancelAllHttpRequests();
        test::FailForWantOfNetwork();
    });
    script.OnSync("b", [](Account&) { test::FailForWantOfNetwork(); });
    scheduler.Start();
    AdvanceAndSettle(3);
    ASSERT_TRUE(WaitForPasses(1));
    EXPECT_EQ(script.CalledIds(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(network.StatusJson()["online"], true);  // not marked unreachable
    EXPECT_EQ(Stored("a").status, "");
    EXPECT_EQ(Stored("b").status, "");
    for (const json& payload : Payloads()) EXPECT_EQ(payload["status"], "syncing");
    // No back-off pass was asked for.
    AdvanceAndSettle(60);
    AdvanceAndSettle(1);
    EXPECT_EQ(Passes(), 1);
}

}  // namespace
}  // namespace qv
