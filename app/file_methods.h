// app/file_methods.h - the bridge methods that move events between the
// calendar and files: the three exports, picking an iCalendar file, and
// previewing and importing one.
//
// Each function is a qv::RpcHandler; the comment names the method it
// answers and the thread the method table must give it. Content comes from
// the event service; these handlers only pick the file, read or write its
// bytes, and refuse files the user did not hand over (app/granted_paths.h).
#pragma once

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

// "events.exportInvite" (UI): {"id" (cut at "@"), "organizer"} -> the written
// path, or false when cancelled. The invitation is built before the dialog,
// so its errors come first.
nlohmann::json EventsExportInvite(const nlohmann::json& params, const RpcContext& ctx);
// "events.exportIcs" (UI): {"id" (cut at "@")} -> the series with all its
// overrides written, the path or false. "event not found" before any dialog.
nlohmann::json EventsExportIcs(const nlohmann::json& params, const RpcContext& ctx);
// "events.exportList" (UI): {"format" ("ics" | "csv"), "name", "ids" / "csv"}
// -> the path or false. "csv" writes a UTF-8 byte order mark and then the
// page's text byte for byte (guarding spreadsheet formulas is the page's job).
nlohmann::json EventsExportList(const nlohmann::json& params, const RpcContext& ctx);

// "ics.pickFile" (UI): an open dialog for one iCalendar file -> its path,
// granted for preview and import, or null.
nlohmann::json IcsPickFile(const nlohmann::json& params, const RpcContext& ctx);
// "ics.preview" (worker): {"path" (a granted path), else "text"; "url"} ->
// the event service's preview. With "url" the download replaces the text;
// webcal and webcals are fetched over https, and only http and https are
// spoken.
nlohmann::json IcsPreview(const nlohmann::json& params, const RpcContext& ctx);
// "ics.import" (worker): {"path" (a granted path), else "text"; "calendarId"
// (default: the setting "defaultCalendarId")} -> {"imported", "tasks"}.
nlohmann::json IcsImport(const nlohmann::json& params, const RpcContext& ctx);

}  // namespace qv
