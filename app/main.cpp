// app/main.cpp - the program's entry: the display, the environment check, the
// single instance, AppController::Init, the main window and its loop, in that
// order. The process ends when the main window's loop ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/bridge.h"
#include "app/command_line.h"
#include "app/environment_check.h"
#include "app/granted_paths.h"
#include "app/main_window.h"
#include "app/publishing.h"
#include "app/rpc_handlers.h"
#include "app/single_instance.h"
#include "app/theme.h"
#include "app/web_environment.h"
#include "app/widget_window.h"
#include "calendar/reminder_engine.h"
#include "foundation/backup.h"
#include "foundation/db.h"
#include "platform/desktop.h"
#include "sync/sync_scheduler.h"

namespace {

using nlohmann::json;

// The main window as the controller sees it, which also tells the single
// instance when the main page is ready: hand-offs kept until then go to the
// command line after the first start's own arguments.
class MainWindowWithHandOff final : public qv::MainWindow {
public:
    MainWindowWithHandOff(qv::MainDlg& dlg, std::function<void()> onPageReady)
        : dlg_(dlg), onPageReady_(std::move(onPageReady)) {}

    qv::WindowId Id() const override { return dlg_.Id(); }
    void CreateWebView(std::function<void()> onPageLoaded) override {
        // The page's own callback runs first, so the first start's arguments are handled before
        // any hand-off. It may be empty; onPageReady_ is called unchecked and must be set. The
        // closure keeps this, so the wrapper has to outlive the view.
        dlg_.CreateWebView([this, onPageLoaded = std::move(onPageLoaded)] {
            if (onPageLoaded) onPageLoaded();
            onPageReady_();
        });
    }
    void AllowShow() override { dlg_.AllowShow(); }
    void FocusView() override { dlg_.FocusView(); }
    void ExitApp() override { dlg_.ExitApp(); }
    void ShowTrayBalloon(const std::string& title, const std::string& text) override {
        dlg_.ShowTrayBalloon(title, text);
    }
    // Gives out the wrapped window itself, so a CreateWebView called on the result would skip the
    // hand-off step.
    qv::MainWindow& Inner() override { return dlg_; }

private:
    qv::MainDlg& dlg_;
    std::function<void()> onPageReady_;
};

std::string CurrentFolder() {
    std::error_code error;
    // The error_code form does not throw. An unreadable current folder, for example one deleted
    // meanwhile, gives an empty text.
    const std::filesystem::path path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

}  // namespace

int main(int argc, char** argv) {
    // GTK 3 cannot place windows on Wayland; X11 (Xwayland) first unless the
    // user chose. Only this process: programs it starts keep the default.
    const char* backend = std::getenv("GDK_BACKEND");
    // Has to come before gtk_init_check, which opens the display. An empty GDK_BACKEND counts as
    // no choice.
    if (!backend || !*backend) gdk_set_allowed_backends("x11,*");
    // Takes the options GTK knows out of argc and argv, so the arguments read below are what is
    // left. Unlike gtk_init, it returns false without a display, which leaves room for the
    // message.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s\n", qv::NoDisplayText(qv::KoreanStartupTexts()).c_str());
        return 1;
    }
    if (!qv::CheckStartupEnvironment()) return 1;

    // Done before the instance check, so a second process hands over paths worked out from its own
    // current folder, not from that of the running one.
    const std::vector<std::string> args =
        qv::AbsoluteIcsPaths(std::vector<std::string>(argv + 1, argv + argc), CurrentFolder());
    qv::SingleInstance& instance = qv::SingleInstance::Instance();
    // A second process stops here, before the database, the web environment or a window is
    // touched. Its exit code is 0 only when the running instance took the arguments.
    if (instance.Begin(args) == qv::SingleInstance::Role::kSecond)
        return instance.HandOff() == qv::platform::HandOffResult::kDelivered ? 0 : 1;

    qv::Db& db = qv::Db::Instance();
    qv::Bridge& bridge = qv::Bridge::Instance();
    qv::platform::Desktop& desktop = qv::platform::Desktop::Instance();
    qv::AppController& controller = qv::AppController::Instance();
    // Declared empty this early because the theme's closures below hold it by reference. They test
    // it, since it stays null through controller.Init and until the window is made.
    std::unique_ptr<qv::MainDlg> dlg;

    qv::WebEnvironmentOptions options;
    for (const std::string& arg : args)
        if (arg == "--automation") {  // added by WebKitWebDriver
            options.automation = true;
            // Without compositing, WebKit's screenshot waits for a repaint
            // that an unchanged page never does.
            options.hardwareAcceleration = true;
        }
    qv::WebKitEnvironment web(options);
    qv::ThemeTargets targets;
    targets.mainHost = [&dlg]() -> qv::WebViewHost* { return dlg ? &dlg->host() : nullptr; };
    targets.onMainWindowTheme = [&dlg](bool dark) {
        if (dlg) dlg->SetDark(dark);
    };
    targets.widgetHosts = [&controller] { return qv::WidgetHosts(controller); };
    targets.popupHost = [&controller] { return qv::PopupHost(controller); };
    qv::ShellTheme theme(db, bridge, targets);
    qv::AppCommandLine commandLine;
    commandLine.showAndNavigate = [&controller](const json& payload) { controller.ShowMainAndNavigate(payload); };
    commandLine.grantPath = [](const std::string& path) { qv::GrantedPaths::Instance().Grant(path); };

    // The controller gets bare pointers to locals of main, so these objects must stay alive until
    // Shutdown has run.
    qv::ShellParts& shell = controller.Shell();
    shell.web = &web;
    shell.theme = &theme;
    shell.commandLine = &commandLine;
    shell.publisher = &qv::Publishing::Instance();
    qv::WidgetWindowFactory widgetWindows({db, bridge, desktop, [&theme] { return theme.IsDarkTheme(); }});
    shell.windows = &widgetWindows;
    shell.registerMethods = [](qv::Bridge& methods) { qv::RegisterRpcHandlers(methods); };
    try {
        // Runs before the main window exists, which is why a failure is shown with kNoWindow as
        // its parent. The instance is then stopped by hand, as the normal end of main is not
        // reached.
        controller.Init(args);
    } catch (const std::exception& failure) {
        desktop.ShowMessage(qv::kNoWindow, qv::platform::MessageKind::kError, "Quorvanta",
                            qv::InitFailureText(failure));
        instance.Stop();
        return 1;
    }

    // quitLoop and now stay empty here: MainDlg then uses gtk_main_quit and the system clock.
    qv::MainWindowHooks hooks;
    hooks.shutdown = [&controller] { controller.Shutdown(); };
    hooks.showAndNavigate = [&controller](const json& payload) { controller.ShowMainAndNavigate(payload); };
    hooks.addWidget = [&controller](const std::string& kind) { controller.AddWidget(kind); };
    hooks.showAllWidgets = [&controller] { controller.ShowAllWidgets(); };
    hooks.syncAll = [](int delaySeconds) { qv::SyncScheduler::Instance().Request("", delaySeconds, true); };
    hooks.wakeReminders = [] { qv::ReminderEngine::Instance().Wake(); };
    hooks.runAutoBackup = [] { qv::RunAutoBackupIfDue(); };
    hooks.applyTheme = [&theme] { theme.ApplyTheme(); };
    hooks.isDark = [&theme] { return theme.IsDarkTheme(); };
    dlg = std::make_unique<qv::MainDlg>(db, bridge, desktop, hooks, controller.StartHidden());
    // Runs once the main page has loaded. Deliver gets the handler for arguments from other
    // processes, and they go through the same command line object as this start's own.
    MainWindowWithHandOff mainWindow(*dlg, [&instance, &commandLine] {
        instance.Deliver([&commandLine](const std::vector<std::string>& handed) {
            commandLine.HandleCommandLine(handed, true);
        });
    });
    if (!controller.StartHidden()) dlg->Show();
    controller.OnMainWindowCreated(&mainWindow);

    // Returns after MainDlg::ExitApp has called the quitLoop hook.
    gtk_main();
    controller.Shutdown();  // nothing when the exit already ran it
    instance.Stop();
    // Destroyed by hand while the wrapper, theme and web environment still exist. Left to scope
    // end it would go after them, being declared earlier, although its hooks and its view's
    // callbacks refer to them.
    dlg.reset();
    return 0;
}
