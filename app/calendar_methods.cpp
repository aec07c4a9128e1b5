// app/calendar_methods.cpp - the calendar methods.
#include "app/calendar_methods.h"

#include <optional>
#include <string>

#include "app/bridge.h"
#include "app/data_change.h"
#include "app/file_dialog.h"
#include "app/settings.h"
#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/id.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "sync/calendar_palette.h"

namespace qv {

using nlohmann::json;

namespace {

// Throws instead of returning an empty value, so a caller can edit the result without checking it.
// The result is a copy: changes reach the database only through SaveCalendar.
Calendar RequireCalendar(Db& db, const std::string& id) {
    std::optional<Calendar> calendar = db.GetCalendar(id);
    if (!calendar) throw RpcFailure("calendar not found");
    return *calendar;
}

}  // namespace

json CalendarsList(const json&, const RpcContext&) {
    // Begins as an array, not a null value, so that having no calendars answers [] and not null.
    json result = json::array();
    for (const Calendar& calendar : MethodServices().db.ListCalendars("")) result.push_back(CalendarToJson(calendar));
    return result;
}

json CalendarsUpdate(const json& params, const RpcContext&) {
    const DataServices& services = MethodServices();
    // A missing "id", or one that is not a string, throws here, before anything is written or
    // announced.
    Calendar calendar = RequireCalendar(services.db, params.at("id").get<std::string>());
    // Changes only the local copy, so a throw at this step leaves the stored calendar as it was.
    ApplyCalendarJson(params, calendar);
    services.db.SaveCalendar(calendar);
    // Announced after the save, so a page that reads the calendars again on hearing the event gets
    // the new values.
    services.bridge.Emit("accounts.changed", json::object());
    services.bridge.Emit("events.changed", json::object());
    // A calendar switched off or back on changes which reminders are due.
    ReminderEngine::Instance().Wake();
    return CalendarToJson(calendar);
}

json CalendarsCreate(const json& params, const RpcContext&) {
    const DataServices& services = MethodServices();
    const std::optional<Account> account = services.db.GetAccount(params.at("accountId").get<std::string>());
    // An unknown account and one with another provider get the same refusal, and the account is
    // not read past this test.
    if (!account || account->provider != "local")
        throw RpcFailure(Tr("err.localOnlyCalendar", "New calendars can only be created in a local account"));
    // Counted before the new calendar is saved, so the count is its zero-based position: in an
    // account with two calendars it gets order 2 and the third palette colour. The remainder
    // starts the palette again once the count reaches its size.
    const std::size_t count = services.db.ListCalendars(account->id).size();
    Calendar calendar;
    calendar.id = NewId();
    calendar.accountId = account->id;
    // The fallback covers only an absent key; a "name" or "color" that is present but not a string
    // throws, before the save.
    calendar.name = params.value("name", Tr("default.newCalendar", "New calendar"));
    calendar.color = params.value("color", std::string(kCalendarPalette[count % kCalendarPalette.size()]));
    calendar.order = static_cast<int32_t>(count);
    services.db.SaveCalendar(calendar);
    services.bridge.Emit("accounts.changed", json::object());
    return CalendarToJson(calendar);
}

json CalendarsDelete(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    const std::optional<Calendar> calendar = db.GetCalendar(params.at("id").get<std::string>());
    // An unknown id is answered with false, not an error, so deleting the same calendar twice does
    // no harm.
    if (!calendar) return false;
    const std::optional<Account> account = db.GetAccount(calendar->accountId);
    // A calendar whose account no longer exists passes this test, so it can still be deleted.
    if (account && account->provider != "local" && account->provider != "holiday")
        throw RpcFailure(Tr("err.deleteInService",
                            "Delete calendars of a connected account in that service. (You can hide them here.)"));
    // Tested before the deletion, so this method does not leave the setting naming a calendar that
    // is gone.
    if (db.GetSetting("defaultCalendarId", "") == calendar->id)
        throw RpcFailure(Tr("err.cannotDeleteDefaultCalendar", "The default calendar cannot be deleted"));
    db.DeleteCalendar(calendar->id);
    EmitDataChanged();
    return true;
}

json CalendarsSetDefault(const json& params, const RpcContext&) {
    const DataServices& services = MethodServices();
    const std::string id = params.at("id").get<std::string>();
    // New events go to the default calendar, so it must be one that can
    // take them.
    const std::optional<Calendar> calendar = services.db.GetCalendar(id);
    if (!calendar || calendar->readOnly) throw RpcFailure("calendar not found");
    services.db.SetSetting("defaultCalendarId", id);
    // The settings are loaded after the write, so that the event can carry the new default.
    services.bridge.Emit("settings.changed", LoadSettings());
    return true;
}

json CalendarsExportIcs(const json& params, const RpcContext& ctx) {
    const DataServices& services = MethodServices();
    const std::string id = params.at("id").get<std::string>();
    // Looked up only to suggest a file name; when it is not found, the suggestion is
    // "calendar.ics".
    const std::optional<Calendar> calendar = services.db.GetCalendar(id);
    // The text is made before the dialog opens, so a failure shows before the user picks a file,
    // and changes made while the dialog is open are not in the export.
    const std::string document = services.events.PublishCalendarIcs(id, kExportAsStored);
    const std::string path =
        ShowFileDialog(ctx.window, false, MakeFileFilter("file.icsFilter", "iCalendar files (*.ics)", "*.ics", true),
                       "ics", SanitizeFileName(calendar ? calendar->name : "calendar") + ".ics");
    if (path.empty()) return false;
    if (!WriteFileAll(path, document)) throw RpcFailure(Tr("err.cannotSaveFile", "Cannot save the file"));
    return path;
}

}  // namespace qv
