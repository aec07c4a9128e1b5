// platform/backup_files_linux.cpp - the backup folder's file operations over POSIX.
#include "platform/backup_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

// Wraps POSIX calls so that the kernel, not an earlier check, decides whether a name is free, and
// reports failures as empty results, false or MoveResult values. MoveNoReplace works down from an
// atomic rename to a hard link and then to CreateFileExclusive. It chooses each step by errno, so
// no call that could change errno may slip in between a failure and its test.
std::vector<FolderFile> ListRegularFiles(const std::string& folder) {
    std::vector<FolderFile> files;
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return files;
    DIR* dir = ::fdopendir(dirFd);
    // fdopendir takes over the descriptor only on success, so here it still has to be closed.
    if (!dir) {
        ::close(dirFd);
        return files;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        // Looking the name up through dirFd stays in the folder that was opened, even if its path
        // is renamed meanwhile. An entry deleted since readdir fails here and is skipped.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        FolderFile file;
        file.name = entry->d_name;
        file.size = static_cast<int64_t>(st.st_size);
        file.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
        file.modifiedNanos = static_cast<int32_t>(st.st_mtim.tv_nsec);
        files.push_back(std::move(file));
    }
    ::closedir(dir);  // closes dirFd too
    return files;
}

bool CreateFileExclusive(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

MoveResult MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveResult::kMoved;
    if (errno == EEXIST) return MoveResult::kTargetExists;
    // Only these codes lead to the fallbacks; others, such as EXDEV for two file systems, end the
    // move.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return MoveResult::kFailed;

    // The file system cannot rename without replacing. A hard link fails on
    // an existing name just the same; where links are missing too (FAT),
    // claim the name with an exclusive creation and rename over that claim.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return MoveResult::kMoved;
    }
    if (errno == EEXIST) return MoveResult::kTargetExists;
    if (!CreateFileExclusive(to)) return errno == EEXIST ? MoveResult::kTargetExists : MoveResult::kFailed;
    // Should this rename fail, the empty claim has to be removed, or the name would stay taken.
    if (::rename(from.c_str(), to.c_str()) == 0) return MoveResult::kMoved;
    ::unlink(to.c_str());
    return MoveResult::kFailed;
}

bool IsRegularFile(const std::string& path, bool followLinks) {
    struct stat st {};
    int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0 && S_ISREG(st.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace qv::platform
