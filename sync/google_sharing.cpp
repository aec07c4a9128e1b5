// sync/google_sharing.cpp - GoogleProvider's sharing operations on a
// calendar's ACL.
#include "sync/google_sharing.h"

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/api_base.h"
#include "sync/google_provider.h"
#include "sync/http_error.h"
#include "sync/oauth_config.h"
#include "sync/oauth_token.h"

namespace qv {
namespace {

using nlohmann::json;

// One name for the errors of all four sharing operations: RequireSuccess hands it to
// ThrowHttpError whichever request failed.
std::string SharingOperation() { return Tr("op.googleSharing", "Google calendar sharing"); }

// Returns only when the caller may go on; any other status throws. With goneIsDone, 404 and 410
// count as success, because the rule to be removed is already absent, so removing twice does no
// harm. Listing and adding pass false: there a 404 is a real failure.
void RequireSuccess(const HttpResponse& response, bool goneIsDone) {
    if (response.IsSuccess()) return;
    if (goneIsDone && (response.status == 404 || response.status == 410)) return;
    ThrowHttpError(SharingOperation(), response);
}

}  // namespace

std::string GoogleAclUrl(const Calendar& calendar) {
    return GoogleCalendarApiBase() + "/calendars/" + UrlEncode(calendar.remoteId) + "/acl";
}

// Unknown names fall to the weakest role, so unexpected input never grants more than free/busy.
// "owner" is among them: RoleFromGoogleAcl reports it, but this direction does not send it.
std::string GoogleAclRole(const std::string& role) {
    if (role == "write") return "writer";
    if (role == "read") return "reader";
    return "freeBusyReader";
}

// "owner" keeps its own name because ListSharing uses it to mark an entry as not removable.
std::string RoleFromGoogleAcl(const std::string& aclRole) {
    if (aclRole == "writer") return "write";
    if (aclRole == "reader") return "read";
    if (aclRole == "owner") return "owner";
    return "freeBusy";
}

json GoogleProvider::ListSharing(Account& account, const Calendar& calendar) {
    accessToken = GetValidAccessToken(account, GoogleOAuthConfig());
    const HttpResponse response = Send("GET", GoogleAclUrl(calendar));
    RequireSuccess(response, false);
    const json reply = ParseGoogleReply(response.body);
    json entries = json::array();
    std::string publicRole;
    // A reply that is not an object, or has no "items", gives an empty list and not an error; the
    // HTTP status was checked above.
    const json items = reply.is_object() ? reply.value("items", json::array()) : json::array();
    const std::string ownEmail = ToLower(account.email), calendarId = ToLower(calendar.remoteId);
    for (const json& rule : items.is_array() ? items : json::array()) {
        const json scope = rule.value("scope", json::object());
        const std::string type = scope.value("type", std::string());
        const std::string value = scope.value("value", std::string());
        const std::string role = RoleFromGoogleAcl(rule.value("role", std::string()));
        // The "default" scope stands for everyone, so its role is returned as "public" and not as
        // an entry. Scope types other than the four tested here are dropped.
        if (type == "default") {
            publicRole = role;
        } else if (type == "user" || type == "group" || type == "domain") {
            // Addresses are compared in lower case. The account's own rule and the one that
            // carries the calendar's own id are both shown but cannot be removed.
            const bool self = ToLower(value) == ownEmail || ToLower(value) == calendarId;
            entries.push_back({{"id", rule.value("id", std::string())},
                               {"email", value},
                               {"name", ""},
                               {"role", role},
                               {"removable", !self && role != "owner"}});
        }
    }
    // "public" stays empty when there is no "default" rule, the same empty role that makes
    // SetPublic remove it.
    return {{"entries", entries}, {"public", publicRole}, {"canPublic", true}};
}

void GoogleProvider::AddSharing(Account& account, const Calendar& calendar, const std::string& email,
                                const std::string& role) {
    accessToken = GetValidAccessToken(account, GoogleOAuthConfig());
    const json body = {{"role", GoogleAclRole(role)}, {"scope", {{"type", "user"}, {"value", email}}}};
    RequireSuccess(Send("POST", GoogleAclUrl(calendar) + "?sendNotifications=true", body), false);
}

void GoogleProvider::RemoveSharing(Account& account, const Calendar& calendar, const std::string& ruleId) {
    accessToken = GetValidAccessToken(account, GoogleOAuthConfig());
    // ruleId is the "id" of a ListSharing entry. Such ids have the form type:address, so ':' and
    // '@' must be encoded to stay within one path segment.
    RequireSuccess(Send("DELETE", GoogleAclUrl(calendar) + "/" + UrlEncode(ruleId)), true);
}

void GoogleProvider::SetPublic(Account& account, const Calendar& calendar, const std::string& role) {
    accessToken = GetValidAccessToken(account, GoogleOAuthConfig());
    if (role.empty()) {
        // The rule for everyone has the fixed id "default". A calendar that is not public answers
        // 404, which counts as done.
        RequireSuccess(Send("DELETE", GoogleAclUrl(calendar) + "/default"), true);
        return;
    }
    // Public access is never more than "reader": "write" also becomes "freeBusyReader" here,
    // unlike in GoogleAclRole.
    const json body = {{"role", role == "read" ? "reader" : "freeBusyReader"}, {"scope", {{"type", "default"}}}};
    RequireSuccess(Send("POST", GoogleAclUrl(calendar), body), false);
}

}  // namespace qv
