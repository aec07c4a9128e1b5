// tests/sync/sync_scheduler_fixture.h - what the scheduler tests share: a
// clock the test moves by hand, scripted providers made through the factory
// seam, and a scheduler over a real database file in a temporary folder.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/db.h"
#include "foundation/records.h"
#include "foundation/rpc_failure.h"
#include "sync/network_monitor.h"
#include "sync/provider.h"
#include "sync/sync_scheduler.h"
#include "sync/sync_thread_flags.h"
#include "support/temp_dir.h"

namespace qv::test {

// Time stands still until the test moves it. A wait lasts a few real
// milliseconds, so the thread looks at the clock again soon after each move;
// Settle() returns once it has done so and is waiting again (or has given up
// after five real seconds).
class ManualClock final : public SyncClock {
public:
    explicit ManualClock(int64_t start) : now_(start) {}
    int64_t Now() override { return now_.load(); }
    void WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t) override {
        waits_.fetch_add(1);
        condition.wait_for(lock, std::chrono::milliseconds(2));
    }
    void Advance(int64_t seconds) { now_.fetch_add(seconds); }
    void Set(int64_t now) { now_.store(now); }
    void Settle() {
        // Two waits begun after this point: the first may have read the time
        // before it moved, the second began after a look at the new time.
        const int64_t target = waits_.load() + 2;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waits_.load() < target && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> waits_{0};
};

// One provider call as the scripted provider saw it.
struct SyncCall {
    std::string accountId;
    int64_t at = 0;         // the scheduler's clock
    bool forced = false;    // SyncThreadFlags::forcedSync during the call
    bool running = false;   // IsRunning during the call
};

// What each account's provider does, by account id; an account without a
// script succeeds without changing anything.
class ProviderScript {
public:
    using Action = std::function<void(Account&)>;

    void OnSync(const std::string& accountId, Action action) {
        std::lock_guard lock(mutex_);
        sync_[accountId] = std::move(action);
    }
    void OnSyncTasks(const std::string& accountId, Action action) {
        std::lock_guard lock(mutex_);
        tasks_[accountId] = std::move(action);
    }
    std::vector<SyncCall> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> CalledIds() {
        std::vector<std::string> ids;
        for (const SyncCall& call : Calls()) ids.push_back(call.accountId);
        return ids;
    }
    void ClearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    SyncClock* clock = nullptr;
    SyncScheduler* scheduler = nullptr;
    std::atomic<int> made{0};       // providers made
    std::atomic<int> destroyed{0};  // providers destroyed

private:
    friend class ScriptedProvider;
    void RunSync(Account& account) {
        Action action;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({account.id, clock ? clock->Now() : 0, SyncThreadFlags::forcedSync,
                              scheduler && scheduler->IsRunning()});
            auto it = sync_.find(account.id);
            if (it != sync_.end()) action = it->second;
        }
        if (action) action(account);
    }
    void RunSyncTasks(Account& account) {
        Action action;
        {
            std::lock_guard lock(mutex_);
            auto it = tasks_.find(account.id);
            if (it != tasks_.end()) action = it->second;
        }
        if (action) action(account);
    }

    std::mutex mutex_;
    std::map<std::string, Action> sync_;
    std::map<std::string, Action> tasks_;
    std::vector<SyncCall> calls_;
};

class ScriptedProvider final : public IProvider {
public:
    explicit ScriptedProvider(ProviderScript& script) : script_(script) { script_.made.fetch_add(1); }
    ~ScriptedProvider() override { script_.destroyed.fetch_add(1); }
    void Sync(Account& account) override { script_.RunSync(account); }
    void SyncTasks(Account& account) override { script_.RunSyncTasks(account); }

private:
    ProviderScript& script_;
};

// Fails the way the HTTP client reports a request that found no network.
inline void FailForWantOfNetwork() {
    SyncThreadFlags::networkFailure = true;
    throw RpcFailure("Google Calendar sync failed: no network connection (12002)");
}

class SchedulerTest : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1'700'000'000;

    SchedulerTest() : clock(kStart), network(60'000, 10), scheduler(db, network, clock) {}

    void SetUp() override {
        db.Open(dir.File("quorvanta.db"));
        script.clock = &clock;
        script.scheduler = &scheduler;
        testing::SetProviderFactory([this](const std::string&) -> std::unique_ptr<IProvider> {
            return std::make_unique<ScriptedProvider>(script);
        });
        scheduler.statusSink = [this](const nlohmann::json& payload) {
            std::lock_guard lock(mutex_);
            payloads_.push_back(payload);
        };
        scheduler.onPassFinished = [this] {
            std::lock_guard lock(mutex_);
            ++passes_;
            passDone_.notify_all();
        };
    }
    void TearDown() override {
        scheduler.Stop();
        scheduler.Join();
        testing::SetProviderFactory(nullptr);
    }

    Account AddAccount(const std::string& id, const std::string& provider, nlohmann::json config = nlohmann::json::object(),
                       int64_t lastSync = kStart, const std::string& status = "") {
        Account account;
        account.id = id;
        account.provider = provider;
        account.name = id;
        account.config = std::move(config);
        account.lastSync = lastSync;
        account.status = status;
        db.SaveAccount(account);
        return account;
    }
    Account Stored(const std::string& id) {
        std::optional<Account> account = db.GetAccount(id);
        EXPECT_TRUE(account.has_value()) << id;
        return account.value_or(Account{});
    }

    // Moves the clock, then waits until the thread has looked at it.
    void AdvanceAndSettle(int64_t seconds) {
        clock.Advance(seconds);
        clock.Settle();
    }
    // Waits (real time, up to five seconds) for the count of finished passes.
    bool WaitForPasses(int count) {
        std::unique_lock lock(mutex_);
        return passDone_.wait_for(lock, std::chrono::seconds(5), [&] { return passes_ >= count; });
    }
    int Passes() {
        std::lock_guard lock(mutex_);
        return passes_;
    }
    std::vector<nlohmann::json> Payloads() {
        std::lock_guard lock(mutex_);
        return payloads_;
    }
    void ClearPayloads() {
        std::lock_guard lock(mutex_);
        payloads_.clear();
    }

    TempDir dir;
    Db db;
    ManualClock clock;
    NetworkMonitor network;  // not started: connected and reachable until told otherwise
    ProviderScript script;
    SyncScheduler scheduler;

private:
    std::mutex mutex_;
    std::condition_variable passDone_;
    std::vector<nlohmann::json> payloads_;
    int passes_ = 0;
};

}  // namespace qv::test
