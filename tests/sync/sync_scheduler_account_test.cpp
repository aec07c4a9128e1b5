// One account's sync as the scheduler runs it, without the thread: each
// outcome with the stored status, "lastError", lastSync and payloads it
// leaves, and the config written back after the provider ran.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/sync_scheduler_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::FailForWantOfNetwork;
using test::SchedulerTest;

using SyncAccountTest = SchedulerTest;

// Runs SyncAccount once per row on the test's own thread, with the row's lambda as the provider's
// Sync, then compares everything the pass leaves behind: outcome, stored account, payloads and the
// provider's destruction.
TEST_F(SyncAccountTest, Outcomes) {
    const int64_t kEarlier = kStart - 7200;
    const struct Case {
        const char* name;
        std::string previousStatus;
        std::function<void(Db&, Account&)> sync;  // the provider's Sync
        SyncOutcome outcome;
        // needAttention outlasts a failure only if this pass's provider set it; left over from
        // before, it becomes "error". A network failure puts the earlier status back, except that
        // a stale "syncing" becomes empty, since no pass is running any more.
        std::string status;    // stored afterwards
        std::string lastError; // stored afterwards
        // A success stores the clock's time, 1700000000. A failure stores 600 seconds less,
        // 1699999400, and a network failure leaves the earlier 1699992800 as it was.
        int64_t lastSync;
        json finalPayload;     // after {"status": "syncing"}
    } kCases[] = {
        {"success clears an earlier error", "error", [](Db&, Account&) {}, SyncOutcome::kSuccess, "", "",
         kStart, {{"status", "ok"}, {"message", ""}}},
        {"stale syncing status then success", "syncing", [](Db&, Account&) {}, SyncOutcome::kSuccess, "", "",
         kStart, {{"status", "ok"}, {"message", ""}}},
        {"server failure", "",
         [](Db&, Account&) { throw RpcFailure("Google Calendar sync failed: HTTP 500"); }, SyncOutcome::kFailed,
         "error", "Google Calendar sync failed: HTTP 500", kStart - 600,
         {{"status", "error"}, {"message", "Google Calendar sync failed: HTTP 500"}}},
        {"any std::exception", "", [](Db&, Account&) { throw std::out_of_range("index 7"); },
         SyncOutcome::kFailed, "error", "index 7", kStart - 600, {{"status", "error"}, {"message", "index 7"}}},
        {"401: provider saves needAttention", "",
         [](Db& db, Account& account) {
             // Saved by the provider itself before it throws, so the failure handling must not
             // replace it with "error".
             account.status = "needAttention";
             db.SaveAccount(account);
             throw RpcFailure("HTTP 401");
         },
         SyncOutcome::kFailed, "needAttention", "HTTP 401", kStart - 600,
         {{"status", "needAttention"}, {"message", "HTTP 401"}}},
        {"needAttention only on the copy", "",
         [](Db&, Account& account) {
             // Never saved here, so the status can only reach the database from the copy that the
             // provider was given.
             account.status = "needAttention";
             throw RpcFailure("HTTP 401");
         },
         SyncOutcome::kFailed, "needAttention", "HTTP 401", kStart - 600,
         {{"status", "needAttention"}, {"message", "HTTP 401"}}},
        {"still needAttention from before", "needAttention",
         [](Db&, Account&) { throw RpcFailure("HTTP 500"); }, SyncOutcome::kFailed, "error", "HTTP 500",
         kStart - 600, {{"status", "error"}, {"message", "HTTP 500"}}},
        {"network failure keeps the earlier state", "error", [](Db&, Account&) { FailForWantOfNetwork(); },
         SyncOutcome::kNetworkFailure, "error", "old failure", kEarlier,
         {{"status", "offline"}, {"message", "Google Calendar sync failed: no network connection (12002)"}}},
        {"network failure after a stale syncing", "syncing", [](Db&, Account&) { FailForWantOfNetwork(); },
         SyncOutcome::kNetworkFailure, "", "old failure", kEarlier,
         {{"status", "offline"}, {"message", "Google Calendar sync failed: no network connection (12002)"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Saves over the same id, so each row starts from its own status and the same old error,
        // whatever the row before left.
        AddAccount("acc", "google", {{"lastError", "old failure"}}, kEarlier, c.previousStatus);
        std::string statusDuringSync;
        script.OnSync("acc", [&](Account& account) {
            // Read from the database inside the provider's call, which shows that "syncing" is
            // stored before the provider runs and not merely announced.
            statusDuringSync = Stored("acc").status;
            c.sync(db, account);
        });
        ClearPayloads();
        // The count runs on through all rows, so only its growth matters: one provider must be
        // gone by the time SyncAccount returns, also when its Sync threw.
        const int destroyedBefore = script.destroyed.load();

        EXPECT_EQ(scheduler.SyncAccount("acc"), c.outcome);
        EXPECT_EQ(statusDuringSync, "syncing");
        const Account after = Stored("acc");
        EXPECT_EQ(after.status, c.status);
        // The fallback text tells a missing member from an empty one: a success must store an
        // empty "lastError", not drop it.
        EXPECT_EQ(after.config.value("lastError", "<none>"), c.lastError);
        EXPECT_EQ(after.lastSync, c.lastSync);
        json last = c.finalPayload;
        last["accountId"] = "acc";
        // Comparing the whole list also rules out extra or repeated payloads.
        EXPECT_EQ(Payloads(), (std::vector<json>{{{"accountId", "acc"}, {"status", "syncing"}}, last}));
        EXPECT_EQ(script.destroyed.load(), destroyedBefore + 1);
    }
}

TEST_F(SyncAccountTest, TaskSyncRunsAfterCalendarsAndItsFailureCounts) {
    AddAccount("acc", "google");
    std::vector<std::string> order;
    script.OnSync("acc", [&](Account&) { order.push_back("calendars"); });
    script.OnSyncTasks("acc", [&](Account&) {
        order.push_back("tasks");
        // The calendars have already synced by now, yet a failure in the tasks alone makes the
        // whole account fail.
        throw RpcFailure("Google Tasks sync failed: HTTP 403");
    });
    EXPECT_EQ(scheduler.SyncAccount("acc"), SyncOutcome::kFailed);
    EXPECT_EQ(order, (std::vector<std::string>{"calendars", "tasks"}));
    EXPECT_EQ(Stored("acc").status, "error");
    EXPECT_EQ(Stored("acc").config["lastError"], "Google Tasks sync failed: HTTP 403");
}

TEST_F(SyncAccountTest, NothingDoneForAccountsWithoutAProvider) {
    // Starts as "error" so that a pass which wrongly began or cleared the status would show.
    AddAccount("local", "local", json::object(), 0, "error");
    AddAccount("holiday", "holiday", json::object(), 0);
    AddAccount("unbuilt", "caldav", json::object(), 0, "error");
    // Takes the place of the fixture's factory for this test; TearDown removes it.
    testing::SetProviderFactory([this](const std::string& name) -> std::unique_ptr<IProvider> {
        if (name == "caldav") return nullptr;  // a service whose provider is missing
        return std::make_unique<test::ScriptedProvider>(script);
    });
    // Four ways to have no provider: two services that do not sync, one for which the factory
    // returns null, and an id that was never saved.
    for (const char* id : {"local", "holiday", "unbuilt", "missing"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(scheduler.SyncAccount(id), SyncOutcome::kNothingDone);
    }
    // Not even the "syncing" payload may go out, as no closing one would follow it.
    EXPECT_TRUE(Payloads().empty());
    EXPECT_TRUE(script.Calls().empty());
    EXPECT_EQ(Stored("local").status, "error");
    EXPECT_EQ(Stored("unbuilt").status, "error");
    EXPECT_EQ(Stored("unbuilt").lastSync, 0);
}

TEST_F(SyncAccountTest, FailureBeforeAnyRequestIsNotANetworkFailure) {
    AddAccount("acc", "caldav");
    script.OnSync("acc", [](Account&) { throw RpcFailure("CalDAV address missing"); });
    // SyncAccount has to clear the flag before the provider runs; otherwise this failure would
    // count as kNetworkFailure and the status would not become "error".
    SyncThreadFlags::networkFailure = true;  // left by the previous account's last request
    EXPECT_EQ(scheduler.SyncAccount("acc"), SyncOutcome::kFailed);
    EXPECT_EQ(Stored("acc").status, "error");
}

// Only what the provider changed in its copy is written over the stored config.
TEST_F(SyncAccountTest, ConfigChangesMadeDuringThePassSurvive) {
    const struct Case {
        const char* name;
        std::function<void()> provider;  // after the page's change
        SyncOutcome outcome;
    } kCases[] = {
        {"success", [] {}, SyncOutcome::kSuccess},
        {"failure", [] { throw RpcFailure("HTTP 500"); }, SyncOutcome::kFailed},
        {"network failure", [] { FailForWantOfNetwork(); }, SyncOutcome::kNetworkFailure},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AddAccount("acc", "caldav",
                   {{"url", "https://dav.example.test/"}, {"password", "old"}, {"ctag", "1"}, {"cursor", "x"}});
        // The account passed in was read before the save below, so it still holds the old password
        // and name when the provider returns.
        script.OnSync("acc", [&](Account& account) {
            // Meanwhile the page stores a new password and a new name.
            Account fromPage = Stored("acc");
            fromPage.config["password"] = "new";
            fromPage.name = "Renamed";
            db.SaveAccount(fromPage);
            // The provider's own changes: a new member, a changed one, a removed one.
            account.config["principal"] = "/principals/me/";
            account.config["ctag"] = "2";
            account.config.erase("cursor");
            // Throws only after the changes are made, so the failing rows show that they are kept
            // then too.
            c.provider();
        });
        EXPECT_EQ(scheduler.SyncAccount("acc"), c.outcome);
        const Account after = Stored("acc");
        // The password comes from the page and "ctag" and "principal" from the provider, while
        // "cursor" is gone because the provider removed it. Writing the provider's copy back whole
        // would bring "old" back.
        json expected = {{"url", "https://dav.example.test/"},
                         {"password", "new"},
                         {"ctag", "2"},
                         {"principal", "/principals/me/"}};
        // After a network failure "lastError" is not written at all, so the expected config has no
        // such member.
        if (c.outcome == SyncOutcome::kSuccess) expected["lastError"] = "";
        if (c.outcome == SyncOutcome::kFailed) expected["lastError"] = "HTTP 500";
        EXPECT_EQ(after.config, expected);
        EXPECT_EQ(after.name, "Renamed");
    }
}

TEST_F(SyncAccountTest, EmptiedConfigIsNotWrittenBack) {
    AddAccount("acc", "webcal", {{"url", "https://feeds.example.test/a.ics"}, {"intervalMin", 60}});
    // Taken as ordinary removals, this would delete both members and leave the account without its
    // address. An emptied config is ignored instead, and only "lastError" is added.
    script.OnSync("acc", [](Account& account) { account.config = json::object(); });
    EXPECT_EQ(scheduler.SyncAccount("acc"), SyncOutcome::kSuccess);
    EXPECT_EQ(Stored("acc").config,
              (json{{"url", "https://feeds.example.test/a.ics"}, {"intervalMin", 60}, {"lastError", ""}}));
}

TEST_F(SyncAccountTest, AccountDeletedDuringItsSync) {
    AddAccount("acc", "google");
    // The row disappears while SyncAccount still works on its copy, so saving that copy at the end
    // would create the account again.
    script.OnSync("acc", [this](Account&) { db.DeleteAccount("acc"); });
    EXPECT_EQ(scheduler.SyncAccount("acc"), SyncOutcome::kSuccess);
    EXPECT_FALSE(db.GetAccount("acc").has_value());  // not brought back
    // Stops the test here if a payload is missing, because the next line reads the second one.
    ASSERT_EQ(Payloads().size(), 2u);
    EXPECT_EQ(Payloads()[1]["status"], "ok");
}

}  // namespace
}  // namespace qv
