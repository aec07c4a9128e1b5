// Connecting a Google account through the fake's sign-in and userinfo: the
// account found again by its address in any letter case, new accounts, a
// failed userinfo request, and a refused sign-in that stores nothing.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/protected_value.h"
#include "oauth_fixture.h"
#include "sync/google_account.h"

namespace qv {
namespace {

using nlohmann::json;

class GoogleAccountTest : public test::OAuthTest {
protected:
    // ConnectGoogleAccount with the fake as the browser.
    Account Connect(json browse = json::object()) {
        // Declared outside the callback because the thread is started inside openUrl but has to be
        // joined when Connect ends.
        std::thread browser;
        SignInOptions options;
        options.timeoutMs = 5000;
        options.openUrl = [&](const std::string& url) {
            browse["cmd"] = "browse";
            browse["url"] = url;
            // The browse command runs on its own thread so that openUrl returns at once and the
            // sign-in can go on to wait for its answer. The command is captured by value, so the
            // thread has its own copy.
            browser = std::thread([this, browse] {
                // An exception that leaves a thread function ends the whole process, so it is
                // swallowed here. A failed browse then shows up through the result of the sign-in.
                try {
                    fake.Call(browse);
                } catch (const std::exception&) {
                }
            });
        };
        // Declared after the thread, so it is destroyed first and joins on return and also when
        // ConnectGoogleAccount throws. Destroying a thread that is still joinable would end the
        // process. If openUrl was not called, there is nothing to join.
        struct Join {
            std::thread& t;
            ~Join() {
                if (t.joinable()) t.join();
            }
        } join{browser};
        return ConnectGoogleAccount(options);
    }
    // The sub stays "1" for each address, so telling accounts apart has to rest on the address.
    void SignInAs(const std::string& email) {
        fake.Seed("oauth", {{"users", {{{"sub", "1"}, {"email", email}, {"name", "Someone"}}}}});
    }
    // The status and the disabled tasks are set so that a test can see which values a new sign-in
    // clears and which it keeps.
    Account Stored(const std::string& id, const std::string& provider, const std::string& email, int order,
                   const std::string& name = "Custom") {
        Account a;
        a.id = id;
        a.provider = provider;
        a.email = email;
        a.name = name;
        a.order = order;
        a.status = "needAttention";
        a.config = {{"tasksEnabled", false}};
        Db::Instance().SaveAccount(a);
        return a;
    }
};

TEST_F(GoogleAccountTest, SameAddressInAnyCaseIsReused) {
    // Both g1 and g2 match when case is ignored. The second row has the right address but another
    // provider, and the fourth the right provider but another address.
    Stored("g1", "google", "person@example.com", 0);
    Stored("ms", "microsoft", "Person@Example.com", 1);
    Stored("g2", "google", "PERSON@example.com", 2);
    Stored("other", "google", "other@example.com", 3);
    SignInAs("Person@Example.com");
    const Account a = Connect();
    EXPECT_EQ(a.id, "g2") << "the last match in list order";
    EXPECT_EQ(Db::Instance().ListAccounts().size(), 4u);
    const Account stored = *Db::Instance().GetAccount("g2");
    EXPECT_EQ(stored.email, "Person@Example.com");
    EXPECT_EQ(stored.name, "Person@Example.com") << "the name the user gave is replaced";
    EXPECT_EQ(stored.status, "");
    // The fallback is true, so a lost setting would fail the check as well.
    EXPECT_FALSE(stored.config.value("tasksEnabled", true)) << "the rest of the config stays";
    const std::string access = stored.config.value("accessToken", std::string());
    const std::string refresh = stored.config.value("refreshToken", std::string());
    ASSERT_FALSE(access.empty());
    // rfind with position 0 tests for a prefix. The stored text must not begin with it, while the
    // unprotected text must.
    EXPECT_EQ(DpapiUnprotect(access).rfind("at-", 0), 0u) << "stored protected";
    EXPECT_NE(access.rfind("at-", 0), 0u);
    EXPECT_EQ(DpapiUnprotect(refresh).rfind("rt-", 0), 0u);
    const json userinfo = RequestsTo("/v1/userinfo");
    ASSERT_EQ(userinfo.size(), 1u);

    SignInAs("new@example.com");
    const Account fresh = Connect();
    EXPECT_NE(fresh.id, "g2");
    EXPECT_EQ(fresh.provider, "google");
    EXPECT_EQ(fresh.order, 4) << "the number of accounts stored";
    EXPECT_EQ(fresh.name, "new@example.com");
    EXPECT_EQ(Db::Instance().ListAccounts().size(), 5u);
}

TEST_F(GoogleAccountTest, FailedUserinfoStoresAnUnnamedAccount) {
    // This account has an empty address, so comparing addresses without a check for empty would
    // wrongly reuse it. The second round tests the same against the account made in the first, and
    // 1 + 2 gives the 3 accounts expected below.
    Stored("g1", "google", "", 0, "Google");
    for (int i = 0; i < 2; ++i) {
        fake.Call({{"cmd", "fault"}, {"path", "^/v1/userinfo$"}, {"then", {{"status", 500}}}});
        const Account a = Connect();
        EXPECT_NE(a.id, "g1") << "an empty address is never matched";
        EXPECT_EQ(a.email, "");
        EXPECT_EQ(a.name, "Google");
        EXPECT_TRUE(Db::Instance().GetAccount(a.id));
    }
    EXPECT_EQ(Db::Instance().ListAccounts().size(), 3u);

    EXPECT_THROW(Connect({{"error", "access_denied"}}), std::exception);
    EXPECT_EQ(Db::Instance().ListAccounts().size(), 3u) << "a refused sign-in stores nothing";
}

}  // namespace
}  // namespace qv
