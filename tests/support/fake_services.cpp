// tests/support/fake_services.cpp - FakeServices: spawns the fake services
// server and speaks its control protocol over pipes.
#include "support/fake_services.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/child_process.h"
#include "support/http_test_hook.h"

namespace qv::test {
namespace {

std::string MainScript() {
    return (std::filesystem::path(QV_TEST_SUPPORT_DIR) / "fake_services" / "__main__.py").string();
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so writing resumes at the first byte not yet
        // accepted. A reader that has gone gives false, provided SIGPIPE is ignored.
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

    const PipedChild child = StartWithPipes({"python3", "-B", MainScript()}, "fake services");
    pid_ = child.pid;
    inFd_ = child.inFd;
    outFd_ = child.outFd;
    // The server's first line announces its ports and certificate file. A timeout gives an empty
    // line, which fails the check below like any other malformed one.
    const std::string line = ReadLine(20000);
    const nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object() || !ready.contains("https")) {
        // The destructor will not run after a throw from here, so the child and both pipes are
        // released first.
        Stop();
        throw std::runtime_error("fake services did not start: '" + line + "'");
    }
    httpPort_ = ready.at("http").get<int>();
    httpsPort_ = ready.at("https").get<int>();
    caFile_ = ready.at("ca").get<std::string>();
    // Comes last because it is handed this object, whose ports and certificate path must already
    // be set.
    PointHttpClientAt(*this);
}

FakeServices::~FakeServices() { Stop(); }

std::string FakeServices::ReadLine(int timeoutMs) {
    // The qualifier is needed because this member hides the free function of the same name.
    return test::ReadLine(outFd_, buffered_, std::chrono::milliseconds(timeoutMs));
}

nlohmann::json FakeServices::Call(const nlohmann::json& command) {
    // Held from the write to the answer, so that concurrent callers cannot take each other's
    // replies.
    std::lock_guard lock(mutex_);
    // dump() without indentation escapes newlines inside strings, so one command is exactly one
    // line.
    if (inFd_ < 0 || !WriteAll(inFd_, command.dump() + "\n"))
        throw std::runtime_error("fake services: the server is gone");
    const std::string line = ReadLine(60000);
    nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    if (!answer.is_object())
        throw std::runtime_error("fake services: no answer to " + command.value("cmd", "?"));
    // An answer without "ok" counts as a failure.
    if (!answer.value("ok", false))
        throw std::runtime_error("fake services: " + command.value("cmd", "?") + ": " +
                                 answer.value("error", "failed"));
    return answer;
}

nlohmann::json FakeServices::Requests(bool clear) {
    // nlohmann turns a list of pairs that begin with strings into an object, here with the keys
    // cmd and clear.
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
    // Closing its input is the only notice the server gets before the grace period and the kill,
    // so it comes before the wait.
    if (inFd_ >= 0) close(inFd_);
    inFd_ = -1;
    if (pid_ > 0) WaitOrKill(pid_);
    pid_ = -1;
    // Closed after the wait, so that anything the server prints while ending does not meet a
    // broken pipe. The reset values make a second Stop do nothing.
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
}

}  // namespace qv::test
