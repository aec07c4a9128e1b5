// tests/support/fake_services.cpp - FakeServices: spawns the fake services
// server and speaks its control protocol over pipes.
#include "support/fake_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/http_test_hook.h"

extern char** environ;

namespace qv::test {
namespace {

std::string MainScript() {
    return (std::filesystem::path(QV_TEST_SUPPORT_DIR) / "fake_services" / "__main__.py").string();
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FakeServices::FakeServices() {
    // The tests speak to loopback only: a proxy from the environment must not
    // be asked.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    // Writing to a server that died must fail, not end the test binary.
    signal(SIGPIPE, SIG_IGN);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("fake services: pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("fake services: pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = MainScript();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-B"),
                    const_cast<char*>(script.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        Stop();
        throw std::runtime_error("fake services: cannot start python3");
    }
    const std::string line = ReadLine(20000);
    const nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object() || !ready.contains("https")) {
        Stop();
        throw std::runtime_error("fake services did not start: '" + line + "'");
    }
    httpPort_ = ready.at("http").get<int>();
    httpsPort_ = ready.at("https").get<int>();
    caFile_ = ready.at("ca").get<std::string>();
    PointHttpClientAt(*this);
}

FakeServices::~FakeServices() { Stop(); }

std::string FakeServices::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{outFd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[4096];
        const ssize_t n = read(outFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

nlohmann::json FakeServices::Call(const nlohmann::json& command) {
    std::lock_guard lock(mutex_);
    if (inFd_ < 0 || !WriteAll(inFd_, command.dump() + "\n"))
        throw std::runtime_error("fake services: the server is gone");
    const std::string line = ReadLine(60000);
    nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    if (!answer.is_object())
        throw std::runtime_error("fake services: no answer to " + command.value("cmd", "?"));
    if (!answer.value("ok", false))
        throw std::runtime_error("fake services: " + command.value("cmd", "?") + ": " +
                                 answer.value("error", "failed"));
    return answer;
}

nlohmann::json FakeServices::Requests(bool clear) {
    return Call({{"cmd", "requests"}, {"clear", clear}}).at("requests");
}

nlohmann::json FakeServices::State(const std::string& service) {
    return Call({{"cmd", "state"}, {"service", service}}).at("state");
}

std::string FakeServices::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_);
}

std::string FakeServices::HttpBaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(httpPort_);
}

void FakeServices::Stop() {
    if (inFd_ >= 0) close(inFd_);
    inFd_ = -1;
    if (pid_ > 0) {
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
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
}

}  // namespace qv::test
