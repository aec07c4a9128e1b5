// app/rpc_handlers.cpp - the method table.
#include "app/rpc_handlers.h"

#include <utility>

#include "app/account_methods.h"
#include "app/app_methods.h"
#include "app/backup_methods.h"
#include "app/bridge.h"
#include "app/calendar_methods.h"
#include "app/event_methods.h"
#include "app/file_methods.h"
#include "app/publish_methods.h"
#include "app/settings.h"
#include "app/sharing_methods.h"
#include "app/task_methods.h"
#include "foundation/rpc_failure.h"

namespace qv {

using nlohmann::json;

namespace {

// Ties each bridge method's name to its handler and to the kind of thread it runs on, then hands
// the rows to the bridge. Free functions go into the table as they are, while members of
// AppMethods and EventMethods are first bound to the object passed in. A row with an empty handler
// gets one that throws, so the bridge is given something callable for every name. Registration
// builds a table, moves the handlers out of it and lets it go.
constexpr bool kUi = true;
// The flag ends up as the last argument of Bridge::Register, where true asks for the
// user-interface thread.
constexpr bool kWorker = false;

// Object is deduced from both arguments and the two must agree, so pairing an EventMethods member
// with an AppMethods object does not compile.
template <typename Object>
RpcHandler Bind(Object& object, json (Object::*member)(const json&, const RpcContext&)) {
    // The object is captured by reference and is not kept alive, so it must outlive every copy of
    // the handler. AppMethods has rows of both thread kinds, so its members can be entered on the
    // user-interface thread and on a worker for the same object.
    return [&object, member](const json& params, const RpcContext& ctx) { return (object.*member)(params, ctx); };
}

}  // namespace

RpcHandler NotImplemented(const std::string& method) {
    // The text is built once and owned by the closure, so nothing refers to the row's name after
    // the table is gone. The return type has to be spelled out: a body that only throws would
    // deduce void, which does not convert to RpcHandler.
    return [text = "not implemented: " + method](const json&, const RpcContext&) -> json {
        // Calling an empty std::function would throw std::bad_function_call; this gives the page
        // an error that names the method instead.
        throw RpcFailure(text);
    };
}

// Each call builds a new table whose bound handlers refer to app and events, so a caller may move
// from its rows without disturbing another caller's.
std::vector<RpcMethod> RpcMethodTable(AppMethods& app, EventMethods& events) {
    // Bind captures the object itself and not this helper, so the handlers stay valid after the
    // function returns and both helpers are gone.
    auto a = [&app](auto member) { return Bind(app, member); };
    auto e = [&events](auto member) { return Bind(events, member); };
    // A row is the name the page sends, the thread and the handler. The thread follows from what
    // the handler does: CalendarsPublishPick opens a dialog on the sender's window and is kUi,
    // while CalendarsPublishSet may rewrite a file before it answers and is kWorker.
    std::vector<RpcMethod> table = {
        {"app.info", kWorker, a(&AppMethods::Info)},
        {"app.setNativeStrings", kWorker, a(&AppMethods::SetNativeStrings)},
        {"app.ping", kWorker, a(&AppMethods::Ping)},
        {"settings.get", kWorker, SettingsGet},
        {"settings.set", kWorker, SettingsSet},
        {"app.openExternal", kWorker, a(&AppMethods::OpenExternal)},
        {"app.openDataFolder", kWorker, a(&AppMethods::OpenDataFolder)},
        {"app.showMain", kUi, a(&AppMethods::ShowMain)},
        {"app.hideMain", kUi, a(&AppMethods::HideMain)},
        {"app.exit", kUi, a(&AppMethods::Exit)},
        {"app.devtools", kUi, a(&AppMethods::DevTools)},
        {"app.reload", kUi, a(&AppMethods::Reload)},
        {"app.copyText", kUi, a(&AppMethods::CopyText)},
        {"window.minimize", kUi, a(&AppMethods::WindowMinimize)},
        {"window.toggleMaximize", kUi, a(&AppMethods::WindowToggleMaximize)},
        {"window.close", kUi, a(&AppMethods::WindowClose)},
        {"window.beginMove", kUi, a(&AppMethods::WindowBeginMove)},
        {"window.beginResize", kUi, a(&AppMethods::WindowBeginResize)},
        {"window.state", kUi, a(&AppMethods::WindowState)},
        {"tz.list", kWorker, e(&EventMethods::TimeZones)},
        {"accounts.list", kWorker, AccountsList},
        {"accounts.calDavPresets", kWorker, AccountsCalDavPresets},
        {"holidays.regions", kWorker, e(&EventMethods::HolidayRegions)},
        {"accounts.addGoogle", kWorker, AccountsAddGoogle},
        {"accounts.addMicrosoft", kWorker, AccountsAddMicrosoft},
        {"accounts.cancelAuth", kWorker, AccountsCancelAuth},
        {"accounts.addCalDav", kWorker, AccountsAddCalDav},
        {"accounts.addWebCal", kWorker, AccountsAddWebCal},
        {"accounts.addHoliday", kWorker, AccountsAddHoliday},
        {"accounts.update", kWorker, AccountsUpdate},
        {"accounts.reorder", kWorker, AccountsReorder},
        {"accounts.remove", kWorker, AccountsRemove},
        {"accounts.reauth", kWorker, AccountsReauth},
        {"sync.now", kWorker, SyncNow},
        {"network.status", kWorker, NetworkStatus},
        {"calendars.list", kWorker, CalendarsList},
        {"calendars.update", kWorker, CalendarsUpdate},
        {"calendars.create", kWorker, CalendarsCreate},
        {"calendars.delete", kWorker, CalendarsDelete},
        {"calendars.setDefault", kWorker, CalendarsSetDefault},
        {"calendars.exportIcs", kUi, CalendarsExportIcs},
        {"calendars.sharing.get", kWorker, SharingGet},
        {"calendars.sharing.add", kWorker, SharingAdd},
        {"calendars.sharing.remove", kWorker, SharingRemove},
        {"calendars.sharing.update", kWorker, SharingUpdate},
        {"calendars.sharing.setPublic", kWorker, SharingSetPublic},
        {"calendars.publish.pick", kUi, CalendarsPublishPick},
        {"calendars.publish.set", kWorker, CalendarsPublishSet},
        {"calendars.publish.openFolder", kWorker, CalendarsPublishOpenFolder},
        {"events.exportInvite", kUi, EventsExportInvite},
        {"events.list", kWorker, e(&EventMethods::List)},
        {"events.get", kWorker, e(&EventMethods::Get)},
        {"events.save", kWorker, e(&EventMethods::Save)},
        {"events.delete", kWorker, e(&EventMethods::Delete)},
        {"events.move", kWorker, e(&EventMethods::Move)},
        {"events.respond", kWorker, e(&EventMethods::Respond)},
        {"events.search", kWorker, e(&EventMethods::Search)},
        {"events.searchAdvanced", kWorker, e(&EventMethods::SearchAdvanced)},
        {"events.bulk", kWorker, e(&EventMethods::Bulk)},
        {"events.exportList", kUi, EventsExportList},
        {"events.exportIcs", kUi, EventsExportIcs},
        {"lunar.range", kWorker, e(&EventMethods::LunarRange)},
        {"ics.pickFile", kUi, IcsPickFile},
        {"ics.preview", kWorker, IcsPreview},
        {"ics.import", kWorker, IcsImport},
        {"tasks.lists", kWorker, TasksLists},
        {"tasks.list", kWorker, TasksList},
        {"tasks.save", kWorker, TasksSave},
        {"tasks.delete", kWorker, TasksDelete},
        {"tasks.createList", kWorker, TasksCreateList},
        {"tasks.updateList", kWorker, TasksUpdateList},
        {"tasks.deleteList", kWorker, TasksDeleteList},
        {"widgets.list", kWorker, a(&AppMethods::WidgetsList)},
        {"widgets.self", kWorker, a(&AppMethods::WidgetsSelf)},
        {"widgets.add", kUi, a(&AppMethods::WidgetsAdd)},
        {"widgets.update", kUi, a(&AppMethods::WidgetsUpdate)},
        {"widgets.close", kUi, a(&AppMethods::WidgetsClose)},
        {"widgets.beginMove", kUi, a(&AppMethods::WidgetsBeginMove)},
        {"widgets.beginResize", kUi, a(&AppMethods::WidgetsBeginResize)},
        {"widgets.showAll", kUi, a(&AppMethods::WidgetsShowAll)},
        {"reminders.pending", kUi, a(&AppMethods::RemindersPending)},
        {"reminders.dismiss", kUi, a(&AppMethods::RemindersDismiss)},
        {"reminders.snooze", kUi, a(&AppMethods::RemindersSnooze)},
        {"print.show", kUi, a(&AppMethods::PrintShow)},
        {"print.pdf", kUi, a(&AppMethods::PrintPdf)},
        {"backup.list", kWorker, BackupList},
        {"backup.run", kWorker, BackupRun},
        {"backup.restore", kWorker, BackupRestore},
        {"backup.delete", kWorker, BackupDelete},
        {"backup.pickDir", kUi, BackupPickDir},
        {"backup.pickFile", kUi, BackupPickFile},
    };
    // Not built yet: registered, and answering so.
    for (RpcMethod& method : table)
        if (!method.handler) method.handler = NotImplemented(method.name);
    // The loop above works on references into the table, so the rows returned here carry the
    // filled-in handlers. A row "x.y" with an empty handler would leave with one that throws "not
    // implemented: x.y".
    return table;
}

// Takes the two objects from the caller, so the same table can be registered over objects other
// than the process-wide ones.
void RegisterRpcHandlers(Bridge& bridge, AppMethods& app, EventMethods& events) {
    // The returned table lives until the loop ends, which makes moving out of its rows sound. Only
    // the handler is moved; the name and the thread flag are separate members and are still intact
    // when passed.
    for (RpcMethod& method : RpcMethodTable(app, events))
        bridge.Register(method.name, std::move(method.handler), method.runOnUiThread);
}

// The references from both Instance() calls end up inside the handlers, so those objects must last
// as long as the bridge can still call one.
void RegisterRpcHandlers(Bridge& bridge) { RegisterRpcHandlers(bridge, AppMethods::Instance(), EventMethods::Instance()); }

}  // namespace qv
