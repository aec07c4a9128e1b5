// platform/network_probe.h - all that sync/ knows about the machine's network:
// a probe of the current state and a watcher that wakes on address, link and
// route changes.
#pragma once

#include <functional>

namespace qv {

struct NetworkState {
    bool connected = true;  // an interface other than loopback is up and running with a usable address
    bool internet = true;   // a default route leaves through such an interface
};

// Reads the interfaces and routes now. A machine with no default route stays
// connected, so a server on the local network can still be reached.
NetworkState ProbeNetwork();

// A NETLINK_ROUTE socket (link, address and route groups) plus an eventfd that
// Stop() signals. Without netlink the watcher only times out and stops.
class NetworkWatcher {
public:
    enum class Wake { kStop, kChange, kTimeout };

    NetworkWatcher();
    ~NetworkWatcher();
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

    bool watching() const { return netlinkFd_ >= 0; }

    // Waits for a change (when watching) or for Stop(), at most timeoutMs.
    // A change drains every queued notice.
    Wake Wait(int timeoutMs);
    // Waits for Stop() alone; true when it came.
    bool WaitForStop(int timeoutMs);
    void Stop();  // any thread; the stop stays signalled

private:
    int netlinkFd_ = -1;
    int stopFd_ = -1;
};

namespace testing {
// Replaces ProbeNetwork (nullptr restores the real probe).
void SetNetworkProbe(std::function<NetworkState()> probe);
}  // namespace testing

}  // namespace qv
