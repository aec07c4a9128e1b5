// sync/network_monitor.cpp - the network thread and the online state.
#include "sync/network_monitor.h"

#include <ctime>

#include "platform/network_probe.h"

namespace qv {
namespace {

// Keeps the online state current from two sides: a thread that probes the network in a loop, and
// SetReachable, called from outside that loop. Both writers read the old online state and store
// the new one under mutex_, then release it and let NotifyIfChanged compare, stamp the time and
// call the listener. The watcher created in Start paces the thread and also carries the stop
// signal.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

NetworkMonitor& NetworkMonitor::Instance() {
    static NetworkMonitor monitor;
    return monitor;
}

NetworkMonitor::NetworkMonitor(int pollMs, int settleMs) : pollMs_(pollMs), settleMs_(settleMs) {}

NetworkMonitor::~NetworkMonitor() { Stop(); }

void NetworkMonitor::Start() {
    if (started_) return;
    started_ = true;
    since_.store(Now());
    watcher_ = std::make_unique<NetworkWatcher>();
    thread_ = std::thread([this] { Run(); });
}

// The order matters: the watcher's stop wakes Run, the join waits for it to leave, and after that
// the watcher and the listener, both used by that thread, can be dropped.
void NetworkMonitor::Stop() {
    if (watcher_) watcher_->Stop();
    if (thread_.joinable()) thread_.join();
    watcher_.reset();
    onChange = nullptr;
}

nlohmann::json NetworkMonitor::StatusJson() const {
    const bool connected = connected_.load();
    const bool reachable = reachable_.load();
    const char* reason = !connected ? "noNetwork" : !reachable ? "unreachable" : "";
    return {{"online", connected && reachable},
            {"connected", connected},
            {"internet", internet_.load()},
            {"reason", reason},
            {"since", since_.load()}};
}

void NetworkMonitor::SetReachable(bool value) {
    bool previous;
    {
        std::lock_guard lock(mutex_);
        if (reachable_.load() == value) return;
        previous = Online();
        reachable_.store(value);
    }
    NotifyIfChanged(previous);
}

void NetworkMonitor::NotifyIfChanged(bool previousOnline) {
    const bool online = Online();
    // A changed part need not change the whole: while disconnected, a new reachable value leaves
    // the state offline and the listener is not called.
    if (online == previousOnline) return;
    since_.store(Now());
    if (onChange) {
        try {
            onChange(online);
        } catch (...) {
            // A listener's failure must not end the network thread.
        }
    }
}

void NetworkMonitor::Poll() {
    const NetworkState state = ProbeNetwork();
    bool previous;
    {
        std::lock_guard lock(mutex_);
        // Stored ahead of the early return, because it can change while connected stays the same.
        internet_.store(state.internet);
        if (connected_.load() == state.connected) return;
        previous = Online();
        connected_.store(state.connected);
        // A network that has just come up counts as reachable until a pass says otherwise.
        if (state.connected) reachable_.store(true);
    }
    NotifyIfChanged(previous);
}

void NetworkMonitor::Run() {
    while (true) {
        Poll();
        switch (watcher_->Wait(pollMs_)) {
            case NetworkWatcher::Wake::kStop:
                return;
            case NetworkWatcher::Wake::kChange:
                // Lets a burst of address changes settle before the next Poll; a stop during this
                // wait still ends the thread.
                if (watcher_->WaitForStop(settleMs_)) return;
                break;
            case NetworkWatcher::Wake::kTimeout:
                break;
        }
    }
}

}  // namespace qv
