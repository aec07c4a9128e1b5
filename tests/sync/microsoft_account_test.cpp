// tests/sync/microsoft_account_test.cpp - connecting a Microsoft account:
// the sign-in against the fake's identity platform with its browser
// stand-in, the address from /me, and the account reused by address.

#include <gtest/gtest.h>

#include <thread>

#include "sync/microsoft_account.h"
#include "sync/microsoft_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Runs the Microsoft sign-in end to end against the fake service and checks which account row it
// leaves in the database. ConnectMicrosoftAccount passes the sign-in address to openUrl, where a
// helper thread plays the browser while the call waits for the outcome. The tests then compare the
// returned account with the stored rows, starting from the one account the fixture has already
// saved. The client id has to be set before a sign-in, so SetUp stores it after the fixture's own
// set-up.
class MicrosoftAccountTest : public MicrosoftSyncTest {
protected:
    void SetUp() override {
        MicrosoftSyncTest::SetUp();
        Db::Instance().SetSetting("microsoftClientId", "test-microsoft-client");
    }
    // The sign-in, with the fake acting as the browser.
    Account Connect() {
        // Declared outside the callback so that both exits below can join it; destroying a
        // std::thread that is still joinable ends the process.
        std::thread browser;
        SignInOptions options;
        options.timeoutMs = 10000;
        options.openUrl = [&](const std::string& url) {
            // The url is captured by value because the thread may still run after the callback,
            // and its reference parameter, are gone.
            browser = std::thread([url] { fake_->Call({{"cmd", "browse"}, {"url", url}}); });
        };
        Account connected;
        try {
            connected = ConnectMicrosoftAccount(options);
        } catch (...) {
            if (browser.joinable()) browser.join();
            throw;
        }
        if (browser.joinable()) browser.join();
        return connected;
    }
    static std::string StoredAccessToken(const Account& a) {
        // The call works on a copy, so whatever it changes in the account does not reach the
        // caller's object.
        Account copy = a;
        return GetValidAccessToken(copy, MicrosoftOAuthConfig());
    }
};

TEST_F(MicrosoftAccountTest, ReusesTheAccountOfTheSameAddress) {
    Account google;
    google.id = "g";
    google.provider = "google";
    google.email = "user@example.test";
    // A Google account with the same address must not be taken for the match; the provider counts
    // too.
    Db::Instance().SaveAccount(google);
    Account mine = *Db::Instance().GetAccount(account.id);
    mine.name = "My Outlook";
    mine.email = "User@Example.TEST";
    mine.status = "needAttention";
    Db::Instance().SaveAccount(mine);

    // The mail differs from the stored address only in case and must win over the principal name,
    // which would match nothing.
    Seed({{"me", {{"mail", "user@EXAMPLE.test"}, {"userPrincipalName", "other@example.test"}}}});
    const Account connected = Connect();
    EXPECT_EQ(connected.id, account.id);
    EXPECT_EQ(connected.email, "user@EXAMPLE.test");
    EXPECT_EQ(connected.name, "user@EXAMPLE.test");
    EXPECT_EQ(connected.status, "");
    const Account stored = *Db::Instance().GetAccount(account.id);
    EXPECT_EQ(stored.name, "user@EXAMPLE.test");
    EXPECT_NE(StoredAccessToken(stored), kGraphToken) << "the new tokens replaced the old";
    EXPECT_EQ(Db::Instance().ListAccounts().size(), 2u);
    EXPECT_EQ(Db::Instance().GetAccount("g")->provider, "google");
}

TEST_F(MicrosoftAccountTest, NewAccountsAndAddresses) {
    const struct { const char* name; json me; int meStatus; const char* email; const char* accountName; } kCases[] = {
        {"mail", {{"mail", "new@example.test"}}, 200, "new@example.test", "new@example.test"},
        {"no mail: the principal name", {{"mail", nullptr}, {"userPrincipalName", "upn@example.test"}}, 200,
         "upn@example.test", "upn@example.test"},
        {"/me refused", json::object(), 403, "", "Outlook"},
    };
    // Starts at 1 for the fixture's account. The count before a sign-in is also the expected
    // order: the first new account gets order 1, and the list then holds 2.
    int64_t accounts = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Seed({{"me", c.me}, {"meStatus", c.meStatus}});
        const Account connected = Connect();
        EXPECT_NE(connected.id, account.id);
        EXPECT_EQ(connected.provider, "microsoft");
        EXPECT_EQ(connected.email, c.email);
        EXPECT_EQ(connected.name, c.accountName);
        EXPECT_EQ(connected.order, accounts);
        EXPECT_FALSE(StoredAccessToken(connected).empty());
        EXPECT_EQ(Db::Instance().ListAccounts().size(), static_cast<std::size_t>(++accounts));
    }
    // No address matches nothing: a second refused /me makes another account.
    Connect();
    // After three cases accounts is 4, so one more account makes 5.
    EXPECT_EQ(Db::Instance().ListAccounts().size(), static_cast<std::size_t>(accounts + 1));
}

TEST_F(MicrosoftAccountTest, FailedSignInStoresNothing) {
    std::thread browser;
    SignInOptions options;
    options.timeoutMs = 10000;
    options.openUrl = [&](const std::string& url) {
        browser = std::thread([url] { fake_->Call({{"cmd", "browse"}, {"url", url}, {"error", "access_denied"}}); });
    };
    EXPECT_THROW(ConnectMicrosoftAccount(options), std::exception);
    // The thread was started only if the callback ran, hence the joinable test.
    if (browser.joinable()) browser.join();
    EXPECT_EQ(Db::Instance().ListAccounts().size(), 1u);
}

}  // namespace
}  // namespace qv::test
