// app/sharing_methods.h - the bridge methods of the sharing panel: what a
// calendar's sharing looks like, and adding, changing and removing the
// people it is shared with and its public access.
//
// Each function is a qv::RpcHandler for the method it names; all run on
// bridge workers. The work is the calendar's provider's (sync/provider.h),
// given a copy of the account; Google and Microsoft calendars the user owns
// can be shared, every other one answers "err.shareUnsupported". The
// changing methods emit nothing: the panel asks "calendars.sharing.get"
// again.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

// "calendars.sharing.get": {"id"} -> {"calendarId", "name", "provider",
// "canShare", "sharing" (the provider's list while online, else null, with
// "offline" or "sharingError"), "publish"} and the service's web addresses
// ("publicIcs", "publicWeb", "manageUrl", "subscribeUrl") by provider.
// "calendar not found".
nlohmann::json SharingGet(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.sharing.add": {"id", "email" (trimmed; must hold an "@"),
// "role" ("read")} -> true. "err.invalidEmail".
nlohmann::json SharingAdd(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.sharing.remove": {"id", "shareId"} -> true.
nlohmann::json SharingRemove(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.sharing.update": {"id", "email", "role" ("read"), "shareId"}
// -> true. Outlook has no role change: the new permission is added (the
// address checked as "add" does) before the old one goes, so a failure
// never leaves the person unshared.
nlohmann::json SharingUpdate(const nlohmann::json& params, const RpcContext& ctx);
// "calendars.sharing.setPublic": {"id", "role" ("" stops public access)}
// -> true.
nlohmann::json SharingSetPublic(const nlohmann::json& params, const RpcContext& ctx);

// The Outlook on the web page where the owner of address manages shared
// calendars: the consumer page for Microsoft's consumer mail domains, else
// the work-or-school page.
std::string OutlookSharingPage(const std::string& address);

}  // namespace qv
