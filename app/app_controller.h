// app/app_controller.h - AppController: starts the program's services in a
// fixed order, turns what the lower subsystems report through their callback
// slots into bridge events, creates the web environment and the main view,
// and stops everything in a fixed order.
//
// It owns the widget windows, the reminder pop-up and the list of fired
// reminders, and the publish lock. The windows, the web environment, the
// theme, publishing, the command line and the method table are reached
// through the interfaces of app/shell_interfaces.h; everything that touches
// the desktop goes through platform/desktop.h.
//
// Life: constructed -> Init (initialised) -> OnMainWindowCreated (main window
// known) -> OnWebEnvironmentReady (running) -> Shutdown (stopped). When the
// web environment cannot be created the program stays "main window known":
// idle bridge workers, no views, no network, sync or reminder thread.
//
// THREADS: Init, OnMainWindowCreated, OnEnvironmentCreated,
// OnWebEnvironmentReady, ShowMainAndNavigate, OnMainPageReady,
// OnReminderFired, OnDesktopForeground, CreateWidgetWindow and Shutdown run on
// the user-interface thread. OnLocalDataChanged runs on the bridge worker that
// changed an event, inside its write transaction (so it only posts, wakes the
// reminder engine, reads one calendar through the recursive database lock and
// takes the scheduler's plain mutex); OnSyncFinished on the sync thread;
// OnNetworkStatus on the network or sync thread; GetNetworkStatus anywhere.
// Lock order: PublishLock, then the database lock, then any plain mutex.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_interfaces.h"

namespace qv {

class Bridge;
class Db;
class EventService;
class NetworkMonitor;
class PublishWorker;
class ReminderEngine;
class SyncScheduler;

namespace platform {
class Desktop;
}

// The fired-reminder list keeps the newest this many.
inline constexpr std::size_t kMaxFiredReminders = 50;

class AppController {
public:
    // The services the controller wires. Instance() uses the process-wide
    // ones; tests bring their own over a database file of their own.
    struct Services {
        Db& db;
        EventService& events;
        ReminderEngine& reminders;
        SyncScheduler& scheduler;
        NetworkMonitor& network;
        Bridge& bridge;
        platform::Desktop& desktop;
    };

    // Built on first use over the process-wide services; never destroyed.
    static AppController& Instance();

    explicit AppController(Services services);
    ~AppController();  // Shutdown when Init ran and Shutdown did not
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The shell's parts; filled before Init.
    ShellParts& Shell() { return shell_; }

    // The start-up steps, in order: the data folder, the protect hooks, the
    // database "quorvanta.db" in it, the OAuth seeding, the string table from
    // "nativeStrings", the language, the default calendars, the arguments,
    // the four bridge workers, the method table, the wiring of the services'
    // callbacks, and the orderly exit on SIGTERM and SIGINT. args are the
    // arguments after the program's name, each one whole. True; every
    // failure is an exception (see InitFailureText).
    bool Init(const std::vector<std::string>& args);

    // The main window exists: PostToUi's closures go to it, and the web
    // environment is created (or, without a usable runtime, the user is told
    // and the program exits through the main window).
    void OnMainWindowCreated(MainWindow* window);
    // Completion of the environment's creation.
    void OnEnvironmentCreated(bool ok, const std::string& code);
    // The main view, the stored widgets, the showing-desktop watch, then the
    // network, sync and reminder threads, the daily backup check and the
    // theme. Nothing without a main window, or a second time.
    void OnWebEnvironmentReady();

    // The event service's change notice {"calendarId": id}: "events.changed"
    // to every window, the reminder engine woken, and for a calendar of a
    // synchronised account a sync of that account 3 seconds later.
    void OnLocalDataChanged(const nlohmann::json& payload);
    // End of a sync pass: "events.changed" {} and "tasks.changed" {}, then the
    // reminder engine woken.
    void OnSyncFinished();
    // "network.status" to every window; coming online while no pass runs asks
    // for a forced sync of every account now.
    void OnNetworkStatus(bool cameOnline);
    // The monitor's status with "pending" (dirty events and tasks, 0 when the
    // count fails) and "syncing" (a pass is under way).
    nlohmann::json GetNetworkStatus();

    // Shows and activates the main window; a payload that is not null goes to
    // the main page as "app.navigate". Nothing without a main window.
    void ShowMainAndNavigate(const nlohmann::json& payload);
    // The main page has loaded: the first time in the process, each kept
    // argument of the first start goes to the command line, not activating.
    void OnMainPageReady();

    // One fired reminder (posted to the user-interface thread by the reminder
    // engine's callback): kept in the fired list (newest kMaxFiredReminders)
    // and sent to every window as "reminder.fired"; then, by the setting
    // "reminderStyle" ("popup", "toast" or "both"), a balloon from the main
    // window and/or the pop-up opened or refreshed, with a beep.
    void OnReminderFired(const nlohmann::json& payload);
    const std::vector<nlohmann::json>& FiredReminders() const { return firedReminders_; }
    // "*" empties the fired list, any other key removes its payloads; then
    // "reminders.updated" with what is left. When nothing is left the pop-up
    // is forgotten at once and destroyed by a posted step, so that the
    // pop-up's own request that asked for this answers first.
    void DismissReminder(const std::string& key);

    // Widget windows (user-interface thread).
    // A new widget of that kind (unknown kinds: "miniMonth") placed beside the
    // open ones, stored, opened, "widgets.changed"; its id.
    std::string AddWidget(const std::string& kind);
    // Opens the window of a stored widget unless one is open for its id.
    void CreateWidgetWindow(const Widget& record);
    // Closes the widget's window; deleteRow also deletes its row (a failure
    // there leaves with its exception, without "widgets.changed").
    void RemoveWidget(const std::string& id, bool deleteRow);
    // Patches a copy of the widget (the open window's copy when there is one),
    // stores it, and only then applies it to the window; "widgets.changed"
    // {"id"}. An ill-typed patch throws and changes nothing; an id without a
    // row does nothing.
    void UpdateWidget(const std::string& id, const nlohmann::json& patch);
    // Every open widget shown without the focus and put on top.
    void ShowAllWidgets();
    // The desktop came to the front (true) or left it: widgets not marked
    // topmost follow it, when "widgetsOnShowDesktop" allows.
    void OnDesktopForeground(bool desktop);

    // Stops everything, once: the showing-desktop watch, the reminder thread,
    // the publish worker, a last publishing pass, the sync scheduler with a
    // pending sign-in and every HTTP request cancelled, the sync thread, the
    // network thread, the pop-up and widget windows, and the bridge's
    // workers, each joined.
    void Shutdown();
    // What SIGTERM and SIGINT run: the main window's exit when there is one,
    // else Shutdown.
    void RequestExit();

    bool StartHidden() const { return startHidden_; }
    const std::vector<std::string>& PendingArgs() const { return pendingArgs_; }
    MainWindow* Main() const { return mainWindow_; }
    bool Running() const { return running_; }
    bool Stopped() const { return stopped_; }
    std::recursive_mutex& PublishLock() { return publishLock_; }
    // Publishing: the thread that stores and writes what a save dialog chose
    // (app/publishing.h); Shutdown joins it before the last pass.
    PublishWorker& PublishJobs() { return *publishWorker_; }
    std::map<std::string, std::unique_ptr<WidgetWindow>>& Widgets() { return widgets_; }
    std::unique_ptr<WidgetWindow>& ReminderPopup() { return reminderPopup_; }

private:
    void WireServices();
    void InstallExitSignals();
    void RemoveExitSignals();
    void PublishQuietly();

    Db& db_;
    EventService& events_;
    ReminderEngine& reminders_;
    SyncScheduler& scheduler_;
    NetworkMonitor& network_;
    Bridge& bridge_;
    platform::Desktop& desktop_;
    ShellParts shell_;

    // The setting "publish" and the publishing pass; the outermost lock.
    std::recursive_mutex publishLock_;
    // Publishing: owned here so that no job outlives the objects it uses.
    std::unique_ptr<PublishWorker> publishWorker_;

    // User-interface thread only.
    MainWindow* mainWindow_ = nullptr;  // not owned; never cleared once set
    std::map<std::string, std::unique_ptr<WidgetWindow>> widgets_;  // by widget id
    std::unique_ptr<WidgetWindow> reminderPopup_;
    std::vector<nlohmann::json> firedReminders_;  // oldest first
    bool startHidden_ = false;
    std::vector<std::string> pendingArgs_;
    bool mainPageSeen_ = false;
    bool watchingDesktop_ = false;
    bool desktopInFront_ = false;
    bool initialised_ = false;
    bool running_ = false;
    bool stopped_ = false;
    unsigned int signalSources_[2] = {0, 0};  // SIGTERM, SIGINT
};

// "Cannot open the database." (app.dbOpenFailed), a line break and the
// failure's own text: what the program shows when Init fails.
std::string InitFailureText(const std::exception& failure);

}  // namespace qv
