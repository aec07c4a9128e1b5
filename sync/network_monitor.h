// sync/network_monitor.h - NetworkMonitor: the program's view of connectivity,
// kept on the network thread.
//
// Online = connected && reachable. `connected` and `internet` come from the
// system (polled every 10 s and 1.5 s after an address change); `reachable`
// comes from the sync scheduler after each pass. Every change of the online
// state stamps `since` and calls onChange once, outside the lock, on the
// network thread or the sync thread: onChange must only post work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace qv {

class NetworkWatcher;

class NetworkMonitor {
public:
    static NetworkMonitor& Instance();

    // The intervals are fixed in the program; tests shorten them.
    explicit NetworkMonitor(int pollMs = 10000, int settleMs = 1500);
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    std::function<void(bool online)> onChange;  // set before Start

    void Start();  // once; a second call does nothing
    void Stop();   // ends and joins the thread, clears onChange

    bool IsConnected() const { return connected_.load(); }
    bool IsReachable() const { return reachable_.load(); }
    nlohmann::json StatusJson() const;  // the "network.status" payload
    void SetReachable(bool value);      // the sync scheduler, after a pass

private:
    void Run();
    void Poll();
    bool Online() const { return connected_.load() && reachable_.load(); }
    void NotifyIfChanged(bool previousOnline);

    std::thread thread_;
    std::unique_ptr<NetworkWatcher> watcher_;  // created by Start; its eventfd is the stop event
    bool started_ = false;
    const int pollMs_;
    const int settleMs_;  // address changes come in bursts

    // Writers hold mutex_; readers read the atomics without it.
    std::mutex mutex_;
    std::atomic<bool> connected_{true};
    std::atomic<bool> internet_{true};
    std::atomic<bool> reachable_{true};
    std::atomic<int64_t> since_{0};
};

}  // namespace qv
