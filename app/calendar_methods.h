// app/calendar_methods.h - the bridge methods of the calendars: listing,
// editing, creating (local accounts only), deleting, choosing the default
// and exporting one as an iCalendar file.
//
// Each function is a qv::RpcHandler for the method it names; all run on
// bridge workers except "calendars.exportIcs", which shows a dialog and must
// run on the user-interface thread. Calendar edits stay on this machine:
// nothing is sent to a service.
#pragma once

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

// "calendars.list": every calendar, by order, then name.
nlohmann::json CalendarsList(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.update": {"id", and any of "name", "color", "visible",
// "reminderEnabled", "order", "tz"} -> the calendar; "accounts.changed" and
// "events.changed", and the reminders looked at again. "calendar not found".
nlohmann::json CalendarsUpdate(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.create": {"accountId", "name", "color"} -> the new calendar,
// last in its account, coloured from the shared palette by its position
// when no colour is given. "err.localOnlyCalendar".
nlohmann::json CalendarsCreate(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.delete": {"id"} -> true, or false when no calendar has it.
// Refused for a connected account's calendar ("err.deleteInService") and for
// the default calendar ("err.cannotDeleteDefaultCalendar").
nlohmann::json CalendarsDelete(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.setDefault": {"id"} -> true, then "settings.changed". Only an
// existing calendar that is not read-only; otherwise "calendar not found".
nlohmann::json CalendarsSetDefault(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.exportIcs" (UI thread): {"id"} -> the saved file's path, or
// false when the dialog was cancelled. Every event, nothing removed.
// "err.cannotSaveFile".
nlohmann::json CalendarsExportIcs(const nlohmann::json& params, const RpcContext& ctx);

}  // namespace qv
