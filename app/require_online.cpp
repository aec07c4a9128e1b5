// app/require_online.cpp - RequireOnline and the monitor it asks.
#include "app/require_online.h"

#include <atomic>

#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "sync/network_monitor.h"

namespace qv {
namespace {

// Holds the pointer that decides which monitor answers. MethodNetwork reads it on each call, so a
// replacement or its removal counts from the next check.
std::atomic<NetworkMonitor*> gReplacement{nullptr};

}  // namespace

NetworkMonitor& MethodNetwork() {
    // Loaded once, so the pointer tested is the one returned.
    if (NetworkMonitor* replacement = gReplacement.load()) return *replacement;
    return NetworkMonitor::Instance();
}

void RequireOnline() {
    if (!MethodNetwork().IsConnected())
        throw RpcFailure(Tr("err.offline", "You're offline. Connect to the internet and try again."));
}

namespace testing {
void SetMethodNetwork(NetworkMonitor* monitor) { gReplacement.store(monitor); }
}  // namespace testing

}  // namespace qv
