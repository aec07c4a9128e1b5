// tests/support/test_server.h - TestServer: the loopback HTTP test server
// (test_server.py) run as a child process for the life of one object.
//
// Starting a server also points the HTTP client's test hook at it (API bases
// on its https port, its certificate the one trusted authority) and, because
// the hook is then linked, keeps every request of the binary on loopback.
// The child is ended by its pid: its standard input is closed (it exits on
// end of input), and after 5 s it is killed.
#pragma once

#include <sys/types.h>

#include <string>

namespace qv::test {

class TestServer {
public:
    TestServer();  // throws std::runtime_error when the server does not come up
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int HttpPort() const { return httpPort_; }
    int AltPort() const { return altPort_; }    // a second plain port
    int HttpsPort() const { return httpsPort_; }
    const std::string& CaFile() const { return caFile_; }  // removed when the server ends
    pid_t Pid() const { return pid_; }

    // "http://127.0.0.1:PORT" + path, and the same for the other ports.
    std::string HttpUrl(const std::string& path) const;
    std::string AltUrl(const std::string& path) const;
    std::string HttpsUrl(const std::string& path) const;

private:
    void Stop();  // closes the child's input, waits, kills after 5 s

    pid_t pid_ = -1;
    int stdinFd_ = -1;  // our end of the child's standard input
    int httpPort_ = 0, altPort_ = 0, httpsPort_ = 0;
    std::string caFile_;
};

// A loopback port on which nothing listens (bound, then released).
int UnusedLoopbackPort();

}  // namespace qv::test
