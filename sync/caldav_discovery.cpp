// sync/caldav_discovery.cpp - DiscoverCalDav, AddCalDavAccount.
#include "sync/caldav_discovery.h"

#include "foundation/id.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "sync/caldav_bodies.h"
#include "sync/caldav_multistatus.h"
#include "sync/feed_url.h"
#include "sync/url_resolve.h"
#include "sync/xml_reader.h"

namespace qv {
namespace {

// The href inside the first 2xx property of this name among the responses.
// found is set when the property exists at all.
std::string PropertyHref(const XmlDocument& doc, std::string_view property, bool* found) {
    // The first response that has the property under a 2xx status decides, even when its href is
    // empty: the result is then "" with found set, which the home step tells apart from a property
    // that is absent.
    std::vector<const XmlNode*> responses;
    doc.root->FindAll("response", responses);
    for (const XmlNode* response : responses) {
        if (const XmlNode* prop = FindDavProperty(*response, property)) {
            if (found) *found = true;
            return prop->ChildText("href");
        }
    }
    return {};
}

}  // namespace

CalDavDiscovery DiscoverCalDav(const std::string& address, const CalDavCredentials& credentials) {
    const std::string base = NormalizeFeedUrl(address);
    CalDavDiscovery found;
    for (const std::string& candidate : {base, UrlOrigin(base) + "/.well-known/caldav"}) {
        const HttpResponse r = CalDavRequest("PROPFIND", candidate, credentials, kCalDavPrincipalBody, "0");
        if (r.status == 401)
            throw RpcFailure(Tr("err.caldavAuthDetail",
                                "CalDAV authentication failed: check the username and (app) password"));
        if (r.status != 207) continue;
        const std::string href = PropertyHref(ParseXml(r.body), "current-user-principal", nullptr);
        if (!href.empty()) {
            // Servers may answer with a bare path such as /principals/u1/, which has to be
            // resolved against the address that was asked.
            found.principal = ResolveHref(candidate, href);
            break;
        }
    }
    if (found.principal.empty()) found.principal = base;

    const HttpResponse r = CalDavRequest("PROPFIND", found.principal, credentials, kCalDavHomeBody, "0");
    if (r.status == 401) throw RpcFailure(Tr("err.caldavAuth", "CalDAV authentication failed"));
    if (r.status == 207) {
        bool present = false;
        const std::string href = PropertyHref(ParseXml(r.body), "calendar-home-set", &present);
        // Presence decides here, not a non-empty href: an empty one is still resolved against the
        // principal, and the fallback below acts only if the outcome is empty.
        if (present) found.home = ResolveHref(found.principal, href);
    }
    // The principal may itself be the fallback set above, so when both steps find nothing,
    // principal and home are both the normalized address.
    if (found.home.empty()) found.home = found.principal;
    return found;
}

Account AddCalDavAccount(const std::string& address, const std::string& username,
                         const std::string& password, const std::string& displayName, Db& db) {
    const CalDavDiscovery discovery = DiscoverCalDav(address, {username, password});
    // The password is kept only in its protected form; without protection
    // there is no account rather than one with a secret in clear.
    const std::string protectedPassword = DpapiProtect(password);
    // An empty result counts as a failure only when there was a password to protect, so an account
    // with an empty password can still be added.
    if (!password.empty() && protectedPassword.empty())
        throw RpcFailure(Tr("err.passwordProtect",
                            "The password could not be stored securely, so the account was not added."));

    Account account;
    account.id = NewId();
    account.provider = "caldav";
    account.name = displayName.empty() ? username : displayName;
    account.email = username;
    // The count of stored accounts becomes the position: with three accounts already there, the
    // new one gets 3.
    account.order = static_cast<int32_t>(db.ListAccounts().size());
    // CalDavSync reads these keys back: a non-empty "home" spares it a new discovery, and "url" is
    // what it starts from when "home" is empty.
    account.config = {{"url", address},
                      {"username", username},
                      {"password", protectedPassword},
                      {"principal", discovery.principal},
                      {"home", discovery.home}};
    db.SaveAccount(account);
    return account;
}

}  // namespace qv
