// app/account_methods.h - the bridge methods of the accounts: listing them,
// the forms' presets, connecting Google, Microsoft, CalDAV, WebCal and
// holiday accounts, editing, ordering, removing and signing in again, sync
// on demand and the network state.
//
// Each function is a qv::RpcHandler for the method it names; all run on
// bridge workers. Every method that reaches a service calls RequireOnline
// (app/require_online.h) first; a new or signed-in account is synced at once
// (forced) and every window hears the change (EmitDataChanged). Ids from the
// page reach the store only through its bound parameters; addresses from the
// page reach only the HTTP client, which speaks http and https with
// certificate checks. No reply carries a password, token or client secret.
#pragma once

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

// "accounts.list": every account (hidden ones too) with "calendars",
// "taskLists" and "lastError" (the config's, "" when absent).
nlohmann::json AccountsList(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.calDavPresets": the CalDAV server presets.
nlohmann::json AccountsCalDavPresets(const nlohmann::json& params, const RpcContext& ctx);

// "accounts.addGoogle" / "accounts.addMicrosoft": the browser sign-in (the
// worker waits up to 300 s) -> the account, an existing one of the same
// address reused.
nlohmann::json AccountsAddGoogle(const nlohmann::json& params, const RpcContext& ctx);
nlohmann::json AccountsAddMicrosoft(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.cancelAuth": ends a waiting sign-in with its cancel error -> true.
nlohmann::json AccountsCancelAuth(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.addCalDav": {"url", "username", "password", "name"} -> the account
// after discovery.
nlohmann::json AccountsAddCalDav(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.addWebCal": {"url" (webcal:// becomes https://), "name", "color",
// "intervalMin" (360)} -> the account, once the address answered a calendar.
// "err.invalidIcsUrl" for any other scheme; "op.checkSubscription" with the
// answer's status for anything else.
nlohmann::json AccountsAddWebCal(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.addHoliday": {"region", "lang", "color", "name"} -> the holiday
// feed's account (a day's interval); the feed is fetched by the first sync.
nlohmann::json AccountsAddHoliday(const nlohmann::json& params, const RpcContext& ctx);

// "accounts.update": {"id", "name", "hidden" (a boolean), "order", "config"
// (only "intervalMin", "tasksEnabled" and "color" are taken)} -> the
// account. "account not found".
nlohmann::json AccountsUpdate(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.reorder": {"ids"} -> true; the accounts found get the orders 0,
// 1, ... in that order; unknown ids take no place.
nlohmann::json AccountsReorder(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.remove": {"id"} -> true, or false when no account has it. The
// account goes with its calendars, events, task lists and tasks; nothing is
// sent to the service. The last local account stays
// ("err.cannotDeleteDefaultLocal").
nlohmann::json AccountsRemove(const nlohmann::json& params, const RpcContext& ctx);
// "accounts.reauth": {"id", "password" (CalDAV)} -> true. CalDAV stores the
// new password (protected) without asking the server; Google and Microsoft
// sign in again. "account not found".
nlohmann::json AccountsReauth(const nlohmann::json& params, const RpcContext& ctx);

// "sync.now": {"accountId" ("" = all)} -> {"queued", "offline"}; a forced
// sync is asked for only while there is a network.
nlohmann::json SyncNow(const nlohmann::json& params, const RpcContext& ctx);
// "network.status": the application controller's network status.
nlohmann::json NetworkStatus(const nlohmann::json& params, const RpcContext& ctx);

}  // namespace qv
