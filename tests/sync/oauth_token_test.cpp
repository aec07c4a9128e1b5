// Tokens: parsing token answers, protected storage in the account's config,
// and GetValidAccessToken's refresh against the fake services, with the
// account's status as the store keeps it. Token values are compared without
// printing them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "foundation/rpc_failure.h"
#include "oauth_fixture.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr int64_t kNow = 1700000000;

// Builds an answer without any network. A transport failure is written as status 0 with the error
// text filled in.
HttpResponse Answer(int status, const std::string& body, const std::string& error = "") {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.error = error;
    return r;
}

// Adds a fixed clock and refresh tokens known to the fake to the shared fixture. Its SetUp hides
// the base version, so it has to call that itself; the inherited TearDown resets the clock.
class TokenTest : public test::OAuthTest {
protected:
    void SetUp() override {
        OAuthTest::SetUp();
        qv::testing::SetOAuthClock([] { return kNow; });
        SeedRefreshTokens();
    }

    // Kept apart from SetUp because a test that resets the fake must seed it again. Each token
    // belongs to one client ID, matching those the base fixture puts in the settings.
    void SeedRefreshTokens() {
        fake.Call(json::parse(R"({"cmd": "seed", "service": "oauth", "data": {"refreshTokens": [
            {"token": "rt-google", "client": "test-google-client"},
            {"token": "rt-microsoft", "client": "test-microsoft-client"}]}})"));
    }

    // An account holding these tokens, saved; "" leaves a token out.
    Account Saved(const std::string& access, int64_t expiresAt, const std::string& refresh,
                  const std::string& status = "") {
        Account account;
        account.id = "acc-1";
        account.provider = "google";
        account.status = status;
        OAuthToken token{access, refresh, "", expiresAt};
        // StoreTokens is used only when there is an access token. A refresh token alone is
        // protected and written directly, which gives an account that holds no access token at
        // all.
        if (!access.empty()) StoreTokens(account, token);
        else if (!refresh.empty()) account.config["refreshToken"] = DpapiProtect(refresh);
        account.config["expiresAt"] = expiresAt;
        Db::Instance().SaveAccount(account);
        return account;
    }
    // Reads the account back from the database, so checks on it prove what was saved and not just
    // what the caller's copy holds. Saved must have run first, since the result is dereferenced
    // unchecked.
    Account Stored() { return *Db::Instance().GetAccount("acc-1"); }
    std::string Plain(const Account& a, const char* key) {
        return DpapiUnprotect(a.config.value(key, std::string()));
    }
};

// This test does not use the fixture, so it sets and resets the clock itself. The expiry is now
// plus expires_in minus 60: 1200 gives 1140 seconds, the text "1800" gives 1740, and a missing
// value counts as 3600 and gives 3540.
TEST(ParseTokenResponse, AnswersAndRefusals) {
    qv::testing::SetOAuthClock([] { return kNow; });
    const struct {
        const char* name;
        HttpResponse response;
        std::string error;  // "" = a token
        OAuthToken token;
    } kCases[] = {
        {"full", Answer(200, R"({"access_token":"a","refresh_token":"r","id_token":"i","expires_in":1200})"),
         "", {"a", "r", "i", kNow + 1200 - 60}},
        {"no expires_in", Answer(200, R"({"access_token":"a"})"), "", {"a", "", "", kNow + 3540}},
        {"expires_in as text", Answer(201, R"({"access_token":"a","expires_in":"1800"})"), "",
         {"a", "", "", kNow + 1740}},
        {"no access_token", Answer(200, R"({"refresh_token":"rt-secret"})"), "Op: HTTP 200", {}},
        {"empty access_token", Answer(200, R"({"access_token":""})"), "Op: HTTP 200", {}},
        {"access_token not text", Answer(200, R"({"access_token":5})"), "Op: HTTP 200", {}},
        {"2xx text", Answer(200, "access_token=at-secret"), "Op: HTTP 200", {}},
        {"error object", Answer(400, R"({"error":"invalid_grant","error_description":"Revoked"})"),
         "Op: HTTP 400 invalid_grant - Revoked", {}},
        {"error text", Answer(400, "code=code-secret is bad"), "Op: HTTP 400", {}},
        {"transport", Answer(0, "", "cancelled"), "Op: cancelled", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            const OAuthToken t = ParseTokenResponse(c.response, "Op");
            // Reached only when a token came back, so a case that expected a refusal fails here.
            // In the handler below, an unexpected refusal fails in the same way against the empty
            // text.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(t.accessToken, c.token.accessToken);
            EXPECT_EQ(t.refreshToken, c.token.refreshToken);
            EXPECT_EQ(t.idToken, c.token.idToken);
            EXPECT_EQ(t.expiresAt, c.token.expiresAt);
        } catch (const RpcFailure& e) {
            // The whole message is compared, which proves that bodies such as
            // "access_token=at-secret" are left out. Only the error and error_description fields
            // of a JSON answer are added to the status.
            EXPECT_EQ(e.what(), c.error);
        }
    }
    qv::testing::SetOAuthClock(nullptr);
}

TEST_F(TokenTest, StoredTokensAreProtectedAndARefreshTokenIsOnlyAdded) {
    Account account;
    StoreTokens(account, {"at-1", "rt-1", "", 123});
    EXPECT_NE(account.config["accessToken"], "at-1");
    EXPECT_TRUE(Plain(account, "accessToken") == "at-1");
    EXPECT_TRUE(Plain(account, "refreshToken") == "rt-1");
    EXPECT_EQ(account.config["expiresAt"], 123);
    // An answer without a refresh token must not erase the stored one, or the account could not
    // refresh again once at-2 expires.
    StoreTokens(account, {"at-2", "", "", 456});
    EXPECT_TRUE(Plain(account, "accessToken") == "at-2");
    EXPECT_TRUE(Plain(account, "refreshToken") == "rt-1");
}

TEST_F(TokenTest, TokensThatCannotBeProtectedAreNotStored) {
    test::TempDir badKeys;
    std::ofstream(badKeys.File("secret.key")) << std::string(32, 'k');
    chmod(badKeys.File("secret.key").c_str(), 0644);  // others can read it: refused
    // The change is global; the base TearDown sets the key folder back.
    qv::testing::SetProtectionKeyDir(badKeys.path());
    Account account;
    account.config = {{"accessToken", "old"}};
    // The inner handler checks the text and throws again, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        try { StoreTokens(account, {"at-1", "rt-1", "", 123}); } catch (const RpcFailure& e) {
            EXPECT_STREQ(e.what(), "Cannot protect the sign-in token");
            throw;
        },
        RpcFailure);
    // Neither token nor the expiry was written, so a failure leaves the old configuration whole
    // and not half replaced.
    EXPECT_EQ(account.config, json({{"accessToken", "old"}}));
}

// The limit is inclusive: with 31 seconds left the stored token is returned without a request,
// with 30 it is refreshed. Expired tokens, such as the one at -100, take the same path.
TEST_F(TokenTest, RefreshOnlyWithinThirtySecondsOfExpiry) {
    const struct {
        int64_t left;
        bool refreshed;
    } kCases[] = {{31, false}, {30, true}, {29, true}, {-100, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.left);
        // Passing true empties the request log, so the count below covers this case alone.
        fake.Requests(true);
        Account account = Saved("at-old", kNow + c.left, "rt-google", "needAttention");
        const std::string got = GetValidAccessToken(account, GoogleOAuthConfig());
        EXPECT_EQ(got == "at-old", !c.refreshed);
        EXPECT_EQ(fake.Requests().size(), c.refreshed ? 1u : 0u);
        if (!c.refreshed) continue;
        const Account stored = Stored();
        EXPECT_TRUE(Plain(stored, "accessToken") == got);
        EXPECT_TRUE(Plain(stored, "refreshToken") == "rt-google");  // the answer had none
        EXPECT_EQ(stored.config["expiresAt"], kNow + 3540);
        // The account was saved as needAttention; a successful refresh clears that in the database
        // as well.
        EXPECT_EQ(stored.status, "");
    }
}

TEST_F(TokenTest, RefreshBodiesOfBothProviders) {
    // Makes the fake hand out a new refresh token with each refresh, which the last checks of the
    // loop need.
    fake.Call({{"cmd", "oauth"}, {"rotateRefresh", true}});
    const struct {
        const char* name;
        OAuthConfig config;
        std::string refresh, path, body;
    } kCases[] = {
        {"google", GoogleOAuthConfig(), "rt-google", "/token",
         "client_id=test-google-client&grant_type=refresh_token&refresh_token=rt-google"
         "&client_secret=test-google-secret"},
        {"microsoft", MicrosoftOAuthConfig(), "rt-microsoft", "/common/oauth2/v2.0/token",
         "client_id=test-microsoft-client&grant_type=refresh_token&refresh_token=rt-microsoft"
         "&scope=offline_access%20openid%20email%20profile%20User.Read%20Calendars.ReadWrite"
         "%20Tasks.ReadWrite"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.Requests(true);
        // With no access token and an expiry of 0 the call has to refresh at once.
        Account account = Saved("", 0, c.refresh);
        GetValidAccessToken(account, c.config);
        const json log = fake.Requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["method"], "POST");
        EXPECT_EQ(log[0]["path"], c.path);
        // The exact body fixes the parameter order and the escaping of spaces as %20. Google's
        // ends with the secret; Microsoft's has the scopes and no secret.
        EXPECT_TRUE(log[0]["body"] == c.body);
        const std::string rotated = Plain(Stored(), "refreshToken");
        EXPECT_EQ(rotated.rfind("rt-", 0), 0u);
        EXPECT_TRUE(rotated != c.refresh);  // the new one replaced it
    }
}

// These failures need the user to sign in again. The account starts as "error", so the change to
// needAttention is visible both in the caller's copy and in the database, while the old access
// token stays stored.
TEST_F(TokenTest, RefusalsMarkTheAccountNeedAttention) {
    const struct {
        const char* name;
        std::string refresh;  // stored
        json fault;           // on /token, or null
        std::string error;    // how the message begins
    } kCases[] = {
        {"no refresh token", "", nullptr, "You need to sign in again"},
        {"revoked grant", "rt-unknown", nullptr, "Refreshing token: HTTP 400 invalid_grant"},
        {"refused client", "rt-google", {{"status", 401}, {"body", {{"error", "invalid_client"}}}},
         "Refreshing token: HTTP 401 invalid_client"},
        {"2xx without access_token", "rt-google",
         {{"status", 200}, {"body", {{"token_type", "Bearer"}}}}, "Refreshing token: HTTP 200"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        if (!c.fault.is_null()) fake.Call({{"cmd", "fault"}, {"path", "^/token$"}, {"then", c.fault}});
        // The reset above also drops the seeded tokens. Without this line the fake would not know
        // rt-google; rt-unknown is left out on purpose so that it is refused.
        SeedRefreshTokens();
        Account account = Saved("at-old", kNow - 1, c.refresh, "error");
        std::string error;
        try {
            GetValidAccessToken(account, GoogleOAuthConfig());
        } catch (const RpcFailure& e) {
            error = e.what();
        }
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.find("rt-"), std::string::npos);
        EXPECT_EQ(account.status, "needAttention");
        EXPECT_EQ(Stored().status, "needAttention");
        EXPECT_TRUE(Plain(Stored(), "accessToken") == "at-old");
        // With no refresh token there is nothing to send, so that case must fail without any
        // request.
        EXPECT_EQ(fake.Requests().size(), c.refresh.empty() ? 0u : 1u);
    }
}

TEST_F(TokenTest, HostsOtherThanLoopbackAreRefusedBeforeLookup) {
    OAuthConfig config = GoogleOAuthConfig();
    config.tokenUrl = "https://oauth2.googleapis.com/token";
    // Called directly, without an account: a transport failure comes back as a response with
    // status 0 and an error text, not as an exception.
    const HttpResponse response = RequestTokenRefresh(config, "rt-google");
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.error, NetworkErrorText(12007));
    EXPECT_TRUE(fake.Requests().empty());
}

// The counterpart of the refusals above: a 5xx, a 429 or a lost connection says nothing about the
// grant, so the call throws but the status stays "error" and no new sign-in is demanded.
TEST_F(TokenTest, BusyServersAndBrokenConnectionsLeaveTheAccountAlone) {
    const struct {
        const char* name;
        json then;
        std::string error;
    } kCases[] = {
        {"500", {{"status", 500}}, "Refreshing token: HTTP 500"},
        {"503", {{"status", 503}, {"body", {{"error", "temporarily_unavailable"}}}},
         "Refreshing token: HTTP 503 temporarily_unavailable"},
        {"429", {{"status", 429}, {"headers", {{"Retry-After", "30"}}}}, "Refreshing token: HTTP 429"},
        {"dropped connection", {{"action", "close"}},
         "Refreshing token: Cannot reach the server. Check your network connection. (12030)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.Call({{"cmd", "fault"}, {"path", "^/token$"}, {"then", c.then}});
        // Ten seconds are left, which is inside the 30-second window, so a refresh is tried. Its
        // failure is thrown even though the old token has not yet expired.
        Account account = Saved("at-old", kNow + 10, "rt-google", "error");
        const Account before = Stored();
        std::string error;
        try {
            GetValidAccessToken(account, GoogleOAuthConfig());
        } catch (const RpcFailure& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(account.status, "error");
        EXPECT_EQ(Stored().status, "error");
        // Compares the whole stored configuration with the copy taken before the call, so a
        // changed token or expiry would show.
        EXPECT_EQ(Stored().config, before.config);
    }
}

}  // namespace
}  // namespace qv
