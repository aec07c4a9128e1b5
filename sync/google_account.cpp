// sync/google_account.cpp - ConnectGoogleAccount.
#include "sync/google_account.h"

#include <nlohmann/json.hpp>

#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/text.h"
#include "sync/api_base.h"
#include "sync/google_provider.h"
#include "sync/http_client.h"
#include "sync/oauth_config.h"
#include "sync/oauth_token.h"

namespace qv {

// Turns a sign-in into a stored account: the token pays for one userinfo request, the e-mail from
// that picks a listed Google account or leads to a new one, and the row is saved last, once the
// tokens are on it.
Account ConnectGoogleAccount(const SignInOptions& options) {
    const OAuthToken token = AuthorizeInteractive(GoogleOAuthConfig(), options);
    // The status is not looked at: without an address the account is still stored.
    const HttpResponse userinfo = HttpGet(GoogleUserinfoBase() + "/v1/userinfo", token.accessToken);
    const std::string email = JsonStringOr(ParseGoogleReply(userinfo.body), "email", "");

    Db& db = Db::Instance();
    const std::vector<Account> accounts = db.ListAccounts();
    Account account;
    bool found = false;
    if (!email.empty()) {
        for (const Account& a : accounts) {
            if (a.provider == "google" && ToLower(a.email) == ToLower(email)) {
                account = a;
                found = true;
            }
        }
    }
    if (!found) {
        account.id = NewId();
        account.provider = "google";
        // With three accounts listed, the new one gets order 3.
        account.order = static_cast<int32_t>(accounts.size());
    }
    account.email = email;
    account.name = email.empty() ? "Google" : email;
    // A status left from before the new sign-in no longer applies.
    account.status.clear();
    // An existing object keeps its other settings; anything else is replaced before StoreTokens
    // runs.
    if (!account.config.is_object()) account.config = nlohmann::json::object();
    StoreTokens(account, token);
    db.SaveAccount(account);
    return account;
}

}  // namespace qv
