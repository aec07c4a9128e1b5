// The sync thread on a clock the test moves: the first pass after Start,
// debouncing, intervals, the network gate, back-off and Stop. Providers are
// scripted through the factory seam; the database is a real file.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/network_probe.h"
#include "sync/sync_scheduler_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::FailForWantOfNetwork;
using test::SchedulerTest;
using test::SyncCall;

using Strings = std::vector<std::string>;

class SyncThread : public SchedulerTest {
protected:
    // Starts the thread and runs the first pass, which comes 3 seconds later.
    void StartAndRunFirstPass() {
        scheduler.Start();
        AdvanceAndSettle(3);
        ASSERT_TRUE(WaitForPasses(1));
        clock.Settle();
        script.ClearCalls();
        ClearPayloads();
    }
};

TEST_F(SyncThread, StartResetsStaleStatusesAndRunsAForcedPassOfAllAccounts) {
    AddAccount("b-google", "google", json::object(), kStart, "syncing");
    AddAccount("a-caldav", "caldav", json::object(), kStart, "syncing");
    AddAccount("c-local", "local", json::object(), 0, "syncing");
    AddAccount("d-holiday", "holiday");

    scheduler.Start();
    scheduler.Start();  // a second call does nothing
    // Reset before any pass; a local account is reset the same way.
    EXPECT_EQ(Stored("a-caldav").status, "");
    EXPECT_EQ(Stored("b-google").status, "");
    EXPECT_EQ(Stored("c-local").status, "");

    AdvanceAndSettle(2);
    EXPECT_TRUE(script.Calls().empty());
    EXPECT_EQ(Passes(), 0);

    AdvanceAndSettle(1);
    ASSERT_TRUE(WaitForPasses(1));
    // Both syncable accounts, although neither is due, in ascending id order, forced.
    const std::vector<SyncCall> calls = script.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].accountId, "a-caldav");
    EXPECT_EQ(calls[1].accountId, "b-google");
    for (const SyncCall& call : calls) {
        EXPECT_TRUE(call.forced);
        EXPECT_TRUE(call.running);
        EXPECT_EQ(call.at, kStart + 3);
    }
    EXPECT_FALSE(SyncThreadFlags::forcedSync);  // the flag belongs to the sync thread
    EXPECT_EQ(Payloads(), (std::vector<json>{
                              {{"accountId", "a-caldav"}, {"status", "syncing"}},
                              {{"accountId", "a-caldav"}, {"status", "ok"}, {"message", ""}},
                              {{"accountId", "b-google"}, {"status", "syncing"}},
                              {{"accountId", "b-google"}, {"status", "ok"}, {"message", ""}},
                          }));
    EXPECT_EQ(Stored("b-google").lastSync, kStart + 3);
    EXPECT_FALSE(scheduler.IsRunning());
}

TEST_F(SyncThread, RequestsCloseTogetherMakeOnePass) {
    AddAccount("one", "google");
    AddAccount("two", "microsoft");
    AddAccount("three", "caldav");
    StartAndRunFirstPass();
    const int64_t t = clock.Now();

    scheduler.Request("one", 3, false);
    AdvanceAndSettle(1);
    scheduler.Request("two", 10, false);  // postpones the whole pass to t+11
    AdvanceAndSettle(2);                  // t+3: the first request alone would run now
    AdvanceAndSettle(7);                  // t+10
    EXPECT_TRUE(script.Calls().empty());
    scheduler.Request("one", 1, true);    // due t+11 too: moves nothing
    AdvanceAndSettle(0);
    EXPECT_TRUE(script.Calls().empty());

    AdvanceAndSettle(1);  // t+11
    ASSERT_TRUE(WaitForPasses(2));
    const std::vector<SyncCall> calls = script.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].accountId, "one");
    EXPECT_TRUE(calls[0].forced);  // its later request was forced
    EXPECT_EQ(calls[1].accountId, "two");
    EXPECT_FALSE(calls[1].forced);
    EXPECT_EQ(calls[0].at, t + 11);
    clock.Settle();
    EXPECT_EQ(Passes(), 2);
}

TEST_F(SyncThread, RequestWithoutDelayStartsAWaitingPassAtOnce) {
    AddAccount("one", "google");
    AddAccount("two", "webcal", {{"intervalMin", 360}});
    StartAndRunFirstPass();

    scheduler.Request("one", 60, false);
    AdvanceAndSettle(5);
    EXPECT_TRUE(script.Calls().empty());
    scheduler.Request("", 0, true);  // the clock does not move
    ASSERT_TRUE(WaitForPasses(2));
    EXPECT_EQ(script.CalledIds(), (Strings{"one", "two"}));
    for (const SyncCall& call : script.Calls()) EXPECT_TRUE(call.forced);

    // The 60-second request went with that pass: nothing more comes.
    AdvanceAndSettle(60);
    clock.Settle();
    EXPECT_EQ(Passes(), 2);
}

TEST_F(SyncThread, LocalAndHolidayAccountsAreNeverSynced) {
    AddAccount("google", "google");
    AddAccount("holiday", "holiday", json::object(), 0, "error");
    AddAccount("local", "local", json::object(), 0);
    StartAndRunFirstPass();

    scheduler.Request("local", 0, true);
    scheduler.Request("holiday", 0, true);
    ASSERT_TRUE(WaitForPasses(2));  // the pass ran (one or two), for nothing
    clock.Settle();
    const int passes = Passes();
    EXPECT_TRUE(script.Calls().empty());
    EXPECT_TRUE(Payloads().empty());
    EXPECT_EQ(Stored("holiday").status, "error");
    EXPECT_EQ(Stored("local").lastSync, 0);
    EXPECT_EQ(network.StatusJson()["online"], true);  // counted neither as reached nor as failed
    // ... and the back-off did not start: no pass follows.
    AdvanceAndSettle(60);
    AdvanceAndSettle(1);
    EXPECT_EQ(Passes(), passes);
}

TEST_F(SyncThread, AccountsComeDueByTheirIntervals) {
    const struct Case {
        const char* name;
        json setting;           // "syncIntervalMin"; null: not stored
        json webcalInterval;    // "intervalMin"; null: not set
        int64_t googleDue;      // seconds after the last sync
        int64_t webcalDue;
    } kCases[] = {
        {"defaults", nullptr, nullptr, 900, 21600},
        {"webcal every 30 minutes", 15, 30, 900, 1800},
        {"general interval 5", 5, 30, 300, 1800},
        {"zero or less gives 15", -3, 30, 900, 1800},
        {"unreadable setting gives 15", "often", 30, 900, 1800},
        {"webcal 0: every wake-up", 15, 0, 900, 30},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        Db caseDb;
        caseDb.Open(folder.File("quorvanta.db"));
        test::ManualClock caseClock(kStart);
        SyncScheduler caseScheduler(caseDb, network, caseClock);
        script.clock = &caseClock;
        script.scheduler = &caseScheduler;
        script.ClearCalls();
        if (!c.setting.is_null()) caseDb.SetSetting("syncIntervalMin", c.setting);
        for (const char* id : {"google", "webcal"}) {
            Account account;
            account.id = id;
            account.provider = id;
            if (std::string(id) == "webcal" && !c.webcalInterval.is_null())
                account.config["intervalMin"] = c.webcalInterval;
            account.lastSync = kStart + 3;  // as if the first pass had just synced it
            caseDb.SaveAccount(account);
        }
        caseScheduler.Start();
        caseClock.Advance(3);
        caseClock.Settle();
        caseClock.Settle();
        script.ClearCalls();

        // The thread wakes every 30 seconds. Jump to a minute before each due
        // time, then walk in 30-second steps until that account syncs.
        const int64_t base = kStart + 3;
        std::vector<std::pair<std::string, int64_t>> dues = {{"google", c.googleDue}, {"webcal", c.webcalDue}};
        std::sort(dues.begin(), dues.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
        for (const auto& [id, due] : dues) {
            if (base + due - 60 > caseClock.Now()) {
                caseClock.Set(base + due - 60);
                caseClock.Settle();
                caseClock.Settle();
            }
            script.ClearCalls();
            int64_t found = -1;
            for (int step = 0; step < 4 && found < 0; ++step) {
                caseClock.Advance(30);
                caseClock.Settle();
                caseClock.Settle();
                for (const SyncCall& call : script.Calls())
                    if (call.accountId == id && found < 0) found = call.at - base;
            }
            EXPECT_EQ(found, due) << id;
        }
        caseScheduler.Stop();
        caseScheduler.Join();
    }
    script.clock = &clock;
    script.scheduler = &scheduler;
}

TEST_F(SyncThread, WebCalWithIntervalZeroSyncsAtEveryWakeUp) {
    AddAccount("feed", "webcal", {{"intervalMin", 0}});
    StartAndRunFirstPass();
    for (int i = 1; i <= 3; ++i) {
        AdvanceAndSettle(30);
        ASSERT_TRUE(WaitForPasses(1 + i));
    }
    EXPECT_EQ(script.CalledIds(), (Strings{"feed", "feed", "feed"}));
}

TEST_F(SyncThread, FailedAccountComesDueTenMinutesEarlier) {
    AddAccount("good", "google");
    AddAccount("bad", "google");
    script.OnSync("bad", [](Account&) { throw RpcFailure("HTTP 500"); });
    StartAndRunFirstPass();
    const int64_t t = clock.Now();
    // Bad is due 300 s after the pass, good 900 s after it.
    while (clock.Now() < t + 900) {
        AdvanceAndSettle(30);
        clock.Settle();
    }
    const std::vector<SyncCall> calls = script.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const struct {
        const char* id;
        int64_t at;
    } kExpected[] = {{"bad", t + 300}, {"bad", t + 600}, {"bad", t + 900}, {"good", t + 900}};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].accountId, kExpected[i].id);
        EXPECT_EQ(calls[i].at, kExpected[i].at);
    }
}

class OfflineSyncThread : public SyncThread {
protected:
    void SetUp() override {
        SyncThread::SetUp();
        testing::SetNetworkProbe([] { return NetworkState{false, false}; });
        offline.Start();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (offline.IsConnected() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(offline.IsConnected());
    }
    void TearDown() override {
        SyncThread::TearDown();
        offline.Stop();
        testing::SetNetworkProbe(nullptr);
    }
    NetworkMonitor offline{20, 5};
};

TEST_F(OfflineSyncThread, WithoutNetworkPassesAreDroppedSilently) {
    AddAccount("google", "google", json::object(), 0, "error");  // due
    SyncScheduler gated(db, offline, clock);
    script.scheduler = &gated;
    int passes = 0;
    std::vector<json> payloads;
    gated.onPassFinished = [&] { ++passes; };
    gated.statusSink = [&](const json& payload) { payloads.push_back(payload); };

    gated.Start();  // the forced first pass
    clock.Advance(3);
    clock.Settle();
    gated.Request("google", 0, true);
    clock.Settle();
    clock.Advance(30);  // an unrequested wake-up with a due account
    clock.Settle();
    clock.Settle();
    gated.Stop();
    gated.Join();
    EXPECT_TRUE(script.Calls().empty());
    EXPECT_TRUE(payloads.empty());
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(Stored("google").status, "error");
    EXPECT_EQ(Stored("google").lastSync, 0);
}

TEST_F(SyncThread, BackOffWhileNoServerCanBeReached) {
    AddAccount("a", "google");
    AddAccount("b", "caldav");
    bool failing = true;
    std::mutex failingMutex;
    for (const char* id : {"a", "b"}) {
        script.OnSync(id, [&](Account&) {
            std::lock_guard lock(failingMutex);
            if (failing) FailForWantOfNetwork();
        });
    }
    scheduler.Start();
    int64_t t = kStart + 3;  // the first pass
    int passes = 0;
    // Each failing pass asks for a pass of all accounts after the back-off.
    const int64_t kWaits[] = {60, 120, 240, 300, 300};
    auto expectPassAt = [&](int64_t at) {
        clock.Set(at - 1);
        clock.Settle();
        EXPECT_EQ(Passes(), passes) << "early pass before " << at;
        clock.Set(at);
        ASSERT_TRUE(WaitForPasses(passes + 1)) << "no pass at " << at;
        ++passes;
        clock.Settle();
    };
    expectPassAt(t);
    EXPECT_EQ(network.StatusJson()["reason"], "unreachable");
    for (int64_t wait : kWaits) {
        SCOPED_TRACE(wait);
        t += wait;
        expectPassAt(t);
    }
    EXPECT_EQ(script.Calls().size(), 2u * 6);
    for (const json& payload : Payloads()) {
        if (payload["status"] == "syncing") continue;
        EXPECT_EQ(payload["status"], "offline");
    }
    EXPECT_EQ(Stored("a").status, "");
    EXPECT_EQ(Stored("a").lastSync, kStart);  // untouched by network failures

    // A pass that reaches a server resets the back-off and marks the servers reachable.
    {
        std::lock_guard lock(failingMutex);
        failing = false;
    }
    t += 300;
    expectPassAt(t);
    EXPECT_EQ(network.StatusJson()["online"], true);
    {
        std::lock_guard lock(failingMutex);
        failing = true;
    }
    scheduler.Request("", 0, false);
    ASSERT_TRUE(WaitForPasses(++passes));
    clock.Settle();
    t = clock.Now() + 60;  // back to the first step
    expectPassAt(t);
}

TEST_F(SyncThread, OneReachedAccountIsEnoughToEndTheBackOff) {
    AddAccount("a", "google");
    AddAccount("b", "caldav");
    script.OnSync("a", [](Account&) { FailForWantOfNetwork(); });
    script.OnSync("b", [](Account&) { throw RpcFailure("HTTP 503"); });  // a server answered
    StartAndRunFirstPass();
    EXPECT_EQ(network.StatusJson()["online"], true);
    AdvanceAndSettle(60);
    AdvanceAndSettle(1);
    EXPECT_EQ(Passes(), 1);  // no back-off pass was asked for
}

TEST_F(SyncThread, StopEndsThePassAfterTheCurrentAccount) {
    AddAccount("a", "google");
    AddAccount("b", "google");
    script.OnSync("a", [this](Account&) { scheduler.Stop(); });
    scheduler.Start();
    clock.Advance(3);
    const auto begin = std::chrono::steady_clock::now();
    scheduler.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(script.CalledIds(), (Strings{"a"}));
    EXPECT_EQ(Stored("a").status, "");
    EXPECT_EQ(Stored("b").status, "");
    EXPECT_EQ(Passes(), 1);
}

TEST_F(SyncThread, StopWakesAnIdleThread) {
    scheduler.Start();
    AdvanceAndSettle(3);
    const auto begin = std::chrono::steady_clock::now();
    scheduler.Stop();
    scheduler.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

TEST_F(SyncThread, AProviderMayAskForAnotherSyncFromTheSyncThread) {
    AddAccount("a", "google");
    AddAccount("b", "google", json::object(), kStart + 10'000);
    StartAndRunFirstPass();
    script.OnSync("a", [this](Account&) { scheduler.Request("b", 0, false); });
    scheduler.Request("a", 0, false);
    ASSERT_TRUE(WaitForPasses(3));
    EXPECT_EQ(script.CalledIds(), (Strings{"a", "b"}));
}

}  // namespace
}  // namespace qv
