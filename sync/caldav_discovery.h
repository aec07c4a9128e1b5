// sync/caldav_discovery.h - DiscoverCalDav, the search for a user's principal
// and calendar home, and AddCalDavAccount, which creates a CalDAV account
// from what the user entered. Run on a bridge worker or on the sync thread.
#pragma once

#include <string>

#include "foundation/db.h"
#include "foundation/records.h"
#include "sync/caldav_request.h"

namespace qv {

struct CalDavDiscovery {
    std::string principal;  // absolute addresses
    std::string home;
};

// current-user-principal on the address (after NormalizeFeedUrl), then on its
// origin + "/.well-known/caldav"; then calendar-home-set on the principal.
// Only a 401 fails (RpcFailure "err.caldavAuthDetail" at the principal step,
// "err.caldavAuth" at the home step); anything else falls back to the
// address itself, so that the first sync reports the real problem.
CalDavDiscovery DiscoverCalDav(const std::string& address, const CalDavCredentials& credentials);

// Discovery first (its failure propagates and nothing is saved), then a new
// "caldav" account with config "url" (as entered), "username", "password"
// (protected; an account whose password cannot be protected is not created),
// "principal" and "home", saved with Db::SaveAccount.
Account AddCalDavAccount(const std::string& address, const std::string& username,
                         const std::string& password, const std::string& displayName,
                         Db& db = Db::Instance());

}  // namespace qv
