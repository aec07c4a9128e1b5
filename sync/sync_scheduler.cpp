// sync/sync_scheduler.cpp - the sync thread, its passes and one account's sync.
#include "sync/sync_scheduler.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

#include "foundation/db.h"
#include "foundation/records.h"
#include "foundation/scope_exit.h"
#include "sync/http_client.h"
#include "sync/network_monitor.h"
#include "sync/provider.h"
#include "sync/sync_thread_flags.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr int64_t kIdleWaitSeconds = 30;       // the thread looks for due accounts this often
constexpr int64_t kFirstPassDelaySeconds = 3;
constexpr int64_t kDefaultIntervalMin = 15;
constexpr int64_t kDefaultWebCalIntervalMin = 360;
constexpr int64_t kFailedComesDueEarlierSeconds = 600;
constexpr int kFirstBackoffSeconds = 60;
constexpr int kMaxBackoffSeconds = 300;

class SystemClock final : public SyncClock {
public:
    int64_t Now() override { return static_cast<int64_t>(std::time(nullptr)); }
    void WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 int64_t seconds) override {
        condition.wait_for(lock, std::chrono::seconds(std::max<int64_t>(seconds, 0)));
    }
};

// The general interval in minutes: the setting, or 15 when it is missing,
// unreadable, not a number or not positive.
int64_t GeneralIntervalMin(Db& db) {
    try {
        const json value = db.GetSetting("syncIntervalMin", kDefaultIntervalMin);
        if (value.is_number()) {
            const int64_t minutes = value.get<int64_t>();
            if (minutes > 0) return minutes;
        }
    } catch (const std::exception&) {
    }
    return kDefaultIntervalMin;
}

// A webcal account's own "intervalMin"; 0 or less makes it due at every wake-up.
int64_t WebCalIntervalMin(const Account& account) {
    if (account.config.is_object()) {
        auto it = account.config.find("intervalMin");
        if (it != account.config.end() && it->is_number()) return it->get<int64_t>();
    }
    return kDefaultWebCalIntervalMin;
}

// Writes over `stored` only the members the provider changed in its copy
// (before -> after), so that a change made elsewhere during the pass -- a new
// password from the page, say -- survives. A copy whose config is not a
// non-empty object changes nothing.
void ApplyConfigChanges(json& stored, const json& before, const json& after) {
    if (!after.is_object() || after.empty()) return;
    if (!stored.is_object()) stored = json::object();
    const bool hadObject = before.is_object();
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (hadObject) {
            auto old = before.find(it.key());
            if (old != before.end() && *old == it.value()) continue;
        }
        stored[it.key()] = it.value();
    }
    if (!hadObject) return;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key())) stored.erase(it.key());
}

}  // namespace

SyncClock& SystemSyncClock() {
    static SystemClock* clock = new SystemClock;  // leaked: the sync thread may outlive statics
    return *clock;
}

SyncScheduler& SyncScheduler::Instance() {
    static SyncScheduler scheduler(Db::Instance(), NetworkMonitor::Instance(), SystemSyncClock());
    return scheduler;
}

SyncScheduler::SyncScheduler(Db& db, NetworkMonitor& network, SyncClock& clock)
    : db_(db), network_(network), clock_(clock) {}

SyncScheduler::~SyncScheduler() {
    Stop();
    Join();
}

void SyncScheduler::Start() {
    if (started_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    // A status "syncing" here was left by a run that ended during a sync.
    try {
        for (Account& account : db_.ListAccounts()) {
            if (account.status != "syncing") continue;
            account.status.clear();
            try {
                db_.SaveAccount(account);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    {
        std::lock_guard lock(mutex_);
        syncAll_ = true;
        forceAll_ = true;
        nextDue_ = clock_.Now() + kFirstPassDelaySeconds;
    }
    thread_ = std::thread([this] { Run(); });
}

void SyncScheduler::Request(const std::string& accountId, int delaySeconds, bool force) {
    {
        std::lock_guard lock(mutex_);
        if (accountId.empty()) {
            syncAll_ = true;
            if (force) forceAll_ = true;
        } else {
            pending_.insert(accountId);
            if (force) forced_.insert(accountId);
        }
        const int64_t now = clock_.Now();
        const int64_t delay = std::max(delaySeconds, 0);
        nextDue_ = std::max(nextDue_, now + delay);
        if (delay == 0) nextDue_ = now;
    }
    condition_.notify_all();
}

void SyncScheduler::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    condition_.notify_all();
}

void SyncScheduler::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool SyncScheduler::WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline,
                              const std::function<bool()>& ready) {
    while (!ready()) {
        const int64_t now = clock_.Now();
        if (now >= deadline) return false;
        clock_.WaitFor(condition_, lock, deadline - now);
    }
    return true;
}

void SyncScheduler::Run() {
    while (true) {
        std::set<std::string> pending;
        std::set<std::string> forced;
        bool syncAll = false;
        bool forceAll = false;
        {
            std::unique_lock lock(mutex_);
            WaitUntil(lock, clock_.Now() + kIdleWaitSeconds,
                      [this] { return stop_ || syncAll_ || !pending_.empty(); });
            if (stop_) return;
            // Debounce: requests that come close together make one pass.
            if (syncAll_ || !pending_.empty()) {
                const int64_t now = clock_.Now();
                if (now < nextDue_) {
                    clock_.WaitFor(condition_, lock, std::max<int64_t>(nextDue_ - now, 1));
                    if (stop_) return;
                    if (clock_.Now() < nextDue_) continue;
                }
            }
            pending.swap(pending_);
            forced.swap(forced_);
            syncAll = syncAll_;
            forceAll = forceAll_;
            syncAll_ = false;
            forceAll_ = false;
        }
        RunPass(std::move(pending), forced, syncAll, forceAll);
    }
}

void SyncScheduler::RunPass(std::set<std::string> pending, const std::set<std::string>& forced,
                            bool syncAll, bool forceAll) {
    const bool requested = syncAll || !pending.empty();
    const int64_t intervalMin = GeneralIntervalMin(db_);
    const int64_t now = clock_.Now();
    try {
        for (const Account& account : db_.ListAccounts()) {
            if (!IsSyncableProvider(account)) continue;
            const int64_t minutes = account.provider == "webcal" ? WebCalIntervalMin(account) : intervalMin;
            if (syncAll || now - account.lastSync >= minutes * 60) pending.insert(account.id);
        }
    } catch (const std::exception&) {
        return;  // the database cannot be read: no pass this time
    }
    if (pending.empty()) return;

    // The network gate. A dropped pass loses its requests; the controller asks
    // for a forced pass of everything when the network comes back.
    if (!network_.IsConnected()) return;
    if (!network_.IsReachable() && !requested && now < backoffUntil_) return;

    running_ = true;
    ScopeExit notRunning([this] { running_ = false; });
    int reached = 0;
    int networkFailures = 0;
    for (const std::string& id : pending) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        SyncThreadFlags::forcedSync = forceAll || forced.count(id) > 0;
        SyncOutcome outcome = SyncOutcome::kNothingDone;
        try {
            outcome = SyncAccount(id);
        } catch (const std::exception&) {
            // A database failure around the provider: nothing is reported for
            // this account, and the thread goes on.
        }
        SyncThreadFlags::forcedSync = false;
        if (outcome == SyncOutcome::kSuccess || outcome == SyncOutcome::kFailed) ++reached;
        if (outcome == SyncOutcome::kNetworkFailure) ++networkFailures;
    }

    if (!HttpShutdownRequested()) {
        if (reached > 0) {
            backoffSeconds_ = 0;
            network_.SetReachable(true);
        } else if (networkFailures > 0) {
            backoffSeconds_ = backoffSeconds_ == 0 ? kFirstBackoffSeconds
                                                   : std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
            backoffUntil_ = clock_.Now() + backoffSeconds_;
            network_.SetReachable(false);
            Request("", backoffSeconds_, false);
        }
    }
    running_ = false;
    if (onPassFinished) {
        try {
            onPassFinished();
        } catch (...) {
            // A listener's failure must not end the sync thread.
        }
    }
}

void SyncScheduler::Send(const json& payload) {
    if (!statusSink) return;
    try {
        statusSink(payload);
    } catch (...) {
        // A listener's failure must not end the sync thread.
    }
}

SyncOutcome SyncScheduler::SyncAccount(const std::string& accountId) {
    const std::optional<Account> stored = db_.GetAccount(accountId);
    if (!stored || !IsSyncableProvider(*stored)) return SyncOutcome::kNothingDone;
    Account work = *stored;
    std::unique_ptr<IProvider> provider = CreateProvider(work.provider);
    if (!provider) return SyncOutcome::kNothingDone;

    const std::string previousStatus = work.status;
    // What a failure or a shutdown puts back; never a stale "syncing".
    const std::string restoredStatus = previousStatus == "syncing" ? std::string() : previousStatus;
    const json configBefore = work.config;
    work.status = "syncing";
    db_.SaveAccount(work);
    Send({{"accountId", accountId}, {"status", "syncing"}});

    bool succeeded = false;
    bool networkFailure = false;
    std::string message;
    // A failure before the provider's first request must not read the flag
    // left by the previous account's last one.
    SyncThreadFlags::networkFailure = false;
    try {
        provider->Sync(work);
        provider->SyncTasks(work);
        work.status.clear();
        succeeded = true;
    } catch (const std::exception& e) {
        message = e.what();
        networkFailure = SyncThreadFlags::networkFailure;
        // A provider sets and saves "needAttention" for a sign-in or credential problem.
        const std::optional<Account> now = db_.GetAccount(accountId);
        const bool needAttention =
            (now && now->status == "needAttention") || work.status == "needAttention";
        work.status = needAttention ? "needAttention" : "error";
    }
    provider.reset();

    if (HttpShutdownRequested()) {
        std::optional<Account> current = db_.GetAccount(accountId);
        if (current) {
            current->status = restoredStatus;
            db_.SaveAccount(*current);
        }
        return SyncOutcome::kNothingDone;
    }

    std::optional<Account> current = db_.GetAccount(accountId);
    if (!succeeded && networkFailure) {
        // The servers were not reached: status, lastSync and "lastError" stay.
        if (current) {
            current->status = restoredStatus;
            ApplyConfigChanges(current->config, configBefore, work.config);
            db_.SaveAccount(*current);
        }
        Send({{"accountId", accountId}, {"status", "offline"}, {"message", message}});
        return SyncOutcome::kNetworkFailure;
    }

    if (current) {
        current->status = work.status;
        ApplyConfigChanges(current->config, configBefore, work.config);
        if (!current->config.is_object()) current->config = json::object();
        const int64_t now = clock_.Now();
        // A failed account comes due again 10 minutes before a good one would.
        current->lastSync = succeeded ? now : now - kFailedComesDueEarlierSeconds;
        current->config["lastError"] = message;
        db_.SaveAccount(*current);
    }
    Send({{"accountId", accountId}, {"status", succeeded ? std::string("ok") : work.status}, {"message", message}});
    return succeeded ? SyncOutcome::kSuccess : SyncOutcome::kFailed;
}

}  // namespace qv
