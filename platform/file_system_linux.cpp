// platform/file_system_linux.cpp - XDG folders and whole-file I/O over POSIX.
#include "platform/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {
namespace {

// Resolves the per-user folders from the environment and wraps POSIX calls for making folders and
// for whole-file reads and writes. The XDG lookups fall back to HomeDir, and a relative value
// counts as unset. Failures come back as return values, and the read and write loops retry
// interrupted calls and continue after partial ones.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
    return {};
}

}  // namespace

std::string HomeDir() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home;
    // The record lies in storage owned by the C library, so the path is copied into the result at
    // once.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string XdgDataHome() {
    std::string dir = AbsoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? HomeDir() + "/.local/share" : dir;
}

std::string XdgConfigHome() {
    std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? HomeDir() + "/.config" : dir;
}

bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    // Starts at 1 to skip a leading slash. For "/a/b" it makes "/a" at position 2 and "/a/b" at 4,
    // the end of the text.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string prefix = path.substr(0, pos);
        // Parents that we create get the same private mode as the leaf.
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST is also given for a plain file, so this final check decides.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadStatus ReadRegularFile(const std::string& path, long long maxSize, std::string& out) {
    out.clear();
    // O_NONBLOCK so that opening a FIFO cannot hang the caller; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ReadStatus::kCannotOpen;
    struct stat st {};
    // Checks the open descriptor, so the file examined is the one read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadStatus::kCannotOpen;
    }
    if (st.st_size > maxSize) {
        close(fd);
        return ReadStatus::kTooLarge;
    }
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            out.clear();
            return ReadStatus::kCannotOpen;
        }
        if (got == 0) break;
        // The size can grow after fstat (or be unknown, as in /proc): the limit holds anyway.
        if (static_cast<long long>(out.size()) + got > maxSize) {
            close(fd);
            out.clear();
            return ReadStatus::kTooLarge;
        }
        out.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ReadStatus::kOk;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return false;
    size_t done = 0;
    // Empty input skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (put <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    // Some write errors surface only at close.
    return close(fd) == 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace qv::platform
