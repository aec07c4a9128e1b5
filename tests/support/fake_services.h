// tests/support/fake_services.h - FakeServices: the fake services server
// (tests/support/fake_services/, Python) run as a child process for the life
// of one object.
//
// Starting it points the HTTP client's test hook at it: every API and sign-in
// base on its https port, its throw-away authority the one trusted, and every
// request of the binary kept on loopback. Commands go over the child's
// standard input, one JSON line each (fake_services/core.py lists them). The
// child is ended by its pid: its input is closed (it exits on end of input),
// and after 5 s it is killed.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::test {

class FakeServices {
public:
    FakeServices();  // throws std::runtime_error when the server does not come up
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // Sends one command and returns its answer. Safe from any thread (one
    // command at a time). Throws std::runtime_error when the server answers
    // "ok": false (with its error) or does not answer within 60 s.
    nlohmann::json Call(const nlohmann::json& command);

    // Conveniences over Call.
    void Reset() { Call({{"cmd", "reset"}}); }
    void Seed(const std::string& service, const nlohmann::json& data) {
        Call({{"cmd", "seed"}, {"service", service}, {"data", data}});
    }
    nlohmann::json Requests(bool clear = false);  // the request log, oldest first
    nlohmann::json State(const std::string& service);

    std::string BaseUrl() const;      // "https://127.0.0.1:Q"
    std::string HttpBaseUrl() const;  // "http://127.0.0.1:P"
    int HttpsPort() const { return httpsPort_; }
    int HttpPort() const { return httpPort_; }
    const std::string& CaFile() const { return caFile_; }  // removed when the server ends
    pid_t Pid() const { return pid_; }

private:
    std::string ReadLine(int timeoutMs);
    void Stop();

    std::mutex mutex_;
    pid_t pid_ = -1;
    int inFd_ = -1;   // the child's standard input
    int outFd_ = -1;  // the child's standard output
    std::string buffered_;
    int httpPort_ = 0, httpsPort_ = 0;
    std::string caFile_;
};

}  // namespace qv::test
