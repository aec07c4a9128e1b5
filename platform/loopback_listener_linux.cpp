// platform/loopback_listener_linux.cpp - LoopbackListener over POSIX sockets.
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace qv::platform {
namespace {

// Opens one listening socket for each loopback address and hands accepted connections out as
// owners of a single descriptor. Open binds IPv4 first, because the port the system picks there is
// the one IPv6 must share; Accept then polls whichever sockets are open. A descriptor of -1 means
// closed throughout, so each Close can be called again without effect.
void IgnoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

int ListeningSocket(int family, const sockaddr* addr, socklen_t len, int backlog) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (family == AF_INET6) {
        const int on = 1;
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
            close(fd);
            return -1;
        }
    }
    if (bind(fd, addr, len) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    // Moving an object onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string LoopbackConnection::ReadRequestHead(int readTimeoutMs, std::size_t limit) {
    std::string text;
    if (fd_ < 0) return text;
    timeval tv{};
    // The option wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us. It bounds each
    // recv, not the whole request.
    tv.tv_sec = readTimeoutMs / 1000;
    tv.tv_usec = (readTimeoutMs % 1000) * 1000;
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char piece[4096];
    // The whole text is searched each time, since the blank line may be split between two pieces.
    // The limit is checked before a read, so the result can exceed it by up to one piece: at a
    // limit of 8192, two full pieces still allow a third.
    while (text.size() <= limit && text.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(fd_, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // closed, failed or timed out
        text.append(piece, static_cast<std::size_t>(n));
    }
    return text;
}

void LoopbackConnection::Send(const std::string& bytes) {
    if (fd_ >= 0) (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void LoopbackConnection::Close() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
}

bool LoopbackListener::Open(int backlog) {
    // Reopening starts from nothing, so a failure below leaves both sockets at -1 and the port at
    // 0.
    Close();
    IgnoreSigpipeOnce();
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = 0;
    v4_ = ListeningSocket(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, backlog);
    if (v4_ < 0) return false;
    socklen_t len = sizeof v4;
    // Port 0 was only a request; the number actually bound has to be read back.
    if (getsockname(v4_, reinterpret_cast<sockaddr*>(&v4), &len) != 0) {
        Close();
        return false;
    }
    port_ = ntohs(v4.sin_port);

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(static_cast<uint16_t>(port_));
    // A failure here is not an error: v6_ stays -1, and HasIpv6 and Accept go by that.
    v6_ = ListeningSocket(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, backlog);
    return true;
}

LoopbackConnection LoopbackListener::Accept(int timeoutMs) {
    pollfd fds[2] = {{v4_, POLLIN, 0}, {v6_, POLLIN, 0}};
    const nfds_t count = v6_ >= 0 ? 2 : 1;
    if (v4_ < 0 || poll(fds, count, timeoutMs) <= 0) return {};
    for (nfds_t i = 0; i < count; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        // One connection per call; another that is ready stays queued for the next Accept.
        const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        return fd >= 0 ? LoopbackConnection(fd) : LoopbackConnection();
    }
    return {};
}

void LoopbackListener::Close() {
    if (v4_ >= 0) close(v4_);
    if (v6_ >= 0) close(v6_);
    v4_ = v6_ = -1;
    port_ = 0;
}

}  // namespace qv::platform
