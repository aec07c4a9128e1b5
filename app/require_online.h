// app/require_online.h - RequireOnline: the check every method that must
// reach a service makes first, and the network monitor the account, sync and
// sharing methods ask whether the system has a network.
//
// Only the system's network state is looked at, never whether a server
// answers: a request that then fails reports the service's own error.
//
// THREADS: any.
#pragma once

namespace qv {

class NetworkMonitor;

// NetworkMonitor::Instance(), unless a test put its own in place.
NetworkMonitor& MethodNetwork();

// Returns when MethodNetwork() reports a network; otherwise throws
// RpcFailure with Tr("err.offline", ...).
void RequireOnline();

namespace testing {
// A monitor in place of the process-wide one (not owned); nullptr restores it.
void SetMethodNetwork(NetworkMonitor* monitor);
}  // namespace testing

}  // namespace qv
