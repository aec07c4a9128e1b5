// app/app_controller.cpp - AppController: start-up, wiring, reactions and the
// ordered stop.
#include "app/app_controller.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <stdexcept>
#include <utility>

#include "app/bridge.h"
#include "app/post_to_ui.h"
#include "app/publishing.h"
#include "app/widget_placement.h"
#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "foundation/backup.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"
#include "foundation/record_json.h"
#include "foundation/settings_reader.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "platform/desktop.h"
#include "sync/http_client.h"
#include "sync/network_monitor.h"
#include "sync/oauth.h"
#include "sync/oauth_config.h"
#include "sync/sync_scheduler.h"

namespace qv {

using nlohmann::json;

namespace {

// Where the page tells the user to get the web view runtime.
constexpr const char kWebRuntimePage[] = "https://webkitgtk.org/";

// ApplyWidgetJson reads an ill-typed position or size as the default; a patch
// must not move a widget that way, so those members are checked first.
void CheckWidgetPatch(const json& patch) {
    // Throws on the first bad member and changes nothing itself, so UpdateWidget can call it
    // before it touches its copy of the widget.
    if (!patch.is_object()) throw std::invalid_argument("widget patch must be an object");
    for (const char* key : {"x", "y", "w", "h"}) {
        auto it = patch.find(key);
        // A missing or null member counts as not given and passes.
        if (it == patch.end() || it->is_null()) continue;
        (void)it->get<double>();  // the JSON library's type error
        // A number can be a valid double and still not fit: 3000000000 passes the type check above
        // but is beyond a 32-bit integer, so it is refused here.
        if (!JsonInt32(*it)) throw std::out_of_range(std::string("widget member ") + key + " is out of range");
    }
}

// GLib calls this from the main loop and not inside the signal itself, so RequestExit is free to
// take locks, allocate and use windows.
gboolean OnExitSignal(gpointer self) {
    static_cast<AppController*>(self)->RequestExit();
    return G_SOURCE_CONTINUE;  // removed by Shutdown
}

}  // namespace

// A function-local static is initialised once even when several threads make the first call
// together. Since the destructor never runs for this object, Shutdown has to be called explicitly.
AppController& AppController::Instance() {
    // Leaked: its threads are joined by Shutdown, never by static destruction.
    static auto* controller = new AppController(Services{
        Db::Instance(), EventService::Instance(), ReminderEngine::Instance(), SyncScheduler::Instance(),
        NetworkMonitor::Instance(), Bridge::Instance(), platform::Desktop::Instance()});
    return *controller;
}

AppController::AppController(Services services)
    : db_(services.db),
      events_(services.events),
      reminders_(services.reminders),
      scheduler_(services.scheduler),
      network_(services.network),
      bridge_(services.bridge),
      desktop_(services.desktop),
      publishWorker_(std::make_unique<PublishWorker>()) {
    // Kept as replaceable slots: Init and Shutdown call whatever is stored here, and either slot
    // may be changed through Shell() or left empty.
    shell_.seedOAuthSettings = [] { SeedOAuthSettings(); };
    shell_.cancelSignIn = [] { CancelSignIn(); };
}

// Shutdown runs only after a complete Init. The signal sources are removed in either case because
// they hold a pointer to this object; after a Shutdown their ids are already 0 and the second
// removal does nothing.
AppController::~AppController() {
    if (initialised_ && !stopped_) Shutdown();
    RemoveExitSignals();
}

bool AppController::Init(const std::vector<std::string>& args) {
    const std::string dataDir = GetAppDataDir();

    // The hooks are set before the database opens, so that no protected value is read or written
    // without them.
    ProtectHook = DpapiProtect;
    UnprotectHook = DpapiUnprotect;
    db_.Open(dataDir + "/quorvanta.db");

    if (shell_.seedOAuthSettings) shell_.seedOAuthSettings();

    // Needs the open database. When the setting has no "strings" member an empty table is set, and
    // Tr then gives the default texts written in the code.
    const json strings = SettingsReader(db_).Object("nativeStrings");
    if (strings.contains("strings")) SetTranslations(strings["strings"]);
    else SetTranslations(json::object());

    if (shell_.theme) shell_.theme->DetectLanguage();
    events_.EnsureDefaults();

    // Only these two spellings are the start-up flag; any other argument
    // beginning with "/" is an absolute path and is kept.
    bool startupFlag = false;
    for (const std::string& arg : args)
        if (arg == "--startup" || arg == "/startup") startupFlag = true;
    // Both conditions are needed: "--startup" with "tray" starts hidden, "--startup" with the
    // default "main" does not, and "tray" without the flag does not either.
    const std::string option = SettingsReader(db_).String("startupOption", "main");
    startHidden_ = startupFlag && (option == "widgetsOnly" || option == "tray");

    // Options beginning with "-" and the "/startup" flag are dropped, while a path such as
    // "/home/u/a.ics" is kept. The list waits until OnMainPageReady, since no page exists yet to
    // act on it.
    pendingArgs_.clear();
    for (const std::string& arg : args)
        if (!arg.empty() && arg[0] != '-' && arg != "/startup") pendingArgs_.push_back(arg);

    // The workers may start before the method table is filled because the views are created only
    // later, in OnWebEnvironmentReady.
    bridge_.StartWorkers();
    if (shell_.registerMethods) shell_.registerMethods(bridge_);
    WireServices();
    InstallExitSignals();
    // Set last, so that an exception from any step above leaves it false and the destructor does
    // not run Shutdown.
    initialised_ = true;
    return true;
}

// The slots capture this and run on the thread of the service that calls them. The network and
// tick slots are filled later, in OnWebEnvironmentReady, just before their services start.
void AppController::WireServices() {
    events_.onChanged = [this](const json& payload) { OnLocalDataChanged(payload); };
    scheduler_.statusSink = [this](const json& payload) { bridge_.Emit("sync.status", payload); };
    scheduler_.onPassFinished = [this] { OnSyncFinished(); };
    // The only slot here that changes threads, because OnReminderFired uses windows and the fired
    // list, which belong to the user-interface thread. The payload is copied since the reference
    // may be gone when the closure runs.
    reminders_.onFired = [this](const json& payload) {
        PostToUi([this, copy = payload] { OnReminderFired(copy); });
    };
}

void AppController::InstallExitSignals() {
    // The session manager ends programs with SIGTERM: the window state, the
    // last publishing pass and the threads must still end in order.
    if (signalSources_[0] == 0) signalSources_[0] = g_unix_signal_add(SIGTERM, OnExitSignal, this);
    // An id of 0 means not installed, so calling this twice does not add a second source for the
    // same signal.
    if (signalSources_[1] == 0) signalSources_[1] = g_unix_signal_add(SIGINT, OnExitSignal, this);
}

void AppController::RemoveExitSignals() {
    for (unsigned int& source : signalSources_) {
        // Each id is set to 0 once removed; removing the same id again could hit an unrelated
        // source that has since been given that number.
        if (source != 0) g_source_remove(source);
        source = 0;
    }
}

void AppController::RequestExit() {
    // A signal that arrives after the stop does nothing. With a main window the exit goes through
    // it, so that its own closing steps run; before there is one, Shutdown is called directly.
    if (stopped_) return;
    if (mainWindow_) mainWindow_->ExitApp();
    else Shutdown();
}

void AppController::OnMainWindowCreated(MainWindow* window) {
    mainWindow_ = window;
    if (!window) return;
    // Must come before the first PostToUi below, whose closures are delivered to this window.
    SetUiTaskWindow(window->Id());

    if (!shell_.web || !shell_.web->RuntimeAvailable()) {
        const bool open = desktop_.AskYesNo(
            window->Id(), "Quorvanta",
            Tr("app.webview2Required", "Quorvanta needs the WebKitGTK web view runtime.\nOpen the download page now?"));
        if (open) desktop_.OpenUri(kWebRuntimePage);
        // Ends through the ordinary exit, after this handler has returned.
        PostToUi([this] {
            // Looked up again when the closure runs, not captured when it was posted.
            if (mainWindow_) mainWindow_->ExitApp();
        });
        // Create is never reached on this path, so no view and no network, sync or reminder thread
        // is started.
        return;
    }

    std::string code;
    // Failure can show in two ways: Create returns false and fills code at once, or it returns
    // true and the completion later reports ok as false. Either way the user is told and the
    // program stays open without views.
    const bool started = shell_.web->Create(
        GetAppDataDir() + "/WebKit",
        [this](bool ok, const std::string& result) { OnEnvironmentCreated(ok, result); }, code);
    if (!started) {
        desktop_.ShowMessage(window->Id(), platform::MessageKind::kError, "Quorvanta",
                             TrFormat("app.webview2EnvFailed", "Cannot create the web view environment ({code}).",
                                      {{"code", code}}));
    }
}

void AppController::OnEnvironmentCreated(bool ok, const std::string& code) {
    if (!ok) {
        // The completion can come when no main window is known, so the message then has no parent.
        desktop_.ShowMessage(mainWindow_ ? mainWindow_->Id() : kNoWindow, platform::MessageKind::kError,
                             "Quorvanta",
                             TrFormat("app.webview2InitFailed", "Failed to initialize the web view ({code}).",
                                      {{"code", code}}));
        return;
    }
    OnWebEnvironmentReady();
}

void AppController::OnWebEnvironmentReady() {
    // Lets the steps below run once. A completion that arrives after Shutdown is ignored too,
    // otherwise it would start threads that nobody joins any more.
    if (!mainWindow_ || running_ || stopped_) return;
    running_ = true;

    mainWindow_->CreateWebView([this] { OnMainPageReady(); });

    // Reopens each stored widget; an id whose window is already open is skipped by
    // CreateWidgetWindow.
    for (const Widget& widget : db_.ListWidgets()) CreateWidgetWindow(widget);

    if (!watchingDesktop_) {
        desktop_.WatchShowingDesktop([this](bool shown) { OnDesktopForeground(shown); });
        watchingDesktop_ = true;
    }

    // The slot is filled before Start, so that the monitor's first report is not missed. The same
    // order holds for onTick and the reminder engine below.
    network_.onChange = [this](bool online) { OnNetworkStatus(online); };
    network_.Start();
    scheduler_.Start();
    // Each tick also runs a publishing pass, which is why Shutdown stops the reminder engine
    // before its own last pass.
    reminders_.onTick = [this] {
        if (shell_.publisher) shell_.publisher->Publish("", false);
    };
    reminders_.Start();
    RunAutoBackupIfDue();
    if (shell_.theme) shell_.theme->ApplyTheme();
}

void AppController::OnLocalDataChanged(const json& payload) {
    bridge_.Emit("events.changed", payload);
    reminders_.Wake();

    const std::string calendarId = payload.is_object() ? JsonStringOr(payload, "calendarId", "") : "";
    // A notice that names no calendar still reaches the windows and the reminder engine, but there
    // is no account to sync.
    if (calendarId.empty()) return;
    const std::optional<Calendar> calendar = db_.GetCalendar(calendarId);
    // An unforced request with a delay of 3 seconds, unlike the immediate forced one of SyncNow. A
    // deleted or purely local calendar asks for none.
    if (calendar && events_.IsSyncedCalendar(*calendar)) scheduler_.Request(calendar->accountId, 3, false);
}

void AppController::OnSyncFinished() {
    // A pass may have touched any event or task, so both notices carry no id. They are emitted
    // directly, without going through OnLocalDataChanged, and no sync is requested, so the end of
    // one pass does not start another.
    bridge_.Emit("events.changed", json::object());
    bridge_.Emit("tasks.changed", json::object());
    reminders_.Wake();
}

void AppController::OnNetworkStatus(bool cameOnline) {
    bridge_.Emit("network.status", GetNetworkStatus());
    // This can run on the sync thread in the middle of a pass; the IsRunning test keeps that pass
    // from asking for a second one. The empty id means every account.
    if (cameOnline && !scheduler_.IsRunning()) scheduler_.Request("", 0, true);
}

json AppController::GetNetworkStatus() {
    json status = network_.StatusJson();
    int32_t pending = 0;
    try {
        // The database lock covers the whole life of the statement and ends with the try block,
        // before the scheduler is asked whether it is running.
        std::lock_guard lock(db_.mutex);
        Statement count(db_,
                        "SELECT (SELECT COUNT(*) FROM events WHERE dirty=1) + "
                        "(SELECT COUNT(*) FROM tasks WHERE dirty=1)");
        // Three changed events and two changed tasks give 5. The number is only information, so a
        // failing query yields 0 and the rest of the status is still returned.
        if (count.Step()) pending = static_cast<int32_t>(count.ColumnInt64(0));
    } catch (const std::exception&) {
        pending = 0;
    }
    status["pending"] = pending;
    status["syncing"] = scheduler_.IsRunning();
    return status;
}

void AppController::ShowMainAndNavigate(const json& payload) {
    if (!mainWindow_) return;
    const WindowId id = mainWindow_->Id();
    mainWindow_->AllowShow();
    // A minimised window has to be restored; a plain show is used for a hidden or covered one.
    desktop_.ShowWindow(id, desktop_.GetWindowState(id).minimized ? platform::ShowMode::kRestore
                                                                   : platform::ShowMode::kShow);
    desktop_.PresentWindow(id);
    mainWindow_->FocusView();
    // A null payload means that the window is only brought forward and its page stays where it is.
    if (!payload.is_null()) bridge_.EmitTo(id, "app.navigate", payload);
}

void AppController::OnMainPageReady() {
    // The page can load again later; the arguments of the first start must not be handled a second
    // time.
    if (mainPageSeen_) return;
    mainPageSeen_ = true;
    // Taken out of the member first, so that PendingArgs is already empty while they are being
    // handled. Without a command line handler they are dropped.
    std::vector<std::string> args = std::move(pendingArgs_);
    pendingArgs_.clear();
    if (!shell_.commandLine) return;
    for (const std::string& arg : args) shell_.commandLine->HandleCommandLine({arg}, false);
}

void AppController::OnReminderFired(const json& payload) {
    firedReminders_.push_back(payload);
    // The oldest entries are at the front: with 51 in the list, 51 - 50 = 1 is erased from the
    // beginning.
    if (firedReminders_.size() > kMaxFiredReminders)
        firedReminders_.erase(firedReminders_.begin(),
                              firedReminders_.begin() + (firedReminders_.size() - kMaxFiredReminders));
    bridge_.Emit("reminder.fired", payload);

    // --- Widget windows and the reminder pop-up.
    const std::string style = SettingsReader(db_).String("reminderStyle", "popup");
    if ((style == "toast" || style == "both") && mainWindow_)
        mainWindow_->ShowTrayBalloon(JsonStringOr(payload, "title", ""), ReminderToastText(payload));
    // "both" has passed the balloon test above and goes on to the pop-up, while "toast" ends here,
    // so the beep at the end belongs to the pop-up styles only.
    if (style != "popup" && style != "both") return;

    if (reminderPopup_) {
        const WindowId popup = reminderPopup_->Id();
        // An open pop-up gets the whole fired list, not just the new reminder, and is shown and
        // raised again in case it was hidden or covered.
        bridge_.EmitTo(popup, "reminders.updated", json(firedReminders_));
        desktop_.ShowWindow(popup, platform::ShowMode::kShow);
        desktop_.SetKeepAbove(popup, true);
    } else {
        const platform::Rect place = ReminderPopupRect(desktop_.MonitorWorkAreas().front());
        // This record only describes the window. It is never saved, so the pop-up is not among the
        // widgets reopened at the next start.
        Widget record;
        record.id = kReminderPopupId;
        record.type = "reminder";
        record.x = place.x;
        record.y = place.y;
        record.w = place.width;
        record.h = place.height;
        // If no window results, the pointer stays empty and the next reminder tries again.
        if (shell_.windows) reminderPopup_ = shell_.windows->CreateWidgetWindow(record, "popup", "/reminder");
    }
    desktop_.Beep();
}

void AppController::DismissReminder(const std::string& key) {
    if (key == "*") {
        firedReminders_.clear();
    } else {
        std::erase_if(firedReminders_,
                      [&key](const json& payload) { return JsonStringOr(payload, "key", "") == key; });
    }
    // Sent even when the key matched nothing, so every window ends up with the current list.
    bridge_.Emit("reminders.updated", json(firedReminders_));
    if (!firedReminders_.empty() || !reminderPopup_) return;
    // The dismissal may be the pop-up's own request. Its reply is posted when
    // the handler returns, behind this step, so the step goes round the queue
    // once more: the window goes only after its reply has been delivered.
    std::shared_ptr<WidgetWindow> popup(reminderPopup_.release());
    // The pointer was released above, so a reminder that fires before these steps run opens a new
    // pop-up and does not reuse the one about to go. A shared pointer is used because a closure
    // holding a unique one could not be copied.
    PostToUi([popup] { PostToUi([popup]() mutable { popup.reset(); }); });
}

std::string AppController::AddWidget(const std::string& kind) {
    const WidgetKind& k = WidgetKindOf(kind);
    Widget widget;
    widget.id = NewId();
    widget.type = k.type;
    // The number of open widgets is passed in so that each new one is placed differently from
    // those before it.
    const platform::Rect place = NewWidgetRect(desktop_.MonitorWorkAreas().front(),
                                               static_cast<int>(widgets_.size()), k.width, k.height);
    widget.x = place.x;
    widget.y = place.y;
    widget.w = place.width;
    widget.h = place.height;
    widget.theme = {{"effect", "none"}, {"opacity", 1.0}, {"shadow", true}};
    widget.settings = {{"dayCount", 7}, {"sideView", false}};
    // Stored before the window opens: if the save throws there is no window without a row, and
    // UpdateWidget finds the row as soon as the page asks.
    db_.SaveWidget(widget);
    CreateWidgetWindow(widget);
    bridge_.Emit("widgets.changed", json::object());
    return widget.id;
}

void AppController::CreateWidgetWindow(const Widget& record) {
    // One window per id; a second call for an open widget changes nothing.
    if (widgets_.count(record.id) || !shell_.windows) return;
    std::unique_ptr<WidgetWindow> window =
        shell_.windows->CreateWidgetWindow(record, "widget", "/widget/" + record.type + "?id=" + record.id);
    // A window that could not be created leaves no entry, so a later call for the same id can try
    // again.
    if (window) widgets_[record.id] = std::move(window);
}

void AppController::RemoveWidget(const std::string& id, bool deleteRow) {
    if (auto it = widgets_.find(id); it != widgets_.end()) {
        // Taken out of the map before it is destroyed, so that code reached from its destruction
        // no longer finds it there.
        std::unique_ptr<WidgetWindow> window = std::move(it->second);
        widgets_.erase(it);
        window.reset();
    }
    // Without deleteRow only the window closes; the row stays and the widget opens again at the
    // next start. The lock is released before the event is sent.
    if (deleteRow) {
        std::lock_guard lock(db_.mutex);
        Statement remove(db_, "DELETE FROM widgets WHERE id=?");
        remove.BindText(1, id);
        remove.Step();
    }
    bridge_.Emit("widgets.changed", json::object());
}

void AppController::UpdateWidget(const std::string& id, const json& patch) {
    std::optional<Widget> stored = db_.GetWidget(id);
    if (!stored) return;
    auto open = widgets_.find(id);
    WidgetWindow* window = open != widgets_.end() ? open->second.get() : nullptr;
    // The window's copy holds the latest geometry.
    Widget updated = window ? window->Record() : *stored;
    // The order of check, change, save and apply matters: a bad patch or a failed save throws
    // while the window still shows its old settings.
    CheckWidgetPatch(patch);
    ApplyWidgetJson(patch, updated);
    db_.SaveWidget(updated);
    if (window) window->ApplySettings(updated);
    bridge_.Emit("widgets.changed", {{"id", id}});
}

void AppController::ShowAllWidgets() {
    for (auto& [id, window] : widgets_) {
        if (!window) continue;
        desktop_.ShowWindow(window->Id(), platform::ShowMode::kShowNoActivate);
        window->BringToFront();
    }
}

void AppController::OnDesktopForeground(bool desktop) {
    // Repeated reports of the same state are dropped, so the windows are touched only on a real
    // change.
    if (desktop == desktopInFront_) return;
    if (!SettingsReader(db_).Bool("widgetsOnShowDesktop", true)) return;
    desktopInFront_ = desktop;
    for (auto& [id, window] : widgets_) {
        // A topmost widget is left out because leaving the desktop would otherwise take away its
        // own place above other windows; a pop-up is left out for the same reason.
        if (!window || window->Record().topmost || window->Role() == "popup") continue;
        desktop_.SetKeepAbove(window->Id(), desktop);
    }
}

void AppController::PublishQuietly() {
    if (!shell_.publisher) return;
    try {
        shell_.publisher->Publish("", false);
    } catch (...) {
        // A failing pass must not keep the program from ending.
    }
}

void AppController::Shutdown() {
    if (stopped_) return;
    // Set before any other step, so that a call arriving while the stop is under way returns at
    // once.
    stopped_ = true;
    running_ = false;
    RemoveExitSignals();

    if (watchingDesktop_) {
        desktop_.StopWatchingShowingDesktop();
        watchingDesktop_ = false;
    }
    // The reminder engine goes first because its tick publishes; afterwards no pass of its own can
    // follow the last one below.
    reminders_.Stop();
    // Publishing: a chosen file is stored and written before the last pass.
    publishWorker_->Join();
    PublishQuietly();
    // Stop only asks the sync thread to end; Join below waits for it. The cancellations stand
    // between the two so that the wait does not last as long as a pending request.
    scheduler_.Stop();
    // A sign-in waits for the browser inside a bridge call for up to five
    // minutes; the workers are joined below, so it is ended first.
    if (shell_.cancelSignIn) {
        try {
            // An exception here is swallowed, since the threads still have to be joined.
            shell_.cancelSignIn();
        } catch (...) {
        }
    }
    CancelAllHttpRequests();
    scheduler_.Join();
    network_.Stop();
    reminderPopup_.reset();
    while (!widgets_.empty()) {
        // Out of the map before it goes, so that nothing reached from its
        // destruction finds it half destroyed.
        std::unique_ptr<WidgetWindow> window = std::move(widgets_.begin()->second);
        widgets_.erase(widgets_.begin());
        window.reset();
    }
    // Comes last because the scheduler, the network monitor and the windows may use the bridge
    // until they have ended.
    bridge_.Stop();
}

std::string InitFailureText(const std::exception& failure) {
    // The string table is read from the database, so when opening it fails the first line appears
    // in its default wording. The same line heads a failure of any other start-up step; the text
    // after the break tells them apart.
    return Tr("app.dbOpenFailed", "Cannot open the database.") + "\n" + failure.what();
}

}  // namespace qv
