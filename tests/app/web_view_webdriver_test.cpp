// tests/app/web_view_webdriver_test.cpp - WebKitWebDriver drives the program's
// own main view (tools/web_view_shell, started with its automation flag) and
// reads values from the page. Skips without a display or the driver.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "sync/http_client.h"

// Starts a WebDriver server on a free loopback port, has it launch the view shell, and reads
// values from the page over HTTP. Driver owns the server process: it is spawned on construction,
// polled until it answers, sent JSON requests, and ended on destruction. The order is fixed, since
// the session id from the first POST is part of each later path. A missing display or driver skips
// the test, while a failed start fails it.
extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

// The address is zeroed, so the port asked for is 0 and the system picks a free one; getsockname
// then reads it back in network byte order. The socket is closed before returning so that the
// driver can bind the same port.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The driver as a child process, ended by its pid.
class Driver {
public:
    // argv points into portArg, which must therefore live until posix_spawn returns. A pid of -1
    // records a failed start for Started and the destructor.
    explicit Driver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {
        const std::string portArg = "--port=" + std::to_string(port);
        char* argv[] = {const_cast<char*>(kDriver), const_cast<char*>(portArg.c_str()), nullptr};
        if (posix_spawn(&pid_, kDriver, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Driver() {
        // This guard matters: kill with a pid of -1 would signal every process the user may
        // signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie is left and the driver is gone when the destructor
        // returns.
        waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return pid_ > 0; }

    json Call(const std::string& method, const std::string& path, const json& body = nullptr) {
        HttpRequest request;
        request.method = method;
        request.url = base_ + path;
        request.timeoutMs = 60000;
        if (!body.is_null()) {
            request.body = body.dump();
            request.headers = {{"Content-Type", "application/json"}};
        }
        const HttpResponse response = HttpPerform(request);
        // Parsing without exceptions turns an empty or broken reply into a discarded value, which
        // becomes an object with only "transport". WaitReady relies on this: until the driver
        // listens, the reply simply has no "value".
        json reply = json::parse(response.body, nullptr, false);
        return reply.is_discarded() ? json{{"transport", response.error}} : reply;
    }

    bool WaitReady() {
        // 200 tries with 25 ms between them give about five seconds, plus the time the calls take.
        for (int i = 0; i < 200; ++i) {
            if (Call("GET", "/status").contains("value")) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

private:
    std::string base_;
    pid_t pid_ = -1;
};

TEST(WebViewWebDriver, DrivesTheMainViewUnderTheAutomationFlag) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    if (access(kDriver, X_OK) != 0) GTEST_SKIP() << "WebKitWebDriver is not installed";
    // Declared before the driver, so it is destroyed after it: the directory outlives the driver
    // process.
    test::TempDir data;
    Driver driver(FreeLoopbackPort());
    ASSERT_TRUE(driver.Started());
    ASSERT_TRUE(driver.WaitReady());

    const json session = driver.Call(
        "POST", "/session",
        {{"capabilities",
          {{"alwaysMatch",
            {{"webkitgtk:browserOptions",
              {{"binary", QV_VIEW_SHELL}, {"args", {"--automation", "--data", data.path()}}}}}}}}});
    ASSERT_TRUE(session["value"].contains("sessionId")) << session.dump();
    EXPECT_EQ(session["value"]["capabilities"]["browserName"], "Quorvanta");
    const std::string id = session["value"]["sessionId"];
    const std::string at = "/session/" + id;

    const json url = driver.Call("GET", at + "/url");
    EXPECT_TRUE(url["value"].get<std::string>().starts_with("qvapp://app/index.html?lang=")) << url.dump();
    EXPECT_TRUE(url["value"].get<std::string>().ends_with("#/main")) << url.dump();

    const json script = driver.Call(
        "POST", at + "/execute/sync",
        {{"script", "return [document.getElementById('status').textContent, typeof window.chrome.webview.postMessage];"},
         {"args", json::array()}});
    EXPECT_EQ(script["value"], json({"ready", "function"})) << script.dump();

    const json element = driver.Call("POST", at + "/element", {{"using", "css selector"}, {"value", "#title"}});
    ASSERT_TRUE(element["value"].is_object()) << element.dump();
    // An element reference is an object with one member under a fixed key from the WebDriver
    // standard. Taking the first member's value avoids spelling that key, and the check above
    // ensures there is an object to read.
    const std::string ref = element["value"].begin().value();
    const json text = driver.Call("GET", at + "/element/" + ref + "/text");
    EXPECT_EQ(text["value"], "Quorvanta test page");

    // Ending the session lets the driver close the program it launched before the destructor stops
    // the driver itself.
    driver.Call("DELETE", at);
}

}  // namespace
}  // namespace qv
