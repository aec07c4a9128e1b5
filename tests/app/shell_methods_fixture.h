// tests/app/shell_methods_fixture.h - what the widget, reminder and method
// tests share: the services over the process-wide database opened on a file
// in a temporary home (the methods of other areas use that one),
// the bridge with the whole method table, the controller, the recording
// desktop, a stand-in main window, pages that record what the bridge sends,
// and Call, which sends one request from a window and waits for its reply.
//
// The windows come from Windows: recording stand-ins by default, the real
// GTK widget windows when a test asks (those need a display).
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_controller.h"
#include "app/app_methods.h"
#include "app/bridge.h"
#include "app/event_methods.h"
#include "app/post_to_ui.h"
#include "app/rpc_handlers.h"
#include "app/widget_window.h"
#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "foundation/db.h"
#include "platform/ui_queue.h"
#include "platform/window_registry.h"
#include "support/recording_desktop.h"
#include "support/recording_page.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"
#include "sync/network_monitor.h"
#include "sync/sync_scheduler_fixture.h"

namespace qv::test {

using nlohmann::json;

// A window the bridge knows, with a page that keeps what it receives.
class PageWindow {
public:
    PageWindow(Bridge& bridge, const std::string& kind, const std::string& widgetId) : bridge_(bridge) {
        id_ = platform::RegisterWindow([&bridge](WindowId w, std::string text) { bridge.Deliver(w, std::move(text)); });
        if (!kind.empty()) bridge.AttachWindow(id_, &page, kind, widgetId);
    }
    ~PageWindow() {
        bridge_.DetachWindow(id_);
        bridge_.DropPendingPosts(id_);
        platform::DropPendingTasks(id_);
        platform::UnregisterWindow(id_);
    }
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    WindowId Id() const { return id_; }
    // The reply with that id, or null.
    json ReplyTo(int id) const {
        for (const json& m : page.received)
            if (m.contains("id") && m["id"] == id) return m;
        return nullptr;
    }

    RecordingPage page;

private:
    Bridge& bridge_;
    WindowId id_ = kNoWindow;
};

class StandInMainWindow final : public MainWindow {
public:
    explicit StandInMainWindow(Bridge& bridge) : window(bridge, "main", "") {}
    WindowId Id() const override { return window.Id(); }
    void CreateWebView(std::function<void()>) override {}
    void AllowShow() override {}
    void FocusView() override { log.push_back("focusView"); }
    void ExitApp() override { log.push_back("exitApp"); }
    void ShowTrayBalloon(const std::string& title, const std::string& text) override {
        log.push_back("balloon " + title + " | " + text);
    }

    PageWindow window;
    std::vector<std::string> log;
};

// A widget window or pop-up that shows nothing; its page records.
class StandInWidgetWindow final : public WidgetWindow {
public:
    StandInWidgetWindow(Bridge& bridge, Widget record, std::string role, std::vector<std::string>& log)
        : window(bridge, role, record.id), record_(std::move(record)), role_(std::move(role)), log_(log) {}
    // Says which replies the page had received when the window went.
    ~StandInWidgetWindow() override {
        std::string replies;
        for (const json& m : window.page.received)
            if (m.contains("id")) replies += " " + m["id"].dump();
        log_.push_back("destroy " + role_ + " " + record_.id + (replies.empty() ? "" : " after" + replies));
    }
    WindowId Id() const override { return window.Id(); }
    const Widget& Record() const override { return record_; }
    const std::string& Role() const override { return role_; }
    void ApplySettings(const Widget& record) override {
        record_ = record;
        log_.push_back("apply " + record.id);
    }
    void BringToFront() override { log_.push_back("front " + record_.id); }

    PageWindow window;

private:
    Widget record_;
    std::string role_;
    std::vector<std::string>& log_;
};

class StandInShell final : public WindowFactory, public WebEnvironment {
public:
    explicit StandInShell(Bridge& bridge) : bridge_(bridge) {}
    std::unique_ptr<WidgetWindow> CreateWidgetWindow(const Widget& record, const std::string& role,
                                                     const std::string& route) override {
        log.push_back("open " + role + " " + route);
        if (real) return real->CreateWidgetWindow(record, role, route);
        return std::make_unique<StandInWidgetWindow>(bridge_, record, role, log);
    }
    bool RuntimeAvailable() override { return true; }
    bool Create(const std::string&, std::function<void(bool, const std::string&)>, std::string&) override {
        return true;  // never completes: no views in these tests
    }

    std::vector<std::string> log;
    std::unique_ptr<WidgetWindowFactory> real;  // set: real GTK windows

private:
    Bridge& bridge_;
};

// True when GTK can open windows (a display is there).
inline bool HaveDisplay() {
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

struct ShellProgram {
    static constexpr int64_t kNow = 1'780'000'000;

    ShellProgram()
        : dataHome("XDG_DATA_HOME", home.File("data")),
          configHome("XDG_CONFIG_HOME", home.File("config")),
          events(db),
          reminders(db),
          clock(kNow),
          network(20, 5),
          scheduler(db, network, clock),
          scopedDesktop(desktop),
          controller(AppController::Services{db, events, reminders, scheduler, network, bridge, desktop}),
          app(AppMethodServices{controller, db, events, reminders, bridge, desktop, [] { return kNow; }}),
          eventMethods(events),
          shell(bridge) {
        db.Open(home.File("quorvanta.db"));
        reminders.now = [this] { return reminderNow; };
        controller.Shell().web = &shell;
        controller.Shell().windows = &shell;
        RegisterRpcHandlers(bridge, app, eventMethods);
        bridge.StartWorkers();
        main = std::make_unique<StandInMainWindow>(bridge);
        controller.OnMainWindowCreated(main.get());
    }
    ~ShellProgram() {
        bridge.Stop();
        RunPending();
        controller.ReminderPopup().reset();
        controller.Widgets().clear();
        RunPending();
        SetUiTaskWindow(kNoWindow);
        db.Close();
    }

    // Real GTK widget windows from now on.
    void UseRealWindows() {
        shell.real = std::make_unique<WidgetWindowFactory>(WidgetWindowServices{db, bridge, desktop, {}});
    }

    // One request from window; its whole reply ({"id","result"} or
    // {"id","error"}), or null when none came within the limit.
    json Call(PageWindow& window, const std::string& method, const json& params = json::object(),
              std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const int id = ++lastId;
        json request = {{"id", id}, {"method", method}};
        if (!params.is_discarded()) request["params"] = params;
        bridge.OnMessage(window.Id(), request.dump());
        json reply;
        RunUntil([&] { return !(reply = window.ReplyTo(id)).is_null(); }, limit);
        return reply;
    }
    json CallMain(const std::string& method, const json& params = json::object()) {
        return Call(main->window, method, params);
    }
    // The result of a call that must succeed.
    json Result(PageWindow& window, const std::string& method, const json& params = json::object()) {
        const json reply = Call(window, method, params);
        EXPECT_TRUE(reply.contains("result")) << method << " " << params.dump() << " -> " << reply.dump();
        return reply.value("result", json());
    }
    std::string Error(PageWindow& window, const std::string& method, const json& params = json::object()) {
        const json reply = Call(window, method, params);
        EXPECT_TRUE(reply.contains("error")) << method << " " << params.dump() << " -> " << reply.dump();
        return reply.contains("error") ? reply["error"].value("message", "") : "";
    }

    // The page window of an open stand-in widget or the pop-up.
    PageWindow& WidgetPage(const std::string& id) {
        return static_cast<StandInWidgetWindow&>(*controller.Widgets().at(id)).window;
    }
    PageWindow& PopupPage() { return static_cast<StandInWidgetWindow&>(*controller.ReminderPopup()).window; }

    TempDir home;
    ScopedEnv dataHome;
    ScopedEnv configHome;
    Db& db = Db::Instance();
    EventService events;
    ReminderEngine reminders;
    ManualClock clock;
    NetworkMonitor network;
    SyncScheduler scheduler;
    RecordingDesktop desktop;
    RecordingDesktop::Scoped scopedDesktop;
    Bridge bridge;
    AppController controller;
    AppMethods app;
    EventMethods eventMethods;
    StandInShell shell;
    std::unique_ptr<StandInMainWindow> main;
    int64_t reminderNow = kNow;
    int lastId = 0;
};

}  // namespace qv::test
