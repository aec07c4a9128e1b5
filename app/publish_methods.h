// app/publish_methods.h - the bridge methods of published calendars: choosing
// the file, changing the mode or stopping, and opening the file's folder.
//
// Each function is a qv::RpcHandler; the comment names the method it
// answers and the thread the method table must give it. The entries and the
// pass are app/publishing.h's; these handlers reach them through
// PublishMethodServices().
#pragma once

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

class Publishing;
class PublishWorker;

struct PublishServices {
    Publishing& publishing;
    PublishWorker& worker;
};

// Publishing::Instance() and the controller's publish worker, unless a test
// put others in place.
const PublishServices& PublishMethodServices();

// "calendars.publish.pick" (UI): {"id", "mode" ("busy", else "full")} -> the
// path chosen in a save dialog, or null when cancelled. The entry is stored
// and the file written by the publish worker afterwards. RpcFailure
// "calendar not found" before any dialog.
nlohmann::json CalendarsPublishPick(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.publish.set" (worker): {"id", "stop" (false), "mode"} -> null
// after a stop (the entry goes, the file stays); otherwise the mode, when
// given, is stored ("busy", else "full"), the calendar is rewritten now, and
// the entry is answered (null fields absent; a calendar without a path
// writes nothing).
nlohmann::json CalendarsPublishSet(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.publish.openFolder" (worker): {"id"} -> true when the folder of
// the published path is an existing folder given by an absolute path and was
// handed to the desktop's opener; false otherwise (no entry, no path, a
// relative path, a folder part that is a file or missing).
nlohmann::json CalendarsPublishOpenFolder(const nlohmann::json& params, const RpcContext& ctx);

namespace testing {
// Puts services in place of the process-wide ones (not owned; set before any
// method runs); nullptr restores them.
void SetPublishServices(const PublishServices* services);
}  // namespace testing

}  // namespace qv
