// tests/support/test_server.cpp - TestServer: spawns test_server.py and
// reads the ports it chose.
#include "support/test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/http_test_hook.h"

extern char** environ;

namespace qv::test {
namespace {

std::string ScriptPath() {
    return (std::filesystem::path(QV_TEST_SUPPORT_DIR) / "test_server.py").string();
}

// The first line the child writes, within the time limit.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

}  // namespace

TestServer::TestServer() {
    // The tests speak to loopback only: a proxy from the environment must not
    // be asked.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("test server: pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = ScriptPath();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        close(stdinFd_);
        throw std::runtime_error("test server: cannot start python3");
    }
    const std::string line = ReadLine(out[0], std::chrono::seconds(20));
    close(out[0]);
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
