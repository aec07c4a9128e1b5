// tests/app/instance_peer.cpp - a small program that starts the way the
// program does (display, single instance, the controller's Init, the main
// window and its page, the main loop), with a main window whose page only
// writes down what it is sent. The single-instance tests run two or more of
// these at once.
//
//   instance_peer [args...]
//     stdout, one line each: "first" (holds the lock and listens), "ready"
//     (the main page has loaded), "show" (the main window was brought to the
//     front), "navigate <payload JSON>" (an "app.navigate" reached the page).
//     QV_PEER_HOLD=<file>: waits for that file to exist before Init, as a
//     slow start-up would.
//     Exit: 0 after SIGTERM, 10 + the hand-off result of a second start
//     (10 delivered, 11 no instance, 12 refused, 13 timed out), 2 when Init
//     failed, 77 without a display.
//   instance_peer --foreign-send <uid> <socket> [args...]
//     Becomes that user (keeping the right to reach root's folders), then
//     sends args to the socket once as a plain client (no check of its own
//     on the listener); exits 10 delivered, 12 refused, 13 no answer.
#include <gtk/gtk.h>
#include <linux/securebits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_controller.h"
#include "app/bridge.h"
#include "app/command_line.h"
#include "app/page_host.h"
#include "app/post_to_ui.h"
#include "app/single_instance.h"
#include "platform/desktop_gtk.h"
#include "platform/instance_socket.h"
#include "platform/window_registry.h"

namespace {

using nlohmann::json;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class PrintingPage final : public qv::PageHost {
public:
    bool HasView() const override { return true; }
    bool IsPageLoaded() const override { return loaded; }
    std::vector<std::string>& PendingMessages() override { return pending_; }
    void PostJsonToPage(const std::string& text) override {
        const json message = json::parse(text);
        if (message.value("event", "") == "app.navigate") Say("navigate " + message["data"].dump());
    }
    void Load() {
        loaded = true;
        for (const std::string& text : pending_) PostJsonToPage(text);
        pending_.clear();
    }
    bool loaded = false;

private:
    std::vector<std::string> pending_;
};

// The environment is there at once; its completion follows in a later turn.
class ReadyEnvironment final : public qv::WebEnvironment {
public:
    bool RuntimeAvailable() override { return true; }
    bool Create(const std::string&, std::function<void(bool, const std::string&)> done, std::string&) override {
        qv::PostToUi([done] { done(true, ""); });
        return true;
    }
};

class PeerWindow final : public qv::MainWindow {
public:
    PeerWindow(qv::AppController& controller, qv::SingleInstance& instance, qv::CommandLine& commandLine)
        : controller_(controller), instance_(instance), commandLine_(commandLine) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        id_ = qv::platform::RegisterWindow(
            [](qv::WindowId window, std::string text) { qv::Bridge::Instance().Deliver(window, std::move(text)); });
        qv::platform::AttachGtkWindow(id_, GTK_WINDOW(window_));
    }

    qv::WindowId Id() const override { return id_; }
    void CreateWebView(std::function<void()> onPageLoaded) override {
        qv::Bridge::Instance().AttachWindow(id_, &page_, "main", "");
        // What the program's main window does once its page has loaded.
        qv::PostToUi([this, onPageLoaded] {
            page_.Load();
            onPageLoaded();
            Say("ready");
            instance_.Deliver([this](const std::vector<std::string>& args) {
                commandLine_.HandleCommandLine(args, true);
            });
        });
    }
    void AllowShow() override {}
    void FocusView() override { Say("show"); }
    void ExitApp() override {
        controller_.Shutdown();
        gtk_main_quit();
    }
    void ShowTrayBalloon(const std::string&, const std::string&) override {}

private:
    qv::AppController& controller_;
    qv::SingleInstance& instance_;
    qv::CommandLine& commandLine_;
    GtkWidget* window_ = nullptr;
    qv::WindowId id_ = qv::kNoWindow;
    PrintingPage page_;
};

int ForeignSend(int argc, char** argv) {
    if (argc < 4) return 1;
    const uid_t uid = static_cast<uid_t>(std::atoi(argv[2]));
    // Root's folder stays reachable after the change of user, so that only
    // the listener's own check stands between this peer and the instance.
    if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP, 0, 0, 0) != 0) return 3;
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) return 3;
    // A plain socket: SendHandOff would refuse root's listener by itself.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[3], sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
    const std::string message = *qv::platform::EncodeHandOff(std::vector<std::string>(argv + 4, argv + argc));
    send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    timeval wait{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char answer[4] = {};
    const ssize_t n = recv(fd, answer, sizeof answer, MSG_WAITALL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 10 + static_cast<int>(qv::platform::HandOffResult::kTimedOut);
    const bool taken = n == 4 && std::memcmp(answer, qv::platform::kHandOffTag, 4) == 0;
    return 10 + static_cast<int>(taken ? qv::platform::HandOffResult::kDelivered
                                       : qv::platform::HandOffResult::kRefused);
}

}  // namespace

int main(int argc, char** argv) {
    // Started by a test: never outlive it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && std::string(argv[1]) == "--foreign-send") return ForeignSend(argc, argv);
    if (!gtk_init_check(&argc, &argv)) return 77;

    const std::vector<std::string> args =
        qv::AbsoluteIcsPaths(std::vector<std::string>(argv + 1, argv + argc), std::filesystem::current_path());
    qv::SingleInstance& instance = qv::SingleInstance::Instance();
    switch (instance.Begin(args)) {
        case qv::SingleInstance::Role::kSecond: return 10 + static_cast<int>(instance.HandOff());
        case qv::SingleInstance::Role::kAlone: Say("alone"); break;
        case qv::SingleInstance::Role::kFirst: Say("first"); break;
    }
    if (const char* hold = std::getenv("QV_PEER_HOLD"))
        while (!std::filesystem::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    qv::AppController& controller = qv::AppController::Instance();
    qv::AppCommandLine commandLine;
    commandLine.showAndNavigate = [&controller](const json& payload) { controller.ShowMainAndNavigate(payload); };
    ReadyEnvironment web;
    controller.Shell().web = &web;
    controller.Shell().commandLine = &commandLine;
    try {
        controller.Init(args);
    } catch (const std::exception& failure) {
        Say("init-failed " + qv::InitFailureText(failure));
        return 2;
    }
    PeerWindow window(controller, instance, commandLine);
    controller.OnMainWindowCreated(&window);
    gtk_main();
    instance.Stop();
    return 0;
}
