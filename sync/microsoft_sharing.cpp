// sync/microsoft_sharing.cpp - MicrosoftProvider's calendar permissions.
#include "foundation/encoding.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/api_base.h"
#include "sync/http_error.h"
#include "sync/http_json.h"
#include "sync/microsoft_provider.h"
#include "sync/oauth.h"

namespace qv {
namespace {

using nlohmann::json;

// Lists, adds and removes the people a calendar is shared with, through the calendar's permission
// collection in Microsoft Graph. The three operations follow one path: get a usable token, keep it
// in accessToken, send a single request to the address from GraphPermissionsUrl, and throw through
// ThrowHttpError when the answer is a failure. Graph's roles are narrowed to "freeBusy", "read"
// and "write" on the way in, and AddSharing turns those names back into Graph's on the way out.
std::string SharingOperation() { return Tr("op.outlookSharing", "Outlook calendar sharing"); }

// From the first "@" to the end, lower-cased; "" without one.
std::string Domain(const std::string& address) {
    const std::size_t at = address.find('@');
    return at == std::string::npos ? std::string() : ToLower(address.substr(at));
}

}  // namespace

std::string GraphPermissionsUrl(const Calendar& calendar) {
    return GraphApiBase() + "/me/calendars/" + UrlEncode(calendar.remoteId) + "/calendarPermissions";
}

std::string FromGraphRole(const std::string& role) {
    if (role == "freeBusyRead") return "freeBusy";
    if (role == "limitedRead" || role == "read") return "read";
    // The prefix catches Graph's delegate roles, which can edit as "write" can.
    if (role == "write" || StartsWith(role, "delegate")) return "write";
    // An empty result tells ListSharing to leave the entry out, as happens with a role such as
    // "none".
    return "";
}

json MicrosoftProvider::ListSharing(Account& account, const Calendar& calendar) {
    accessToken = GetValidAccessToken(account, MicrosoftOAuthConfig());
    const HttpResponse response = HttpJson("GET", GraphPermissionsUrl(calendar), accessToken);
    if (!response.IsSuccess()) ThrowHttpError(SharingOperation(), response);
    const json reply = ParseJsonBody(response.body, false);
    json entries = json::array();
    for (const json& item : reply.value("value", json::array())) {
        const std::string role = FromGraphRole(item.value("role", std::string()));
        if (role.empty()) continue;
        const json address = item.value("emailAddress", json::object());
        entries.push_back({{"id", item.value("id", std::string())},
                           {"email", address.value("address", std::string())},
                           {"name", address.value("name", std::string())},
                           {"role", role},
                           {"removable", item.value("isRemovable", true)}});
    }
    return {{"entries", std::move(entries)}, {"public", ""}, {"canPublic", false}};
}

void MicrosoftProvider::AddSharing(Account& account, const Calendar& calendar, const std::string& email,
                                   const std::string& role) {
    accessToken = GetValidAccessToken(account, MicrosoftOAuthConfig());
    // Domain gives "" for an address without "@", so an empty own domain has to be ruled out
    // below; otherwise two such addresses would compare equal and count as one organization.
    const std::string own = Domain(account.email);
    // A role other than "write" or "read" falls through to "freeBusyRead", the narrowest of the
    // three, so an unknown name does not widen access.
    const json body = {{"emailAddress", {{"address", email}, {"name", email}}},
                       {"role", role == "write" ? "write" : role == "read" ? "read" : "freeBusyRead"},
                       {"isRemovable", true},
                       {"isInsideOrganization", !own.empty() && own == Domain(email)}};
    const HttpResponse response = HttpJson("POST", GraphPermissionsUrl(calendar), accessToken, body);
    if (!response.IsSuccess()) ThrowHttpError(SharingOperation(), response);
}

void MicrosoftProvider::RemoveSharing(Account& account, const Calendar& calendar, const std::string& entryId) {
    accessToken = GetValidAccessToken(account, MicrosoftOAuthConfig());
    const HttpResponse response =
        HttpJson("DELETE", GraphPermissionsUrl(calendar) + "/" + UrlEncode(entryId), accessToken);
    // A 404 means the entry is already gone, which is the result wanted, so removing it twice
    // succeeds.
    if (!response.IsSuccess() && response.status != 404) ThrowHttpError(SharingOperation(), response);
}

}  // namespace qv
