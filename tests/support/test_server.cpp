// tests/support/test_server.cpp - TestServer: spawns test_server.py and
// reads the ports it chose.
#include "support/test_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/http_test_hook.h"

namespace qv::test {
namespace {

std::string ScriptPath() {
    return (std::filesystem::path(QV_TEST_SUPPORT_DIR) / "test_server.py").string();
}

}  // namespace

TestServer::TestServer() {
    // The tests speak to loopback only: a proxy from the environment must not
    // be asked.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);

    const PipedChild child = StartWithPipes({"python3", ScriptPath()}, "test server");
    pid_ = child.pid;
    stdinFd_ = child.inFd;
    std::string buffered;
    const std::string line = ReadLine(child.outFd, buffered, std::chrono::seconds(20));
    close(child.outFd);
    const nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object()) {
        Stop();
        throw std::runtime_error("test server did not start: '" + line + "'");
    }
    httpPort_ = ready.at("http").get<int>();
    altPort_ = ready.at("alt").get<int>();
    httpsPort_ = ready.at("https").get<int>();
    caFile_ = ready.at("ca").get<std::string>();
    PointHttpClientAt(*this);
}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
    if (stdinFd_ >= 0) close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ <= 0) return;
    WaitOrKill(pid_);
    pid_ = -1;
}

std::string TestServer::HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}
std::string TestServer::AltUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(altPort_) + path;
}
std::string TestServer::HttpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

int UnusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    close(fd);  // nothing listened on it: a connection is refused
    return ntohs(addr.sin_port);
}

}  // namespace qv::test
