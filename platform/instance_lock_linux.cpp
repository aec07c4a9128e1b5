// platform/instance_lock_linux.cpp - the instance folder and flock.
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace qv::platform {

// An unset, empty or relative value fails the check for a leading slash and falls through to the
// next choice.
std::string InstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/quorvanta";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return std::string(cache) + "/quorvanta";
    return HomeDir() + "/.cache/quorvanta";
}

bool PrepareInstanceFolder(const std::string& folder) {
    if (!MakeDirs(folder, 0700)) return false;
    struct stat st {};
    // lstat looks at a link itself instead of its target. This has to pass before the chmod below,
    // which would follow a link.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // Mode 0755 leaves 055 under the mask and is narrowed; 0700 leaves 0 and needs no chmod.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

InstanceLock::State InstanceLock::TryTake(const std::string& path) {
    // An flock belongs to the open file, so a descriptor still held from an earlier call would
    // make this one report kHeld.
    Release();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return State::kFailed;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Read before close, which may overwrite errno.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? State::kHeld : State::kFailed;
    }
    fd_ = fd;
    return State::kTaken;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    close(fd_);  // drops the flock with the last descriptor of this open file
    fd_ = -1;
}

}  // namespace qv::platform
