// app/main_window.h - MainDlg: the program's main window. An undecorated
// GtkWindow whose whole inside is the main page's view (the page draws its
// own caption), resizable from a thin border, remembered between runs, with
// the tray icon and its menu. Closing it normally hides it to the tray.
//
// It implements the controller's MainWindow (app/shell_interfaces.h); what it
// asks of the rest of the program comes in through MainWindowHooks, so it runs
// without the controller. The GTK main loop is the program's message loop.
//
// Threads: user-interface thread only.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/main_window_placement.h"
#include "app/shell_interfaces.h"
#include "app/web_view_host.h"
#include "platform/desktop.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GDBusConnection GDBusConnection;

namespace qv {

class Bridge;
class Db;

// Tray commands (the menu's ids).
enum TrayCommand : int {
    kTrayOpen = 32771,
    kTrayNewEvent = 32772,
    kTraySyncNow = 32773,
    kTrayExit = 32774,
    kTrayWidgetMiniMonth = 32780,
    kTrayWidgetMiniAgenda = 32781,
    kTrayWidgetMiniApp = 32782,
    kTrayWidgetMonth = 32783,
    kTrayWidgetWeek = 32784,
    kTrayWidgetsFront = 32785,
    kTraySettings = 32786,
};

// Balloon texts are cut to these many UTF-16 units.
inline constexpr std::size_t kBalloonTitleUnits = 63;
inline constexpr std::size_t kBalloonTextUnits = 255;

// What the window asks of the rest of the program; each may be empty.
struct MainWindowHooks {
    std::function<void()> shutdown;                                  // AppController::Shutdown
    std::function<void(const nlohmann::json& payload)> showAndNavigate;  // AppController::ShowMainAndNavigate
    std::function<void(const std::string& kind)> addWidget;
    std::function<void()> showAllWidgets;
    std::function<void(int delaySeconds)> syncAll;  // forced sync of every account
    std::function<void()> wakeReminders;
    std::function<void()> runAutoBackup;
    std::function<void()> applyTheme;               // after the desktop's colours changed
    std::function<bool()> isDark;                   // the theme decision
    std::function<void()> quitLoop;                 // default: gtk_main_quit
    std::function<std::time_t()> now;               // default: the system clock
};

class MainDlg final : public MainWindow {
public:
    // Creates the window (not shown), restores its geometry, adds the tray
    // icon and starts the 20-second timer and the sleep watch. startHidden:
    // nothing shows it until AllowShow.
    MainDlg(Db& db, Bridge& bridge, platform::Desktop& desktop, MainWindowHooks hooks, bool startHidden);
    // The ordered destroy: timer, sleep and theme watches, tray icon, bridge
    // attachment, view, queued messages and closures, the window.
    ~MainDlg() override;
    MainDlg(const MainDlg&) = delete;
    MainDlg& operator=(const MainDlg&) = delete;

    // MainWindow
    WindowId Id() const override { return id_; }
    void CreateWebView(std::function<void()> onPageLoaded) override;
    void AllowShow() override { mayShow_ = true; }
    void FocusView() override;
    void ExitApp() override;
    void ShowTrayBalloon(const std::string& title, const std::string& text) override;

    // Shown and raised (and allowed to show from now on).
    void Show();
    // What the close button and "window.close" do: to the tray when
    // "closeToTray" (a boolean; anything else counts as true), else ExitApp.
    void Close();
    // Saves the geometry, hides, lowers the view's memory target; the first
    // time ever (setting "trayHintShown"), a balloon says the program still runs.
    void HideToTray();
    void SaveWindowState();
    void RestoreWindowState();

    // The page's caption drag and border drag, at the pointer.
    void BeginMove();
    void BeginResize(WindowPart edge);

    // The timer's work: on a new local day, "day.changed" {"date"}, the
    // reminder engine woken and the daily backup check.
    void CheckDayChange();
    // Back from sleep: a forced sync in 10 s, the reminder engine woken,
    // "day.changed" {}.
    void OnResume();
    void OnTrayCommand(int id);
    void OnTrayActivate();  // the icon itself: hide when shown and active, else show

    // The window's ground colour (ApplyTheme's part for the main window).
    void SetDark(bool dark);

    GtkWindow* window() const;
    WebViewHost& host() { return host_; }
    bool Visible() const;
    bool TrayShown() const { return trayAdded_; }

private:
    struct Signals;
    void AddTrayIcon();
    void UpdateBorder();
    void Emit(const std::string& event, const nlohmann::json& data);
    std::time_t Now() const;

    Db& db_;
    Bridge& bridge_;
    platform::Desktop& desktop_;
    MainWindowHooks hooks_;

    GtkWidget* window_ = nullptr;
    WindowId id_ = kNoWindow;
    WebViewHost host_;
    bool mayShow_ = true;
    bool exiting_ = false;
    bool trayAdded_ = false;
    bool maximized_ = false;
    platform::Rect normal_{100, 100, 1100, 760};  // the last restored rectangle seen
    int lastDay_ = 0;                               // day of the month at the last check
    unsigned timer_ = 0;
    void* cssProvider_ = nullptr;  // GtkCssProvider of the ground colour
    GDBusConnection* systemBus_ = nullptr;
    unsigned sleepWatch_ = 0;
};

// The tray menu: texts through qv::Tr with their English fallbacks.
std::vector<platform::TrayMenuItem> MainTrayMenu();

}  // namespace qv
