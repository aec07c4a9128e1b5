// platform/instance_socket_linux.cpp - the hand-off socket over AF_UNIX.
#include "platform/instance_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qv::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTagSize = 4;
constexpr std::size_t kHeaderSize = kTagSize + 4;

// Appends four bytes in network order: 11 becomes 00 00 00 0B.
void PutU32(std::string& out, uint32_t value) {
    const uint32_t be = htonl(value);
    out.append(reinterpret_cast<const char*>(&be), 4);
}

// The caller makes sure that four bytes exist at this offset. memcpy is used because the offset
// need not be aligned for a uint32_t.
uint32_t GetU32(const std::string& in, std::size_t at) {
    uint32_t be = 0;
    std::memcpy(&be, in.data() + at, 4);
    return ntohl(be);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    // The comparison is >= because the terminating NUL must fit too and is copied with the path.
    address.sun_family = AF_UNIX;
    // A path, never the abstract namespace: an empty or oversized one is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// For a connected Unix socket the kernel supplies these credentials, so the peer cannot state them
// itself. Both sides use this check: the sender before writing, the listener before reading.
bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred &&
           cred.uid == geteuid();
}

// Gives the timeout for poll. Less than a whole millisecond rounds down to 0, which Wait treats as
// expired; the cap of 86400000 keeps the value within int.
int MillisecondsLeft(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;  // poll's "no limit"
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left < 86400000 ? left : 86400000) : 0;
}

enum class Io { kDone, kClosed, kTimedOut, kWoken };

// Waits until fd is ready for events, the deadline passes or wakeFd (when not
// -1) becomes readable.
Io Wait(int fd, short events, Clock::time_point deadline, int wakeFd) {
    for (;;) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return Io::kTimedOut;
        // poll ignores the second entry when there is no wakeFd, as its count is then 1.
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int rc = poll(fds, wakeFd >= 0 ? 2 : 1, left);
        // A signal restarts the loop, which computes the remaining time anew, so interruptions
        // don't extend the deadline.
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return Io::kClosed;
        if (rc == 0) return Io::kTimedOut;
        // Tested before fd, so a stop wins over pending traffic. Any event counts, since closing
        // the pipe's write end raises a hang-up, not data.
        if (wakeFd >= 0 && fds[1].revents) return Io::kWoken;
        // Errors and hang-ups count as ready too; the recv, send or accept that follows finds out
        // which it is.
        if (fds[0].revents) return Io::kDone;
    }
}

// Tries recv first and waits only when nothing is there, so fd must be non-blocking for the
// deadline to hold. A size of 0 gives kDone at once; an end of stream before size bytes gives
// kClosed.
Io ReadExactly(int fd, char* data, std::size_t size, Clock::time_point deadline, int wakeFd) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, data + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return Io::kClosed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kClosed;
        const Io waited = Wait(fd, POLLIN, deadline, wakeFd);
        if (waited != Io::kDone) return waited;
    }
    return Io::kDone;
}

Io WriteAll(int fd, const char* data, std::size_t size, Clock::time_point deadline, int wakeFd) {
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
        // which would end the process by default.
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kClosed;
        const Io waited = Wait(fd, POLLOUT, deadline, wakeFd);
        if (waited != Io::kDone) return waited;
    }
    return Io::kDone;
}

}  // namespace

// The size is added up first, so an oversized list is refused before anything is built. For "a"
// and "bc" it is 8 + 5 + 6 = 19, and the length field holds 19 - 8 = 11. No arguments give a bare
// header with length 0.
std::optional<std::string> EncodeHandOff(const std::vector<std::string>& args) {
    std::size_t size = kHeaderSize;
    for (const std::string& arg : args) {
        size += 4 + arg.size();
        // Checked after each argument, which also keeps the casts to 32 bits below from losing
        // anything.
        if (size > kMaxHandOffBytes) return std::nullopt;
    }
    std::string message(kHandOffTag, kTagSize);
    PutU32(message, static_cast<uint32_t>(size - kHeaderSize));
    for (const std::string& arg : args) {
        PutU32(message, static_cast<uint32_t>(arg.size()));
        message += arg;
    }
    return message;
}

std::optional<std::vector<std::string>> DecodeHandOff(const std::string& message) {
    if (message.size() < kHeaderSize || message.size() > kMaxHandOffBytes) return std::nullopt;
    if (message.compare(0, kTagSize, kHandOffTag) != 0) return std::nullopt;
    if (GetU32(message, kTagSize) != message.size() - kHeaderSize) return std::nullopt;
    std::vector<std::string> args;
    std::size_t at = kHeaderSize;
    // at never passes the end of the message. Both checks compare against the bytes left rather
    // than adding to at, so a huge length cannot wrap around. A length of 0 is valid and yields an
    // empty argument.
    while (at < message.size()) {
        if (message.size() - at < 4) return std::nullopt;
        const uint32_t length = GetU32(message, at);
        at += 4;
        if (length > message.size() - at) return std::nullopt;
        std::string arg = message.substr(at, length);
        if (arg.find('\0') != std::string::npos) return std::nullopt;
        args.push_back(std::move(arg));
        at += length;
    }
    return args;
}

HandOffResult SendHandOff(const std::string& path, const std::vector<std::string>& args,
                          const HandOffTiming& timing) {
    const std::optional<std::string> message = EncodeHandOff(args);
    if (!message) return HandOffResult::kRefused;
    sockaddr_un address{};
    if (!FillAddress(path, address)) return HandOffResult::kNoInstance;

    int fd = -1;
    for (int attempt = 0; attempt < timing.attempts && fd < 0; ++attempt) {
        // No pause before the first attempt: the defaults of 20 attempts and 100 ms wait 19 times,
        // about 1.9 seconds in all.
        if (attempt > 0) usleep(static_cast<useconds_t>(timing.intervalMs) * 1000);
        // Non-blocking, so that the full backlog of a hung instance fails the
        // attempt (EAGAIN) instead of blocking it.
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Each attempt gets a fresh socket, and fd back at -1 keeps the loop going.
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return HandOffResult::kNoInstance;

    // Stays the result for a peer of another user, a connection closed early and a wrong answer.
    HandOffResult result = HandOffResult::kRefused;
    // One deadline covers both writing and the answer. It matters even after a successful connect,
    // because the kernel completes that from the backlog before the listener accepts.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing.timeoutMs);
    if (PeerIsThisUser(fd)) {
        Io io = WriteAll(fd, message->data(), message->size(), deadline, -1);
        char answer[kTagSize] = {};
        if (io == Io::kDone) io = ReadExactly(fd, answer, kTagSize, deadline, -1);
        if (io == Io::kTimedOut) result = HandOffResult::kTimedOut;
        else if (io == Io::kDone && std::memcmp(answer, kHandOffTag, kTagSize) == 0)
            result = HandOffResult::kDelivered;
    }
    close(fd);
    return result;
}

bool InstanceListener::Start(const std::string& path, Receiver receiver, int readTimeoutMs) {
    Stop();
    sockaddr_un address{};
    if (!FillAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // bind fails with EADDRINUSE while a file exists at the path, even one that nobody listens on.
    unlink(path.c_str());
    // The mode is narrowed before listen, and until listen connections are refused, so nobody gets
    // in under the wider mode. pipe2 comes last, so a failure anywhere in this chain leaves no
    // pipe to close.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    // Run and Serve read these members without a lock, so they must be set before the thread
    // starts and stay unchanged until Stop has joined it.
    fd_ = fd;
    path_ = path;
    receiver_ = std::move(receiver);
    readTimeoutMs_ = readTimeoutMs;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Must not be called from the receiver, which runs on the thread joined here. A receiver already
// running is waited for.
void InstanceListener::Stop() {
    if (fd_ < 0) return;
    close(wake_[1]);  // the thread sees the pipe's end and returns
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, as the thread still polls this end and fd_ until then.
    close(wake_[0]);
    wake_[0] = wake_[1] = -1;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    receiver_ = nullptr;
}

void InstanceListener::Run() {
    for (;;) {
        const Io waited = Wait(fd_, POLLIN, Clock::time_point::max(), wake_[0]);
        if (waited == Io::kWoken || waited == Io::kClosed) return;
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The connection may be gone between poll and accept4; the non-blocking socket then
        // returns an error instead of stalling the thread.
        if (connection < 0) continue;
        Serve(connection);
        // The one place where a connection is closed, so every early return in Serve becomes the
        // unanswered close that the sender reads as a refusal.
        close(connection);
    }
}

void InstanceListener::Serve(int connection) {
    if (!PeerIsThisUser(connection)) return;
    // Shared by header, body and answer, so a sender trickling bytes cannot hold up the following
    // ones for longer than this.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
    std::string message(kHeaderSize, '\0');
    if (ReadExactly(connection, message.data(), kHeaderSize, deadline, wake_[0]) != Io::kDone) return;
    if (message.compare(0, kTagSize, kHandOffTag) != 0) return;
    const uint32_t rest = GetU32(message, kTagSize);
    // Checked before the resize, so a claimed length can't force a large allocation: at most
    // 262144 - 8 = 262136 bytes are accepted.
    if (rest > kMaxHandOffBytes - kHeaderSize) return;
    message.resize(kHeaderSize + rest);
    if (ReadExactly(connection, message.data() + kHeaderSize, rest, deadline, wake_[0]) != Io::kDone) return;
    // Tag and total length already hold here; what this adds are the checks on each argument's
    // length and on NUL bytes.
    std::optional<std::vector<std::string>> args = DecodeHandOff(message);
    if (!args) return;
    // Answered first: a sender that gave up meanwhile (its socket is closed)
    // makes the answer fail, and its arguments are then not acted on.
    if (WriteAll(connection, kHandOffTag, kTagSize, deadline, wake_[0]) != Io::kDone) return;
    // Runs before the next accept, so a slow receiver delays the answer to later senders.
    if (receiver_) receiver_(std::move(*args));
}

}  // namespace qv::platform
