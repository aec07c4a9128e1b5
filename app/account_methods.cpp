// app/account_methods.cpp - the account, sync and network methods.
#include "app/account_methods.h"

#include <optional>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/data_change.h"
#include "app/require_online.h"
#include "calendar/holidays_regions.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "sync/caldav_discovery.h"
#include "sync/caldav_presets.h"
#include "sync/feed_url.h"
#include "sync/google_account.h"
#include "sync/http_client.h"
#include "sync/http_error.h"
#include "sync/microsoft_account.h"
#include "sync/network_monitor.h"
#include "sync/oauth.h"
#include "sync/sync_scheduler.h"
#include "sync/webcal_provider.h"

namespace qv {

using nlohmann::json;

namespace {

// The id is required: at() throws the JSON library's exception when it is missing, and get throws
// when it is not a string. A well-formed id that no account has ends as "account not found". The
// caller gets a copy, so its edits reach the store only through SaveAccount.
Account RequireAccount(Db& db, const json& params) {
    std::optional<Account> account = db.GetAccount(params.at("id").get<std::string>());
    if (!account) throw RpcFailure("account not found");
    return *account;
}

// The last step of every add: the windows refresh, the account syncs now.
json Announce(const Account& account) {
    EmitDataChanged();
    // A delay of 0 and the forced flag. The request only queues the work, so the reply below
    // describes the account as it was before its first sync.
    MethodServices().scheduler.Request(account.id, 0, true);
    return AccountToJson(account);
}

}  // namespace

json AccountsList(const json&, const RpcContext&) {
    Db& db = MethodServices().db;
    // Starts as an explicit array so that a store without accounts answers [] and not null; the
    // two inner arrays do the same for an account without calendars or task lists.
    json result = json::array();
    for (const Account& account : db.ListAccounts()) {
        json item = AccountToJson(account);
        json calendars = json::array();
        for (const Calendar& calendar : db.ListCalendars(account.id)) calendars.push_back(CalendarToJson(calendar));
        json lists = json::array();
        for (const TaskList& list : db.ListTaskLists(account.id)) lists.push_back(TaskListToJson(list));
        item["calendars"] = std::move(calendars);
        item["taskLists"] = std::move(lists);
        // Lifted out of the config, so that the page need not look there.
        item["lastError"] = JsonStringOr(account.config, "lastError", "");
        result.push_back(std::move(item));
    }
    return result;
}

json AccountsCalDavPresets(const json&, const RpcContext&) { return CalDavPresets(); }

json AccountsAddGoogle(const json&, const RpcContext&) {
    // Comes before the sign-in, so that no browser is opened and no worker waits while there is no
    // network.
    RequireOnline();
    return Announce(ConnectGoogleAccount());
}

json AccountsAddMicrosoft(const json&, const RpcContext&) {
    RequireOnline();
    return Announce(ConnectMicrosoftAccount());
}

// The sign-in blocks the worker that started it, so this call arrives on another one. The answer
// is true whether or not a sign-in was waiting.
json AccountsCancelAuth(const json&, const RpcContext&) {
    CancelSignIn();
    return true;
}

json AccountsAddCalDav(const json& params, const RpcContext&) {
    RequireOnline();
    // A missing member becomes an empty string, while one of the wrong type throws. None of the
    // values is checked here; they go to AddCalDavAccount as they came.
    return Announce(AddCalDavAccount(params.value("url", std::string()), params.value("username", std::string()),
                                     params.value("password", std::string()), params.value("name", std::string()),
                                     MethodServices().db));
}

json AccountsAddWebCal(const json& params, const RpcContext&) {
    RequireOnline();
    const std::string url = NormalizeFeedUrl(params.value("url", std::string()));
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://"))
        throw RpcFailure(Tr("err.invalidIcsUrl", "This is not a valid ICS address"));
    // The address is tried before anything is stored, so a refused one leaves no account behind.
    // The marker looked for has 15 characters, so a body of 14 bytes or fewer cannot contain it.
    const HttpResponse response = HttpGet(url, "");
    // A page that answers 200 with something else (a sign-in page, a site's
    // home page) must not become an empty subscription.
    if (!response.IsSuccess() || response.body.size() <= 14 ||
        response.body.find("BEGIN:VCALENDAR") == std::string::npos)
        ThrowHttpError(Tr("op.checkSubscription", "Checking the subscription address"), response);
    // Without "intervalMin" the feed is read every 360 minutes, which is six hours. The false
    // marks an ordinary feed; AccountsAddHoliday passes true.
    return Announce(AddWebCalAccount(url, params.value("name", std::string()), params.value("color", std::string()),
                                     params.value("intervalMin", 360), false, MethodServices().db));
}

json AccountsAddHoliday(const json& params, const RpcContext&) {
    RequireOnline();
    // Built from a region and a language instead of being typed by the user, so it is not
    // downloaded for a check as in AccountsAddWebCal.
    const std::string url =
        HolidayCalendarUrl(params.value("region", std::string("south_korea")), params.value("lang", std::string("ko")));
    // 1440 minutes are one day.
    return Announce(AddWebCalAccount(url, params.value("name", Tr("default.holidays", "Holidays")),
                                     params.value("color", std::string("#E5484D")), 1440, true, MethodServices().db));
}

// A partial edit: members left out keep their stored values. A name, hidden flag or order of the
// wrong type, null included, throws before SaveAccount, so nothing of the edit is stored.
json AccountsUpdate(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    Account account = RequireAccount(db, params);
    if (params.contains("name")) account.name = params.at("name").get<std::string>();
    if (params.contains("hidden")) account.hidden = params.at("hidden").get<bool>();
    if (params.contains("order")) account.order = params.at("order").get<int32_t>();
    // A "config" that is not an object is passed over without an error, and the other members
    // still apply.
    if (const auto config = params.find("config"); config != params.end() && config->is_object()) {
        // Assigning by key throws on a stored config that is, say, a string or an array, so such a
        // value is replaced by an empty object first.
        if (!account.config.is_object()) account.config = json::object();
        // Addresses, user names and secrets change only through their own
        // forms, never through this general edit.
        for (const char* key : {"intervalMin", "tasksEnabled", "color"})
            if (const auto it = config->find(key); it != config->end()) account.config[key] = *it;
    }
    db.SaveAccount(account);
    EmitDataChanged();
    return AccountToJson(account);
}

// Only accounts that are found use up a position: ids "a", "gone", "b" give a 0 and b 1. An id
// listed twice keeps its later position, and accounts not listed keep their old order. The whole
// list is converted before the first save, so an element that is not a string changes nothing.
json AccountsReorder(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    int32_t position = 0;
    for (const std::string& id : params.at("ids").get<std::vector<std::string>>()) {
        std::optional<Account> account = db.GetAccount(id);
        if (!account) continue;
        account->order = position++;
        db.SaveAccount(*account);
    }
    EmitDataChanged();
    return true;
}

json AccountsRemove(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    const std::optional<Account> account = db.GetAccount(params.at("id").get<std::string>());
    // An unknown id is an answer, not an error, and the windows are not told since nothing
    // changed.
    if (!account) return false;
    if (account->provider == "local") {
        // The count includes the account to be removed: with one local account it is 1 and the
        // removal is refused, with two it goes through. Accounts of other providers do not count.
        int locals = 0;
        for (const Account& other : db.ListAccounts())
            if (other.provider == "local") ++locals;
        if (locals < 2)
            throw RpcFailure(Tr("err.cannotDeleteDefaultLocal", "The default local account cannot be deleted"));
    }
    db.DeleteAccount(account->id);
    EmitDataChanged();
    return true;
}

json AccountsReauth(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    Account account = RequireAccount(db, params);
    if (account.provider == "caldav") {
        // Without a password nothing is stored for a CalDAV account; the call then only asks for a
        // sync.
        if (params.contains("password")) {
            const std::string password = params.at("password").get<std::string>();
            const std::string sealed = DpapiProtect(password);
            // An empty protected form would silently drop the password.
            if (!password.empty() && sealed.empty())
                throw RpcFailure(Tr("err.passwordNotChanged",
                                    "The password could not be stored securely, so it was not changed."));
            if (!account.config.is_object()) account.config = json::object();
            account.config["password"] = sealed;
            // Cleared in the same save that stores the new password, and only once the protected
            // form is known to be usable.
            account.status.clear();
            db.SaveAccount(account);
        }
    } else {
        RequireOnline();
        // The result replaces the local copy, so the sync below is asked for the account that
        // actually signed in, which can differ from the one named by "id". An account of another
        // provider only gets the sync.
        if (account.provider == "google") account = ConnectGoogleAccount();
        else if (account.provider == "microsoft") account = ConnectMicrosoftAccount();
    }
    MethodServices().scheduler.Request(account.id, 0, true);
    EmitDataChanged();
    return true;
}

json SyncNow(const json& params, const RpcContext&) {
    const std::string accountId = params.value("accountId", std::string());
    // Being offline is reported in the reply here, not raised as an error as RequireOnline would
    // do.
    if (!MethodNetwork().IsConnected()) return json{{"queued", false}, {"offline", true}};
    MethodServices().scheduler.Request(accountId, 0, true);
    return json{{"queued", true}, {"offline", false}};
}

// Uses the controller's own function, so this reply has the same members as the "network.status"
// event.
json NetworkStatus(const json&, const RpcContext&) { return AppController::Instance().GetNetworkStatus(); }

}  // namespace qv
