// platform/network_probe_linux.cpp - the network state from getifaddrs and the
// kernel's routing tables, change notices from netlink.
#include "platform/network_probe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {
namespace {

// Answers whether the machine has a network by matching two sources: interfaces that are up with a
// usable address, and interfaces that carry a default route. ProbeNetwork runs the replacement
// probe when one is set, otherwise RealProbe. The watcher is separate and reads no state itself:
// it reports that something changed, was stopped or timed out, and its caller has to probe again.
std::mutex& ProbeMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Empty means the real probe. Never freed, like the mutex, so a probe during process exit still
// finds both. Touch it only with ProbeMutex held.
std::function<NetworkState()>& ProbeOverride() {
    static auto* probe = new std::function<NetworkState()>;
    return *probe;
}

// getifaddrs can list an interface without an address, hence the null check. An IPv6 link-local
// address does not count, because an interface gives itself one without any network behind it.
bool UsableAddress(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) return true;
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// Interfaces that carry a default route, from the kernel's text tables.
std::set<std::string> DefaultRouteInterfaces() {
    std::set<std::string> names;
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask &&
            destination == "00000000" && mask == "00000000")
            names.insert(name);
    }
    std::ifstream v6("/proc/net/ipv6_route");
    // This table has no header line, so the first line read is already a route. If either file
    // cannot be opened, its loop simply adds nothing.
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, next, metric, refs, use, flags, name;
        if (fields >> destination >> prefix >> source >> sourcePrefix >> next >> metric >> refs >>
                use >> flags >> name &&
            destination == std::string(32, '0') && prefix == "00" && name != "lo")
            names.insert(name);
    }
    return names;
}

NetworkState RealProbe() {
    NetworkState state{false, false};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NetworkState{};  // cannot tell: assume a network
    std::set<std::string> usable;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        const unsigned flags = it->ifa_flags;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        // An interface appears once per address; the set keeps its name once, as a copy that
        // outlives freeifaddrs.
        if (UsableAddress(it->ifa_addr)) usable.insert(it->ifa_name);
    }
    freeifaddrs(list);
    state.connected = !usable.empty();
    // A default route counts only through a usable interface. With eth0 usable and the sole
    // default route on a tun0 that is down, connected is true and internet false.
    for (const std::string& name : DefaultRouteInterfaces()) {
        if (usable.count(name)) state.internet = true;
    }
    return state;
}

// The notices are thrown away unread, since only their arrival matters. MSG_DONTWAIT ends the loop
// once the queue is empty.
void DrainNetlink(int fd) {
    char buffer[8192];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

NetworkState ProbeNetwork() {
    std::function<NetworkState()> probe;
    {
        std::lock_guard lock(ProbeMutex());
        // Copied so that the probe runs without the lock; a replacement may then call
        // SetNetworkProbe itself.
        probe = ProbeOverride();
    }
    return probe ? probe() : RealProbe();
}

NetworkWatcher::NetworkWatcher() {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return;
    }
    // Set only after a successful bind, so a descriptor here means the watcher is subscribed.
    netlinkFd_ = fd;
}

NetworkWatcher::~NetworkWatcher() {
    if (netlinkFd_ >= 0) close(netlinkFd_);
    if (stopFd_ >= 0) close(stopFd_);
}

NetworkWatcher::Wake NetworkWatcher::Wait(int timeoutMs) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
    // Without netlink only the stop descriptor is polled, so kChange cannot occur.
    const nfds_t count = netlinkFd_ >= 0 ? 2 : 1;
    int ready;
    do {
        ready = poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // Stop is tested before the change, so it wins when both are ready.
    if (ready < 0 || (fds[0].revents & POLLIN)) return Wake::kStop;  // a failed wait ends the loop too
    if (ready == 0) return Wake::kTimeout;
    DrainNetlink(netlinkFd_);
    return Wake::kChange;
}

bool NetworkWatcher::WaitForStop(int timeoutMs) {
    pollfd fd = {stopFd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (netlinkFd_ >= 0) DrainNetlink(netlinkFd_);  // notices during the settle are covered by the next poll
    // A failed poll counts as a stop here too, as in Wait.
    return ready != 0;
}

void NetworkWatcher::Stop() {
    if (stopFd_ < 0) return;
    // An eventfd takes exactly eight bytes and adds them to its counter. Nothing reads the counter
    // back, so every later wait sees the stop at once.
    uint64_t one = 1;
    ssize_t ignored = write(stopFd_, &one, sizeof one);
    (void)ignored;
}

namespace testing {

void SetNetworkProbe(std::function<NetworkState()> probe) {
    std::lock_guard lock(ProbeMutex());
    ProbeOverride() = std::move(probe);
}

}  // namespace testing
}  // namespace qv
