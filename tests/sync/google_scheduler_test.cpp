// A Google account synced by the scheduler through the real provider:
// calendars, events and tasks stored, the account's config with the Tasks
// bookkeeping kept, and a failure recorded on the account.
#include <gtest/gtest.h>

#include "sync/google_sync_fixture.h"
#include "sync/network_monitor.h"
#include "sync/sync_scheduler.h"

namespace qv::test {
namespace {

using nlohmann::json;

class GoogleSchedulerTest : public GoogleSyncTest {
protected:
    NetworkMonitor network;  // not started: connected and reachable
};

TEST_F(GoogleSchedulerTest, OneAccountThroughTheScheduler) {
    Seed({{"calendars", {Entry("cal")}}, {"events", {{"cal", json::array({Item("e1", "One", Day(1), Day(1) + 3600)})}}}});
    fake_->Seed("google_tasks", {{"lists", {{{"id", "L1"}, {"title", "Tasks"}}}}, {"tasks", {{"L1", {{{"id", "t1"}, {"title", "Do"}}}}}}});
    SyncScheduler scheduler(Db::Instance(), network, SystemSyncClock());
    std::vector<json> payloads;
    scheduler.statusSink = [&](const json& payload) { payloads.push_back(payload); };
    EXPECT_EQ(scheduler.SyncAccount(account.id), SyncOutcome::kSuccess);

    const Account stored = *Db::Instance().GetAccount(account.id);
    EXPECT_EQ(stored.status, "");
    EXPECT_EQ(stored.config.value("lastError", "?"), "");
    EXPECT_GT(stored.config.value("tasksPulledAt", int64_t{0}), 0) << "the copy's config was kept";
    EXPECT_TRUE(ByRemoteId(Local("cal"), "e1"));
    ASSERT_EQ(Db::Instance().ListTaskLists(account.id).size(), 1u);
    EXPECT_TRUE(Db::Instance().FindTaskByRemoteId(Db::Instance().ListTaskLists(account.id)[0].id, "t1"));
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[1], json({{"accountId", account.id}, {"status", "ok"}, {"message", ""}}));

    Fault({{"path", "calendarList"}, {"then", {{"status", 401}, {"body", {{"error", {{"message", "Invalid Credentials"}}}}}}}});
    EXPECT_EQ(scheduler.SyncAccount(account.id), SyncOutcome::kFailed);
    const Account failed = *Db::Instance().GetAccount(account.id);
    EXPECT_EQ(failed.status, "error");
    EXPECT_EQ(failed.config.value("lastError", ""), "Google calendar list: HTTP 401 Invalid Credentials");
}

}  // namespace
}  // namespace qv::test
