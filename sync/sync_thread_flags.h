// sync/sync_thread_flags.h - SyncThreadFlags: two per-thread flags shared by
// the sync thread, the HTTP client and the providers. Each thread has its own
// copy, so no lock is needed; a flag says something only about its own thread.
#pragma once

namespace qv {

struct SyncThreadFlags {
    // Cleared at the start of every HttpPerform on this thread and set when
    // that request failed for want of a network (time-out, name not resolved,
    // cannot connect, connection error). Read by the scheduler right after a
    // provider threw.
    static inline thread_local bool networkFailure = false;
    // Set by the scheduler while a forced account sync runs on this thread.
    static inline thread_local bool forcedSync = false;
};

}  // namespace qv
