// platform/instance_lock.h - the folder of the single-instance rule and its
// lock: one process per user holds an exclusive flock on
// <folder>/instance.lock for as long as it runs. The kernel drops the lock
// when the process ends, however it ends, so a crash never leaves a stale lock.
#pragma once

#include <string>

namespace qv::platform {

// $XDG_RUNTIME_DIR/quorvanta when that variable is absolute, else
// $XDG_CACHE_HOME/quorvanta (~/.cache/quorvanta), which is the user's own as
// well. Never a folder shared between users such as /tmp.
std::string InstanceFolder();

// Creates the folder (and missing parents) with mode 0700 and checks what is
// there: a folder, not a symbolic link, owned by this user, with no access for
// group or others. An own folder with a wider mode is narrowed to 0700. False
// when the folder cannot be used.
bool PrepareInstanceFolder(const std::string& folder);

class InstanceLock {
public:
    enum class State {
        kTaken,   // this process holds the lock now
        kHeld,    // another process holds it
        kFailed,  // the lock file cannot be opened or locked
    };

    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens (creating, mode 0600, never following a link) and tries to lock
    // the file without waiting. The descriptor is close-on-exec, so programs
    // started later never hold the lock.
    State TryTake(const std::string& path);
    void Release();  // nothing when not taken
    bool Taken() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace qv::platform
