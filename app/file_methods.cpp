// app/file_methods.cpp - exports, picking, preview and import.
#include "app/file_methods.h"

#include <optional>
#include <string>
#include <vector>

#include "app/data_change.h"
#include "app/file_dialog.h"
#include "app/granted_paths.h"
#include "calendar/event_service.h"
#include "calendar/ics_writer.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/rpc_failure.h"
#include "foundation/settings_reader.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/feed_url.h"
#include "sync/http_client.h"
#include "sync/http_error.h"

namespace qv {

using nlohmann::json;

namespace {

// Moves events between the event service and files or downloads. The exports build their whole
// document in memory and pass it to SaveToChosenFile, which asks for a path and writes once, so a
// cancelled dialog leaves the disk untouched. In the other direction IcsPickFile grants the chosen
// path and returns it to the page, which sends it back to IcsPreview or IcsImport. Both read
// through SourceText, which demands the grant, so a path must be granted before either call.
struct FileKind {
    const char* key;
    const char* fallback;
    const char* pattern;
    // Held without the dot, which is added both to the proposed name and to a name typed without
    // an extension.
    const char* extension;
};

constexpr FileKind kIcsFile{"file.icsFilter", "iCalendar files (*.ics)", "*.ics", "ics"};
constexpr FileKind kCsvFile{"file.csvFilter", "CSV files (*.csv)", "*.csv", "csv"};

// An occurrence id names its series before the "@".
std::string SeriesId(const std::string& id) { return id.substr(0, id.find('@')); }

// The save dialog, then one write: the path, or false when cancelled.
json SaveToChosenFile(const RpcContext& ctx, const FileKind& kind, const std::string& name,
                      const std::string& bytes) {
    // The name is cleaned before the extension is added, so trailing dots of a title go and an
    // empty title still proposes "calendar.ics".
    const std::string path =
        ShowFileDialog(ctx.window, false, MakeFileFilter(kind.key, kind.fallback, kind.pattern, true),
                       kind.extension, SanitizeFileName(name) + "." + kind.extension);
    // Cancelling is an ordinary answer, false, whereas a failed write throws.
    if (path.empty()) return false;
    if (!WriteFileAll(path, bytes)) throw RpcFailure(Tr("err.cannotSaveFile", "Cannot save the file"));
    return path;
}

// Step 1 of preview and import: a granted file, else the page's text.
std::string SourceText(const json& params) {
    // A "path" wins over "text" whenever the member is present; a null path counts as present and
    // throws on conversion.
    if (params.contains("path")) {
        const std::string path = params.at("path").get<std::string>();
        // Must stay ahead of the read: it throws for a path without a grant, so such a file is
        // never opened.
        GrantedPaths::Instance().Require(path);
        return ReadFileLimited(path);
    }
    return params.value("text", std::string());
}

}  // namespace

json EventsExportInvite(const json& params, const RpcContext& ctx) {
    const std::string id = SeriesId(params.at("id").get<std::string>());
    const std::string organizer = Trim(params.value("organizer", std::string()));
    const DataServices& services = MethodServices();
    const std::string document = services.events.ExportInvite(id, organizer);
    // Read only for the proposed file name; without a row the name is "invite".
    const std::optional<Event> event = services.db.GetEvent(id);
    return SaveToChosenFile(ctx, kIcsFile, event ? event->title : "invite", document);
}

json EventsExportIcs(const json& params, const RpcContext& ctx) {
    const std::string id = SeriesId(params.at("id").get<std::string>());
    Db& db = MethodServices().db;
    const std::optional<Event> event = db.GetEvent(id);
    // Unlike the invitation, this document is built from the row itself, so a missing event has to
    // stop here before it is dereferenced.
    if (!event) throw RpcFailure("event not found");
    const std::string document = IcsSingleEventDocument(*event, db.ListExceptions(event->id));
    return SaveToChosenFile(ctx, kIcsFile, event->title, document);
}

json EventsExportList(const json& params, const RpcContext& ctx) {
    const std::string format = params.value("format", std::string("ics"));
    const std::string name = params.value("name", std::string("Quorvanta"));
    // Any format other than "csv" takes the iCalendar path below, unknown words included.
    if (format == "csv") {
        const std::string csv = params.value("csv", std::string());
        return SaveToChosenFile(ctx, kCsvFile, name, "\xEF\xBB\xBF" + csv);
    }
    std::vector<std::string> ids;
    // get copies the elements into a vector that lives as long as the loop, so nothing refers to
    // the temporary from value. Entries that are not strings are skipped: ["a", 5, "b"] exports
    // "a" and "b".
    for (const json& id : params.value("ids", json::array()).get<std::vector<json>>())
        if (id.is_string()) ids.push_back(id.get<std::string>());
    // The document is an argument, so it is built before the dialog opens and its errors come
    // first.
    return SaveToChosenFile(ctx, kIcsFile, name, MethodServices().events.ExportEventsIcs(ids, name));
}

json IcsPickFile(const json&, const RpcContext& ctx) {
    const std::string path = ShowFileDialog(
        ctx.window, true, MakeFileFilter(kIcsFile.key, kIcsFile.fallback, kIcsFile.pattern, true), kIcsFile.extension,
        "");
    if (path.empty()) return nullptr;
    // Grants the very string that is returned, since later checks compare it byte for byte.
    GrantedPaths::Instance().Grant(path);
    return path;
}

json IcsPreview(const json& params, const RpcContext&) {
    // Runs even when a "url" is given, so a path without a grant is refused before any download.
    std::string text = SourceText(params);
    if (params.contains("url")) {
        // The HTTP client speaks http and https only; any other scheme comes
        // back as its "invalid url" failure.
        const HttpResponse response = HttpGet(NormalizeFeedUrl(params.at("url").get<std::string>()), "");
        // Checked before the body is used, so that a server's error page is not parsed as a
        // calendar.
        if (!response.IsSuccess()) ThrowHttpError(Tr("op.icsDownload", "Downloading ICS"), response);
        text = response.body;
    }
    return MethodServices().events.PreviewIcs(text);
}

json IcsImport(const json& params, const RpcContext&) {
    const std::string text = SourceText(params);
    const DataServices& services = MethodServices();
    std::string calendarId = params.value("calendarId", std::string());
    // A missing and an empty "calendarId" are treated alike. If the setting is absent too, the
    // empty string goes on to the import.
    if (calendarId.empty()) calendarId = SettingsReader(services.db).String("defaultCalendarId", "");
    return services.events.ImportIcsIntoCalendar(text, calendarId);
}

}  // namespace qv
