// sync/microsoft_account.cpp - connecting a Microsoft account.
#include "sync/microsoft_account.h"

#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/text.h"
#include "sync/api_base.h"
#include "sync/http_client.h"
#include "sync/http_json.h"

namespace qv {

// Signs the user in, asks Graph for their address and files the tokens under a matching or new
// account. AuthorizeInteractive runs first, so when it throws no account has been touched.
Account ConnectMicrosoftAccount(const SignInOptions& options) {
    const OAuthToken token = AuthorizeInteractive(MicrosoftOAuthConfig(), options);

    // Any status: without an address the account is still made, as "Outlook".
    const nlohmann::json me = ParseJsonBody(HttpGet(GraphApiBase() + "/me", token.accessToken).body, false);
    std::string address;
    // A body that is not JSON parses to a discarded value, which is no object, so address stays
    // empty.
    if (me.is_object()) {
        address = me.value("mail", std::string());
        if (address.empty()) address = me.value("userPrincipalName", std::string());
    }

    Db& db = Db::Instance();
    const std::vector<Account> accounts = db.ListAccounts();
    std::optional<Account> account;
    for (const Account& a : accounts) {
        // An empty address matches nothing, so such a sign-in gets a new account.
        if (a.provider == "microsoft" && !address.empty() && ToLower(a.email) == ToLower(address)) account = a;
    }
    if (!account) {
        account.emplace();
        account->id = NewId();
        account->provider = "microsoft";
        // Counts from zero: with three accounts stored, the new one gets 3.
        account->order = static_cast<int32_t>(accounts.size());
    }
    account->email = address;
    account->name = address.empty() ? "Outlook" : address;
    account->status.clear();
    StoreTokens(*account, token);
    db.SaveAccount(*account);
    return *account;
}

}  // namespace qv
