// app/rpc_handlers.cpp - the method table.
#include "app/rpc_handlers.h"

#include <utility>

#include "app/app_methods.h"
#include "app/bridge.h"
#include "app/event_methods.h"
#include "app/settings.h"
#include "foundation/rpc_failure.h"

namespace qv {

using nlohmann::json;

namespace {

constexpr bool kUi = true;
constexpr bool kWorker = false;

template <typename Object>
RpcHandler Bind(Object& object, json (Object::*member)(const json&, const RpcContext&)) {
    return [&object, member](const json& params, const RpcContext& ctx) { return (object.*member)(params, ctx); };
}

}  // namespace

RpcHandler NotImplemented(const std::string& method) {
    return [text = "not implemented: " + method](const json&, const RpcContext&) -> json {
        throw RpcFailure(text);
    };
}

std::vector<RpcMethod> RpcMethodTable(AppMethods& app, EventMethods& events) {
    auto a = [&app](auto member) { return Bind(app, member); };
    auto e = [&events](auto member) { return Bind(events, member); };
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
        {"accounts.list", kWorker, nullptr},
        {"accounts.calDavPresets", kWorker, nullptr},
        {"holidays.regions", kWorker, e(&EventMethods::HolidayRegions)},
        {"accounts.addGoogle", kWorker, nullptr},
        {"accounts.addMicrosoft", kWorker, nullptr},
        {"accounts.cancelAuth", kWorker, nullptr},
        {"accounts.addCalDav", kWorker, nullptr},
        {"accounts.addWebCal", kWorker, nullptr},
        {"accounts.addHoliday", kWorker, nullptr},
        {"accounts.update", kWorker, nullptr},
        {"accounts.reorder", kWorker, nullptr},
        {"accounts.remove", kWorker, nullptr},
        {"accounts.reauth", kWorker, nullptr},
        {"sync.now", kWorker, nullptr},
        {"network.status", kWorker, nullptr},
        {"calendars.list", kWorker, nullptr},
        {"calendars.update", kWorker, nullptr},
        {"calendars.create", kWorker, nullptr},
        {"calendars.delete", kWorker, nullptr},
        {"calendars.setDefault", kWorker, nullptr},
        {"calendars.exportIcs", kUi, nullptr},
        {"calendars.sharing.get", kWorker, nullptr},
        {"calendars.sharing.add", kWorker, nullptr},
        {"calendars.sharing.remove", kWorker, nullptr},
        {"calendars.sharing.update", kWorker, nullptr},
        {"calendars.sharing.setPublic", kWorker, nullptr},
        {"calendars.publish.pick", kUi, nullptr},
        {"calendars.publish.set", kWorker, nullptr},
        {"calendars.publish.openFolder", kWorker, nullptr},
        {"events.exportInvite", kUi, nullptr},
        {"events.list", kWorker, e(&EventMethods::List)},
        {"events.get", kWorker, e(&EventMethods::Get)},
        {"events.save", kWorker, e(&EventMethods::Save)},
        {"events.delete", kWorker, e(&EventMethods::Delete)},
        {"events.move", kWorker, e(&EventMethods::Move)},
        {"events.respond", kWorker, e(&EventMethods::Respond)},
        {"events.search", kWorker, e(&EventMethods::Search)},
        {"events.searchAdvanced", kWorker, e(&EventMethods::SearchAdvanced)},
        {"events.bulk", kWorker, e(&EventMethods::Bulk)},
        {"events.exportList", kUi, nullptr},
        {"events.exportIcs", kUi, nullptr},
        {"lunar.range", kWorker, e(&EventMethods::LunarRange)},
        {"ics.pickFile", kUi, nullptr},
        {"ics.preview", kWorker, nullptr},
        {"ics.import", kWorker, nullptr},
        {"tasks.lists", kWorker, nullptr},
        {"tasks.list", kWorker, nullptr},
        {"tasks.save", kWorker, nullptr},
        {"tasks.delete", kWorker, nullptr},
        {"tasks.createList", kWorker, nullptr},
        {"tasks.updateList", kWorker, nullptr},
        {"tasks.deleteList", kWorker, nullptr},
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
        {"backup.list", kWorker, nullptr},
        {"backup.run", kWorker, nullptr},
        {"backup.restore", kWorker, nullptr},
        {"backup.delete", kWorker, nullptr},
        {"backup.pickDir", kUi, nullptr},
        {"backup.pickFile", kUi, nullptr},
    };
    // Not built yet: registered, and answering so.
    for (RpcMethod& method : table)
        if (!method.handler) method.handler = NotImplemented(method.name);
    return table;
}

void RegisterRpcHandlers(Bridge& bridge, AppMethods& app, EventMethods& events) {
    for (RpcMethod& method : RpcMethodTable(app, events))
        bridge.Register(method.name, std::move(method.handler), method.runOnUiThread);
}

void RegisterRpcHandlers(Bridge& bridge) { RegisterRpcHandlers(bridge, AppMethods::Instance(), EventMethods::Instance()); }

}  // namespace qv
