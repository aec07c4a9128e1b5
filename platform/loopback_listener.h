// platform/loopback_listener.h - LoopbackListener: the sign-in's redirect
// listener on the loopback addresses, and LoopbackConnection, one browser
// request on it.
//
// POSIX sockets: 127.0.0.1 on a port the system picks, and [::1] on the same
// port (IPV6_V6ONLY) when IPv6 is there; without it IPv4 alone serves. Every
// socket is close-on-exec, so a browser started meanwhile never inherits the
// port. Replies are sent with MSG_NOSIGNAL, and opening a listener ignores
// SIGPIPE once for the process. Nothing here is thread-safe: one listener
// and its connections belong to one thread.
#pragma once

#include <cstddef>
#include <string>

namespace qv::platform {

class LoopbackConnection {
public:
    LoopbackConnection() = default;
    explicit LoopbackConnection(int fd) : fd_(fd) {}
    ~LoopbackConnection() { Close(); }
    LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    // Reads in pieces of up to 4096 bytes until the text holds a blank line
    // (CR LF CR LF), the peer closes, a read fails or waits longer than
    // readTimeoutMs, or more than limit bytes have arrived. Returns what came.
    std::string ReadRequestHead(int readTimeoutMs, std::size_t limit);

    // One send of the whole text (MSG_NOSIGNAL); the result is not reported.
    void Send(const std::string& bytes);

    // Shuts the connection down both ways and closes it.
    void Close();

private:
    int fd_ = -1;
};

class LoopbackListener {
public:
    LoopbackListener() = default;
    ~LoopbackListener() { Close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Listens on 127.0.0.1, port 0, with this backlog, then tries [::1] on
    // the same port. False when the IPv4 socket cannot be opened, bound or
    // put to listening (then nothing is open).
    bool Open(int backlog);
    int Port() const { return port_; }
    bool HasIpv6() const { return v6_ >= 0; }

    // Waits up to timeoutMs for a connection on either socket and accepts one
    // (IPv4 first when both are ready). A closed connection when none came or
    // the accept failed.
    LoopbackConnection Accept(int timeoutMs);

    void Close();

private:
    int v4_ = -1;
    int v6_ = -1;
    int port_ = 0;
};

}  // namespace qv::platform
