// sync/sync_scheduler.h - SyncScheduler: the sync thread. It collects sync
// requests from the rest of the program, debounces them, adds the accounts
// whose interval has run out, skips passes while the machine has no network,
// backs off while no server can be reached, and runs one account after another
// through its provider (sync/provider.h), turning each outcome into the
// account's stored status, its config "lastError", lastSync and a
// "sync.status" payload:
//   {"accountId": id, "status": "syncing"}
//   {"accountId": id, "status": "ok" | "error" | "needAttention" | "offline", "message": text}
//
// Stored account status: "" (in order), "syncing" (only while its sync runs),
// "error", "needAttention". "ok" and "offline" exist only in payloads.
//
// THREAD SAFETY: Request, Stop and IsRunning may be called from any thread.
// mutex_ is a leaf below Db::mutex (a caller may hold the database lock while
// it asks for a sync); the scheduler never touches the database, a provider or
// a slot while holding it. At most one account syncs at a time in the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace qv {

class Db;
class NetworkMonitor;

// Time as the scheduler sees it: "now" for due times, lastSync and back-off,
// and the waits of the sync thread. The program uses SystemSyncClock; tests
// drive a clock of their own so that no test waits minutes.
class SyncClock {
public:
    virtual ~SyncClock() = default;
    virtual int64_t Now() = 0;  // Unix seconds
    // Sleeps on condition (lock is held on entry and on return) for at most
    // `seconds` of this clock's time. May return early: after a notify, or for
    // no reason at all; the caller checks what it waits for.
    virtual void WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         int64_t seconds) = 0;
};

SyncClock& SystemSyncClock();

enum class SyncOutcome : int {
    kSuccess = 0,         // the provider returned
    kFailed = 1,          // the server or the provider reported a failure
    kNetworkFailure = 2,  // the failure was for want of a network
    kNothingDone = 3,     // account missing, not syncable, no provider, or shutdown
};

class SyncScheduler {
public:
    // Uses Db::Instance, NetworkMonitor::Instance and the system clock.
    static SyncScheduler& Instance();

    // Tests make their own scheduler over their own database, monitor and clock.
    SyncScheduler(Db& db, NetworkMonitor& network, SyncClock& clock);
    ~SyncScheduler();  // Stop, then Join
    SyncScheduler(const SyncScheduler&) = delete;
    SyncScheduler& operator=(const SyncScheduler&) = delete;

    // Both are set once before Start and called on the sync thread; they must
    // only post work to other threads.
    std::function<void(const nlohmann::json& payload)> statusSink;  // every "sync.status" payload
    std::function<void()> onPassFinished;                           // after every pass that ran

    // Once per process (a second call does nothing; there is no restart after
    // Stop). Resets statuses left at "syncing" by an earlier run, asks for a
    // forced pass of all accounts 3 seconds later and starts the thread.
    void Start();

    // accountId "" asks for every account. The pass starts no earlier than
    // delaySeconds from now: a longer delay postpones the whole pending pass,
    // a shorter non-zero one never brings it forward, and 0 makes it due at
    // once. Returns at once.
    void Request(const std::string& accountId, int delaySeconds, bool force);

    // Asks the thread to end (it ends after the account it is syncing gives
    // up); the caller then cancels HTTP requests and calls Join.
    void Stop();
    void Join();

    bool IsRunning() const { return running_.load(); }  // a pass is under way

    // One account's sync, as the thread runs it.
    SyncOutcome SyncAccount(const std::string& accountId);

private:
    void Run();
    // Waits until ready() or the clock reaches deadline; the result of ready().
    bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const std::function<bool()>& ready);
    void RunPass(std::set<std::string> pending, const std::set<std::string>& forced, bool syncAll,
                 bool forceAll);
    void Send(const nlohmann::json& payload);

    Db& db_;
    NetworkMonitor& network_;
    SyncClock& clock_;

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};

    // Guarded by mutex_ and signalled through condition_ (notify all).
    std::mutex mutex_;
    std::condition_variable condition_;
    std::set<std::string> pending_;  // explicitly requested accounts
    std::set<std::string> forced_;   // those of them whose request was forced
    bool syncAll_ = false;           // a request for every account is pending
    bool forceAll_ = false;          // and it was forced
    bool stop_ = false;
    int64_t nextDue_ = 0;            // a requested pass does not start before this

    // Touched only by the sync thread.
    int backoffSeconds_ = 0;   // 0 = none; else 60, 120, 240, then 300
    int64_t backoffUntil_ = 0; // until then an unrequested pass is skipped while no server is reachable
};

}  // namespace qv
