// app/publish_methods.cpp - picking, setting and opening published calendars.
#include "app/publish_methods.h"

#include <glib.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <string>

#include "app/app_controller.h"
#include "app/data_change.h"
#include "app/file_dialog.h"
#include "app/publishing.h"
#include "calendar/default_calendars.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/records.h"
#include "foundation/rpc_failure.h"
#include "platform/desktop.h"

namespace qv {

using nlohmann::json;

namespace {

std::atomic<const PublishServices*> gReplacement{nullptr};

// Only the exact text picks the busy form; a mistaken mode publishes in full.
std::string ModeFrom(const json& value) { return value == kPublishBusy ? kPublishBusy : kPublishFull; }

// The folder part of a published path ("/" for a file at the root); a path
// without a slash is taken whole.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsAbsoluteFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const PublishServices& PublishMethodServices() {
    if (const PublishServices* replacement = gReplacement.load()) return *replacement;
    static const PublishServices services{Publishing::Instance(), AppController::Instance().PublishJobs()};
    return services;
}

json CalendarsPublishPick(const json& params, const RpcContext& ctx) {
    const std::string id = params.at("id").get<std::string>();
    const std::optional<Calendar> calendar = MethodServices().db.GetCalendar(id);
    if (!calendar) throw RpcFailure("calendar not found");

    const std::string path =
        ShowFileDialog(ctx.window, false, MakeFileFilter("file.icsFilter", "iCalendar files (*.ics)", "*.ics", true),
                       "ics", SanitizeFileName(calendar->name) + ".ics");
    if (path.empty()) return nullptr;

    const PublishServices& services = PublishMethodServices();
    PublishJob job{id, path, ModeFrom(params.value("mode", json(kPublishFull)))};
    Publishing& publishing = services.publishing;
    services.worker.Post([&publishing, job = std::move(job)] { publishing.RunJob(job); });
    return path;
}

json CalendarsPublishSet(const json& params, const RpcContext&) {
    const std::string id = params.at("id").get<std::string>();
    Publishing& publishing = PublishMethodServices().publishing;
    if (params.value("stop", false)) {
        publishing.SetPublishConfig(id, nullptr);
        return nullptr;
    }
    json config = json::object();
    if (params.contains("mode")) config["mode"] = ModeFrom(params.at("mode"));
    publishing.SetPublishConfig(id, config);
    return publishing.GetPublishConfig(id);
}

json CalendarsPublishOpenFolder(const json& params, const RpcContext&) {
    const std::string id = params.at("id").get<std::string>();
    const json entry = PublishMethodServices().publishing.GetPublishConfig(id);
    const std::string path = JsonStringOr(entry, "path", "");
    if (path.empty()) return false;

    // Only a folder goes to the opener: a crafted entry whose folder part is
    // a file must not be run by that file's default handler.
    const std::string folder = FolderOf(path);
    if (!IsAbsoluteFolder(folder)) return false;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return false;
    const std::string text = uri;
    g_free(uri);
    return platform::Desktop::Instance().OpenUri(text);
}

namespace testing {
void SetPublishServices(const PublishServices* services) { gReplacement.store(services); }
}  // namespace testing

}  // namespace qv
