// platform/atomic_file_linux.cpp - the one-step replacement over POSIX:
// exclusive creation, fsync, rename(2) and fsync of the folder.
#include "platform/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv::platform {
namespace {

int CreateExclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The rename is only durable once the folder's entry is on the disk too.
bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot flush a folder at all; their renames are as
    // durable as they get.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, const std::string& tempSuffix) {
    const std::string temp = path + tempSuffix;
    int fd = CreateExclusive(temp);
    if (fd < 0 && errno == EEXIST) {
        // unlink removes a link itself, never its target; a name that comes
        // back before the second try makes this write fail, nothing worse.
        if (::unlink(temp.c_str()) == 0 || errno == ENOENT) fd = CreateExclusive(temp);
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return SyncFolderOf(path);
}

}  // namespace qv::platform
