// The provider configurations as the program has them (this binary links no
// test hook), the seeding of built-in values, and GetQueryParam.
#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "support/temp_dir.h"
#include "sync/http_test_hook.h"
#include "sync/oauth.h"

namespace qv {
namespace {

using nlohmann::json;

// Each test runs on a new database file in its own temporary folder, so a setting the test has not
// written counts as never set. TearDown closes the database before the folder member is destroyed.
class OAuthConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        Db::Instance().Open(dir.File("quorvanta.db"));
    }
    void TearDown() override { Db::Instance().Close(); }
    test::TempDir dir;
};

TEST_F(OAuthConfigTest, CompiledAddressesAndTheTenant) {
    // The literal addresses below hold only without the test hook, so a binary that links it stops
    // here.
    ASSERT_FALSE(testing::HttpTestHookLinked());
    const OAuthConfig google = GoogleOAuthConfig();
    EXPECT_EQ(google.authUrl, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(google.tokenUrl, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(google.clientId, "");
    EXPECT_FALSE(google.isMicrosoft);

    const struct {
        json setting;  // null: never set
        std::string tenant;
    } kCases[] = {{nullptr, "common"}, {"", "common"}, {"contoso.example", "contoso.example"}};
    // The cases share one database and a setting stays once written, so the never-set case has to
    // come first. Unset and empty both fall back to "common"; any other text goes into both paths
    // as it is.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting.dump());
        if (!c.setting.is_null()) Db::Instance().SetSetting("microsoftTenant", c.setting);
        const OAuthConfig ms = MicrosoftOAuthConfig();
        const std::string base = "https://login.microsoftonline.com/" + c.tenant + "/oauth2/v2.0/";
        EXPECT_EQ(ms.authUrl, base + "authorize");
        EXPECT_EQ(ms.tokenUrl, base + "token");
        EXPECT_EQ(ms.clientSecret, "");
        EXPECT_TRUE(ms.isMicrosoft);
    }
}

// Each call builds its configuration from the settings: once the client ID goes from id-1 to id-2,
// the next call returns id-2 with the untouched secret-1 beside it. A cached configuration would
// fail here.
TEST_F(OAuthConfigTest, SettingsAreReadAtEveryUse) {
    Db::Instance().SetSetting("googleClientId", "id-1");
    Db::Instance().SetSetting("googleClientSecret", "secret-1");
    EXPECT_EQ(GoogleOAuthConfig().clientId, "id-1");
    Db::Instance().SetSetting("googleClientId", "id-2");
    EXPECT_EQ(GoogleOAuthConfig().clientId, "id-2");
    EXPECT_EQ(GoogleOAuthConfig().clientSecret, "secret-1");
    Db::Instance().SetSetting("microsoftClientId", "ms-1");
    EXPECT_EQ(MicrosoftOAuthConfig().clientId, "ms-1");
}

TEST_F(OAuthConfigTest, SeedingWritesOnlyMissingNonEmptyValues) {
    EXPECT_EQ(CompiledOAuthBuiltIns().googleClientSecret, "");  // nothing built in from the source
    Db::Instance().SetSetting("microsoftTenant", "user-tenant");
    Db::Instance().SetSetting("googleClientId", "");  // the user cleared it
    // The values are the Google ID, the Google secret, the Microsoft ID and the tenant, in that
    // order. Only the secret gets written: the Google ID exists although empty, the Microsoft ID
    // offered is empty, and the tenant holds the user's value.
    SeedOAuthSettings({"built-in-id", "built-in-secret", "", "built-in-tenant"});
    // The nullptr default comes back for a missing setting, which keeps it apart from one stored
    // as empty text.
    EXPECT_EQ(Db::Instance().GetSetting("googleClientId", nullptr), "");
    EXPECT_EQ(Db::Instance().GetSetting("googleClientSecret", nullptr), "built-in-secret");
    EXPECT_EQ(Db::Instance().GetSetting("microsoftClientId", nullptr), nullptr);
    EXPECT_EQ(Db::Instance().GetSetting("microsoftTenant", nullptr), "user-tenant");

    SeedOAuthSettings();  // the compiled values are empty: nothing changes
    EXPECT_EQ(Db::Instance().GetSetting("microsoftClientId", nullptr), nullptr);
}

TEST(GetQueryParam, FirstExactNameDecoded) {
    const struct {
        const char* query;
        const char* name;
        const char* value;
    } kCases[] = {
        {"code=abc&state=xyz", "state", "xyz"},
        {"code=a%2Fb%3D&state=1", "code", "a/b="},
        {"error_description=The+user%20said+no", "error_description", "The user said no"},
        {"code=first&code=second", "code", "first"},
        {"xcode=1&code=2", "code", "2"},
        {"code&code=2", "code", "2"},           // a part without "=" never matches
        {"Code=1", "code", ""},                 // names are compared exactly
        {"code=", "code", ""},
        {"state=a=b", "state", "a=b"},          // only the first "=" splits
        {"code=%zz%4", "code", "%zz%4"},        // broken escapes stay
        {"", "code", ""},
        {"a=1&&code=3", "code", "3"},
    };
    // An absent name and an empty value both give "", so the result alone does not tell "Code=1"
    // from "code=" when code is asked for.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(GetQueryParam(c.query, c.name), c.value);
    }
}

}  // namespace
}  // namespace qv
