// sync/oauth_config.h - OAuthConfig: how to reach one provider's OAuth 2
// service, built fresh from the settings at every use, and the seeding of
// the built-in client values at start-up.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv {

struct OAuthConfig {
    std::string authUrl;       // authorization endpoint
    std::string tokenUrl;      // token endpoint
    std::string clientId;      // sign-in refuses to start when empty
    std::string clientSecret;  // sent only when non-empty
    std::string scope;         // space-separated
    bool isMicrosoft = false;  // "localhost" in the redirect address; scope sent again on refresh
    std::vector<std::pair<std::string, std::string>> extraParams;  // appended to the authorization address
};

// Settings "googleClientId", "googleClientSecret"; access_type=offline,
// prompt=consent.
OAuthConfig GoogleOAuthConfig();
// Settings "microsoftClientId" and "microsoftTenant" ("common" when missing
// or empty; put into both paths as it stands); prompt=select_account.
OAuthConfig MicrosoftOAuthConfig();

// The values a distributor builds in (CMake cache variables QV_GOOGLE_CLIENT_ID,
// QV_GOOGLE_CLIENT_SECRET, QV_MICROSOFT_CLIENT_ID, QV_MICROSOFT_TENANT; all
// empty in the source).
struct OAuthBuiltIns {
    std::string googleClientId, googleClientSecret, microsoftClientId, microsoftTenant;
};
OAuthBuiltIns CompiledOAuthBuiltIns();

// Stores each non-empty built-in value whose setting is missing, so a value
// the user entered survives every start. Called once after the database
// opens. Throws DbError when a setting cannot be written.
void SeedOAuthSettings();
void SeedOAuthSettings(const OAuthBuiltIns& builtIns);

}  // namespace qv
