// sync/oauth_config.cpp - the two provider configurations and the seeding of
// the built-in client values.
#include "sync/oauth_config.h"

#include "foundation/db.h"
#include "sync/api_base.h"
#include "sync/oauth_builtin.h"

namespace qv {
namespace {

// Builds the OAuth settings of the two providers from stored values and fills in the built-in ones
// at start-up. Both configuration functions read the database through TextSetting on each call, so
// a changed setting takes effect at the next use. SeedOAuthSettings writes the same four keys they
// read.
std::string TextSetting(const char* key) {
    const nlohmann::json value = Db::Instance().GetSetting(key, "");
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

OAuthConfig GoogleOAuthConfig() {
    OAuthConfig config;
    config.authUrl = GoogleAuthBase() + "/o/oauth2/v2/auth";
    config.tokenUrl = GoogleTokenBase() + "/token";
    config.clientId = TextSetting("googleClientId");
    config.clientSecret = TextSetting("googleClientSecret");
    // Scope names, not addresses the program visits: never rerouted.
    config.scope = "openid email profile https://www.googleapis.com/auth/calendar "
                   "https://www.googleapis.com/auth/tasks";
    config.isMicrosoft = false;
    // Google issues a refresh token for offline access, and the forced consent makes it issue one
    // again when the user has agreed before.
    config.extraParams = {{"access_type", "offline"}, {"prompt", "consent"}};
    return config;
}

OAuthConfig MicrosoftOAuthConfig() {
    std::string tenant = TextSetting("microsoftTenant");
    if (tenant.empty()) tenant = "common";
    OAuthConfig config;
    config.authUrl = MicrosoftLoginBase() + "/" + tenant + "/oauth2/v2.0/authorize";
    config.tokenUrl = MicrosoftLoginBase() + "/" + tenant + "/oauth2/v2.0/token";
    config.clientId = TextSetting("microsoftClientId");
    // Without offline_access Microsoft returns no refresh token. The client secret is left empty
    // here, so the token requests carry none.
    config.scope = "offline_access openid email profile User.Read Calendars.ReadWrite Tasks.ReadWrite";
    config.isMicrosoft = true;
    config.extraParams = {{"prompt", "select_account"}};
    return config;
}

OAuthBuiltIns CompiledOAuthBuiltIns() {
    // Filled by position: the order must follow the members of OAuthBuiltIns, and since they are
    // all strings, a swap would still compile.
    return {QV_BUILTIN_GOOGLE_CLIENT_ID, QV_BUILTIN_GOOGLE_CLIENT_SECRET,
            QV_BUILTIN_MICROSOFT_CLIENT_ID, QV_BUILTIN_MICROSOFT_TENANT};
}

void SeedOAuthSettings() { SeedOAuthSettings(CompiledOAuthBuiltIns()); }

void SeedOAuthSettings(const OAuthBuiltIns& builtIns) {
    // The pointers refer into builtIns, which outlives this table.
    const std::pair<const char*, const std::string*> kValues[] = {
        {"googleClientId", &builtIns.googleClientId},
        {"googleClientSecret", &builtIns.googleClientSecret},
        {"microsoftClientId", &builtIns.microsoftClientId},
        {"microsoftTenant", &builtIns.microsoftTenant},
    };
    Db& db = Db::Instance();
    for (const auto& [key, value] : kValues) {
        // The null default tells a missing setting from a stored empty text; the latter counts as
        // present and is not overwritten.
        if (value->empty() || !db.GetSetting(key, nullptr).is_null()) continue;
        db.SetSetting(key, *value);
    }
}

}  // namespace qv
