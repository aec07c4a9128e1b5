// app/app_methods.cpp - the app, window, widget, reminder and print methods.
#include "app/app_methods.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>

#include "app/app_controller.h"
#include "app/app_info.h"
#include "app/bridge.h"
#include "app/file_dialog.h"
#include "app/main_window.h"
#include "app/post_to_ui.h"
#include "app/settings.h"
#include "app/theme.h"
#include "app/web_view_host.h"
#include "app/widget_window.h"
#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/json_column.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/settings_reader.h"
#include "foundation/translations.h"
#include "platform/desktop.h"

namespace qv {

using nlohmann::json;

namespace {

// Runs task after the current call's reply has been delivered: the reply is
// posted when the handler returns, behind anything the handler posted, so
// the task goes round the queue once more.
void PostAfterReply(std::function<void()> task) {
    // The queue runs first hop, reply, task. A single post would put the task ahead of the reply,
    // and a task that destroys the calling window would then lose the answer.
    PostToUi([task = std::move(task)] { PostToUi(task); });
}

// An integer member with a default; a non-number (null included) fails with
// the library's type error, and a number beyond 64 bits saturates, so no
// conversion of the page's value is ever out of range.
int64_t IntParam(const json& params, const char* key, int64_t fallback) {
    // find() on a value that is no object just gives end(), which would let the fallback through;
    // value() throws instead.
    if (!params.is_object()) return params.value(key, fallback);  // the library's error
    auto it = params.find(key);
    if (it == params.end()) return fallback;
    // Converted first for its throw on null or a string; the sign of the result later picks the
    // end to saturate at, so 1e30 gives the int64_t maximum and -1e30 the minimum.
    const double asDouble = it->get<double>();
    if (std::optional<int64_t> value = JsonInt64(*it)) return *value;
    return asDouble < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::string StringParam(const json& params, const char* key, const std::string& fallback) {
    return params.value(key, fallback);
}

bool BoolParam(const json& params, const char* key, bool fallback) { return params.value(key, fallback); }

// Params must be an object even where no member is read.
void RequireObject(const json& params) { (void)params.get_ref<const json::object_t&>(); }

// Null for a host of another class as well as for one without a view; DevTools and Reload then do
// nothing, while PrintPdf turns to the desktop's printing.
WebViewHost* ViewOf(const RpcContext& ctx) {
    auto* host = dynamic_cast<WebViewHost*>(ctx.host);
    return host && host->HasView() ? host : nullptr;
}

// The program's entry hands the controller a wrapper of the window.
MainDlg* MainDialog(AppController& controller) {
    MainWindow* main = controller.Main();
    return main ? dynamic_cast<MainDlg*>(&main->Inner()) : nullptr;
}

// The pointer is borrowed from the controller's map, so use it within the call and look it up
// again in posted work. An unknown id or a window of another class gives null.
WidgetWnd* OpenWidget(AppController& controller, const std::string& id) {
    if (id.empty()) return nullptr;
    auto it = controller.Widgets().find(id);
    return it == controller.Widgets().end() ? nullptr : dynamic_cast<WidgetWnd*>(it->second.get());
}

// A corner is the sum of its sides: Top 3 or Bottom 6, plus Left 1 or Right 2, so 7 is BottomLeft.
// Client stands for "no edge", and WindowBeginResize ignores it.
WindowPart EdgePart(int64_t edge) {
    switch (edge) {
        case 1: return WindowPart::Left;
        case 2: return WindowPart::Right;
        case 3: return WindowPart::Top;
        case 4: return WindowPart::TopLeft;
        case 5: return WindowPart::TopRight;
        case 6: return WindowPart::Bottom;
        case 7: return WindowPart::BottomLeft;
        case 8: return WindowPart::BottomRight;
        default: return WindowPart::Client;
    }
}

// The save dialog's default extension: added when the chosen name has none.
std::string WithPdfExtension(std::string path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "/home/a.b/plan" becomes "/home/a.b/plan.pdf", while
    // "/home/plan.v2" stays as it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".pdf";
    return path;
}

}  // namespace

bool IsAllowedExternalAddress(const std::string& url) {
    std::string head = url.substr(0, 8);
    // The unsigned char parameter matters: tolower on a negative char, as in UTF-8 text where char
    // is signed, is undefined.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("mailto:", 0) == 0;
}

AppMethods& AppMethods::Instance() {
    // Allocated and not deleted, so handlers can still use it during static destruction. The
    // initialisers follow the field order of AppMethodServices; the last, {}, leaves now empty and
    // Now() reads the system clock.
    static auto* methods = new AppMethods(AppMethodServices{AppController::Instance(), Db::Instance(),
                                                            EventService::Instance(), ReminderEngine::Instance(),
                                                            Bridge::Instance(), platform::Desktop::Instance(), {}});
    return *methods;
}

int64_t AppMethods::Now() const { return s_.now ? s_.now() : static_cast<int64_t>(std::time(nullptr)); }

// --- app

json AppMethods::Info(const json&, const RpcContext& ctx) {
    // legacyOs is not assigned below, so this answer carries its default, false.
    AppInfoFacts facts;
    Theme* theme = s_.controller.Shell().theme;
    // A theme object held by the shell decides; without one the stored setting is evaluated, with
    // "system" when nothing is stored.
    facts.dark = theme ? theme->IsDarkTheme() : IsDarkTheme(SettingsReader(s_.db).String("theme", "system"));
    facts.dataDir = GetAppDataDir();
    facts.runAtStartup = IsRunAtStartupEnabled();
    facts.associations = AreFileAssociationsRegistered();
    return GetAppInfo(ctx.kind, ctx.widgetId, facts);
}

json AppMethods::SetNativeStrings(const json& params, const RpcContext&) {
    // Also checks that params is an object: value() throws otherwise, before any state has
    // changed, and the find() below can rely on it.
    const std::string lang = StringParam(params, "lang", "");
    json strings = json::object();
    if (auto it = params.find("strings"); it != params.end()) {
        (void)it->get_ref<const json::object_t&>();  // the library's type error
        strings = *it;
    }
    // The table reaches dialogs, notifications and desktop files; each sink
    // escapes it, and its size is bounded here.
    if (strings.dump().size() > kMaxNativeStringsBytes)
        throw RpcFailure(Tr("err.stringsTooLarge", "The text table is too large"));

    // Read before the write below, because the old table is needed twice: to detect a repeated
    // call and to relocalize the default names.
    const json stored = SettingsReader(s_.db).Object("nativeStrings");
    // contains() must come first, since operator[] on a const object with a missing key is
    // undefined. A missing or malformed table counts as empty.
    const json storedStrings = stored.contains("strings") && stored["strings"].is_object() ? stored["strings"]
                                                                                            : json::object();
    // Set before the comparison, so a call that repeats the stored table still loads it into this
    // process; only the write, the renaming and the events are skipped.
    SetTranslations(strings);
    if (JsonStringOr(stored, "lang", "") == lang && storedStrings == strings) return true;

    s_.db.SetSetting("nativeStrings", {{"lang", lang}, {"strings", strings}});
    // Takes the previous table, not the new one, which is already in force through
    // SetTranslations.
    s_.events.RelocalizeDefaultNames(storedStrings);
    s_.bridge.Emit("accounts.changed", json::object());
    s_.bridge.Emit("events.changed", json::object());
    return true;
}

json AppMethods::Ping(const json& params, const RpcContext&) { return {{"pong", params}}; }

json AppMethods::OpenExternal(const json& params, const RpcContext&) {
    const std::string url = StringParam(params, "url", "");
    if (!IsAllowedExternalAddress(url)) throw RpcFailure(Tr("err.urlNotAllowed", "This address is not allowed"));
    s_.desktop.OpenUri(url);  // the opener's one argument, no shell
    return true;
}

json AppMethods::OpenDataFolder(const json&, const RpcContext&) {
    s_.desktop.OpenUri(GetAppDataDir());
    return true;
}

json AppMethods::ShowMain(const json& params, const RpcContext&) {
    RequireObject(params);
    // An absent "navigate" is passed on as null. contains() is false for a value that is no
    // object, hence the explicit check above.
    s_.controller.ShowMainAndNavigate(params.contains("navigate") ? params["navigate"] : json());
    return true;
}

json AppMethods::HideMain(const json&, const RpcContext&) {
    if (MainDlg* main = MainDialog(s_.controller)) main->HideToTray();
    return true;
}

json AppMethods::Exit(const json&, const RpcContext&) {
    AppController& controller = s_.controller;
    PostAfterReply([&controller] {
        // The window is looked up when the task runs, not when it is posted, because it may have
        // gone in between. The controller reference must outlive the queue.
        if (MainWindow* main = controller.Main()) main->ExitApp();  // once only
    });
    return true;
}

json AppMethods::DevTools(const json&, const RpcContext& ctx) {
    if (WebViewHost* host = ViewOf(ctx)) host->OpenDevTools();
    return true;
}

json AppMethods::Reload(const json&, const RpcContext& ctx) {
    if (WebViewHost* host = ViewOf(ctx)) host->Reload();
    return true;
}

json AppMethods::CopyText(const json& params, const RpcContext&) {
    s_.desktop.SetClipboardText(StringParam(params, "text", ""));
    return true;
}

// --- window

json AppMethods::WindowMinimize(const json&, const RpcContext&) {
    if (MainDlg* main = MainDialog(s_.controller)) gtk_window_iconify(main->window());
    return true;
}

json AppMethods::WindowToggleMaximize(const json&, const RpcContext&) {
    // The current state is asked of the desktop on each call and its opposite requested, so a
    // change made outside the page is taken into account.
    if (MainWindow* main = s_.controller.Main())
        s_.desktop.SetMaximized(main->Id(), !s_.desktop.GetWindowState(main->Id()).maximized);
    return true;
}

json AppMethods::WindowClose(const json&, const RpcContext&) {
    AppController& controller = s_.controller;
    // The close-to-tray rule, after this call has answered.
    PostAfterReply([&controller] {
        if (MainDlg* main = MainDialog(controller)) main->Close();
    });
    return true;
}

json AppMethods::WindowBeginMove(const json&, const RpcContext&) {
    if (MainDlg* main = MainDialog(s_.controller)) main->BeginMove();
    return true;
}

json AppMethods::WindowBeginResize(const json& params, const RpcContext&) {
    // An omitted edge means 8, the bottom right corner. A wrongly typed one fails even when there
    // is no main window.
    const WindowPart edge = EdgePart(IntParam(params, "edge", 8));
    MainDlg* main = MainDialog(s_.controller);
    if (main && edge != WindowPart::Client && !s_.desktop.GetWindowState(main->Id()).maximized)
        main->BeginResize(edge);
    return true;
}

json AppMethods::WindowState(const json&, const RpcContext&) {
    MainWindow* main = s_.controller.Main();
    // Without a main window the answer is still an object, with "maximized" false.
    return {{"maximized", main ? s_.desktop.GetWindowState(main->Id()).maximized : false}};
}

// --- widgets

json AppMethods::WidgetsList(const json&, const RpcContext&) {
    json list = json::array();
    for (const Widget& widget : s_.db.ListWidgets()) list.push_back(WidgetToJson(widget));
    return list;
}

json AppMethods::WidgetsSelf(const json&, const RpcContext& ctx) {
    if (ctx.widgetId.empty()) return nullptr;
    std::optional<Widget> widget = s_.db.GetWidget(ctx.widgetId);
    // The row may be gone although the window still calls; the page then gets null, as a caller
    // that is no widget does.
    return widget ? WidgetToJson(*widget) : json();
}

json AppMethods::WidgetsAdd(const json& params, const RpcContext&) {
    return s_.controller.AddWidget(StringParam(params, "type", "miniMonth"));
}

json AppMethods::WidgetsUpdate(const json& params, const RpcContext& ctx) {
    // A widget's page may leave out "id" to mean itself; other windows have to name one.
    const std::string id = StringParam(params, "id", ctx.widgetId);
    s_.controller.UpdateWidget(id, params);
    // Read back from the database, so the answer shows what was stored, not what was asked for;
    // null when there is no such row.
    std::optional<Widget> widget = s_.db.GetWidget(id);
    return widget ? WidgetToJson(*widget) : json();
}

json AppMethods::WidgetsClose(const json& params, const RpcContext& ctx) {
    const std::string id = StringParam(params, "id", ctx.widgetId);
    const bool remove = BoolParam(params, "remove", true);
    AppController& controller = s_.controller;
    // The calling window may be the one that goes: after the answer.
    PostAfterReply([&controller, id, remove] { controller.RemoveWidget(id, remove); });
    return true;
}

json AppMethods::WidgetsBeginMove(const json&, const RpcContext& ctx) {
    if (WidgetWnd* widget = OpenWidget(s_.controller, ctx.widgetId)) {
        widget->BeginMove();
    } else if (ctx.kind == "popup") {
        // The reminder popup is held apart from the widget map, so the lookup by widget id cannot
        // find it.
        if (auto* popup = dynamic_cast<WidgetWnd*>(s_.controller.ReminderPopup().get())) popup->BeginMove();
    }
    return true;
}

json AppMethods::WidgetsBeginResize(const json&, const RpcContext& ctx) {
    if (WidgetWnd* widget = OpenWidget(s_.controller, ctx.widgetId)) widget->BeginResize();
    return true;
}

json AppMethods::WidgetsShowAll(const json&, const RpcContext&) {
    s_.controller.ShowAllWidgets();
    return true;
}

// --- reminders

json AppMethods::RemindersPending(const json&, const RpcContext&) { return json(s_.controller.FiredReminders()); }

json AppMethods::RemindersDismiss(const json& params, const RpcContext&) {
    s_.controller.DismissReminder(StringParam(params, "key", "*"));
    return true;
}

json AppMethods::RemindersSnooze(const json& params, const RpcContext&) {
    const std::string key = StringParam(params, "key", "");
    // Clamping bounds the product below: 0 becomes 1 and 1000000 becomes 527040, so 60 * minutes
    // is at most 31622400 and cannot overflow.
    const int64_t minutes = std::clamp<int64_t>(IntParam(params, "minutes", 5), 1, kMaxSnoozeMinutes);
    const int64_t now = Now();
    const std::vector<json> fired = s_.controller.FiredReminders();  // a copy
    for (const json& payload : fired) {
        // The loop does not stop at the first match, so payloads sharing a key are each snoozed.
        if (JsonStringOr(payload, "key", "") != key) continue;
        json again = payload;
        // The new key sets the repeat apart from the reminder dismissed below. Key "a" snoozed for
        // 10 minutes at 1000 returns as "a#snooze1000", due at 1600.
        again["key"] = key + "#snooze" + std::to_string(now);
        again["snoozed"] = true;
        s_.reminders.Snooze(now + 60 * minutes, std::move(again));
    }
    // Runs even when no payload matched, and after the loop, so the repeat is scheduled before the
    // original goes.
    s_.controller.DismissReminder(key);
    return true;
}

// --- print

json AppMethods::PrintShow(const json&, const RpcContext& ctx) {
    // The desktop's print dialog, on A4 landscape as the print stylesheet lays it out.
    if (ctx.host && ctx.host->HasView()) s_.desktop.PrintWindow(ctx.window, {}, nullptr);
    return true;
}

json AppMethods::PrintPdf(const json& params, const RpcContext& ctx) {
    const std::string name = StringParam(params, "name", "Quorvanta");
    platform::FileDialogRequest request;
    request.parent = ctx.window;
    request.filters = MakeFileFilter("file.pdfFilter", "PDF files (*.pdf)", "*.pdf", false);
    request.fileName = SanitizeFileName(name) + ".pdf";
    const std::optional<std::string> chosen = s_.desktop.SaveFile(request);
    // False means that nothing was started: the dialog was cancelled or the caller has no view to
    // print.
    if (!chosen || !ctx.host || !ctx.host->HasView()) return false;

    const std::string path = WithPdfExtension(*chosen);
    Bridge& bridge = s_.bridge;
    platform::Desktop& desktop = s_.desktop;
    const WindowId window = ctx.window;
    // Holds no reference to ctx or this, because it may run after the handler has returned; window
    // and path are copies.
    auto done = [&bridge, &desktop, window, path](bool ok) {
        bridge.EmitTo(window, "print.pdfDone", {{"ok", ok}, {"path", path}});
        if (ok) desktop.OpenUri(path);
    };
    // The web view writes the PDF itself where there is one; any other host goes through the
    // desktop. Both report through done, so true here only means that printing was requested.
    if (WebViewHost* host = ViewOf(ctx)) {
        host->PrintToPdf(path, done);
    } else {
        platform::PrintRequest print;
        print.pdfPath = path;
        desktop.PrintWindow(window, print, done);
    }
    return true;
}

}  // namespace qv
