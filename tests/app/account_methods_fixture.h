// tests/app/account_methods_fixture.h - what the tests of the account,
// calendar and sharing methods share, over the data methods' fixture: these
// methods registered under their names and threads, a network monitor whose
// system state the test switches, the fake services server (one per binary,
// started on first use), and a desktop opener that writes the address it is
// given to a file so that the fake's "browse" can play the browser.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/account_methods.h"
#include "app/calendar_methods.h"
#include "app/methods_fixture.h"
#include "app/require_online.h"
#include "app/sharing_methods.h"
#include "platform/network_probe.h"
#include "support/fake_services.h"
#include "sync/oauth_token.h"

namespace qv::test {

// The methods under test with the thread the method table gives each.
inline void RegisterAccountMethods(Bridge& bridge) {
    const struct {
        const char* name;
        RpcHandler handler;
        bool ui;
    } kMethods[] = {
        {"accounts.list", AccountsList, false},
        {"accounts.calDavPresets", AccountsCalDavPresets, false},
        {"accounts.addGoogle", AccountsAddGoogle, false},
        {"accounts.addMicrosoft", AccountsAddMicrosoft, false},
        {"accounts.cancelAuth", AccountsCancelAuth, false},
        {"accounts.addCalDav", AccountsAddCalDav, false},
        {"accounts.addWebCal", AccountsAddWebCal, false},
        {"accounts.addHoliday", AccountsAddHoliday, false},
        {"accounts.update", AccountsUpdate, false},
        {"accounts.reorder", AccountsReorder, false},
        {"accounts.remove", AccountsRemove, false},
        {"accounts.reauth", AccountsReauth, false},
        {"sync.now", SyncNow, false},
        {"network.status", NetworkStatus, false},
        {"calendars.list", CalendarsList, false},
        {"calendars.update", CalendarsUpdate, false},
        {"calendars.create", CalendarsCreate, false},
        {"calendars.delete", CalendarsDelete, false},
        {"calendars.setDefault", CalendarsSetDefault, false},
        {"calendars.exportIcs", CalendarsExportIcs, true},
        {"calendars.sharing.get", SharingGet, false},
        {"calendars.sharing.add", SharingAdd, false},
        {"calendars.sharing.remove", SharingRemove, false},
        {"calendars.sharing.update", SharingUpdate, false},
        {"calendars.sharing.setPublic", SharingSetPublic, false},
    };
    for (const auto& m : kMethods) bridge.Register(m.name, m.handler, m.ui);
}

inline std::atomic<bool> gSystemOnline{true};

class AccountMethodsTest : public MethodsTest {
protected:
    static constexpr char kGoogleToken[] = "google-test-token";
    static constexpr char kGraphToken[] = "graph-test-token";

    AccountMethodsTest()
        : path_("PATH", home.File("bin") + ":" + std::getenv("PATH")), online_(20, 5) {}

    void SetUp() override {
        RegisterAccountMethods(bridge);
        MethodsTest::SetUp();
        InstallOpener();
        gSystemOnline = true;
        qv::testing::SetNetworkProbe([] { return NetworkState{gSystemOnline.load(), gSystemOnline.load()}; });
        online_.Start();
        qv::testing::SetMethodNetwork(&online_);
        db.SetSetting("googleClientId", "test-google-client");
        db.SetSetting("googleClientSecret", "test-google-secret");
        db.SetSetting("microsoftClientId", "test-microsoft-client");
    }
    void TearDown() override {
        if (browser_.joinable()) browser_.join();
        MethodsTest::TearDown();
        qv::testing::SetMethodNetwork(nullptr);
        online_.Stop();
        qv::testing::SetNetworkProbe(nullptr);
    }

    // The system reports a network (or none) from now on; returns once the
    // monitor has seen it.
    void SetSystemOnline(bool online) {
        gSystemOnline = online;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (online_.IsConnected() != online && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(online_.IsConnected(), online);
    }

    // The fake services server of this binary, reset for each test that asks.
    FakeServices& Fake() {
        static FakeServices* fake = new FakeServices;  // lives until the binary ends
        if (!fakeReset_) {
            fake->Reset();
            fake->Seed("oauth", {{"accessTokens",
                                  {{{"token", kGoogleToken}, {"client", "test-google-client"}},
                                   {{"token", kGraphToken}, {"client", "test-microsoft-client"}}}}});
            fakeReset_ = true;
        }
        return *fake;
    }

    // The next address the program hands to the desktop's opener; "" when
    // none comes within 20 seconds.
    std::string NextOpenedAddress() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::ifstream in(home.File("opened.txt"));
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Whole lines only: the opener may be half-way through one.
            std::size_t start = 0;
            for (int n = 0; start < text.size(); ++n) {
                const std::size_t end = text.find('\n', start);
                if (end == std::string::npos) break;
                if (n == opened_) {
                    ++opened_;
                    return text.substr(start, end - start);
                }
                start = end + 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    // Sends a request without waiting for its reply; its id.
    int Send(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
        const int id = ++lastAsyncId_;
        bridge.OnMessage(window, nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump());
        return id;
    }
    // The reply to a request sent with Send; null when none came.
    nlohmann::json ReplyTo(int id, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        nlohmann::json reply;
        RunUntil(
            [&] {
                for (const nlohmann::json& m : page.received)
                    if (m.contains("id") && m.at("id") == id) {
                        reply = m;
                        return true;
                    }
                return false;
            },
            limit);
        return reply;
    }
    // The fake's browser visits the next address the program opens.
    void BrowseNextSignIn() {
        FakeServices& fake = Fake();
        browser_ = std::thread([this, &fake] {
            const std::string url = NextOpenedAddress();
            if (!url.empty()) fake.Call({{"cmd", "browse"}, {"url", url}});
        });
    }
    void FinishBrowsing() {
        if (browser_.joinable()) browser_.join();
    }

    // An account of a service holding an access token the fake accepts.
    Account AddSignedIn(const std::string& id, const std::string& provider, const std::string& email) {
        Account account;
        account.id = id;
        account.provider = provider;
        account.name = account.email = email;
        StoreTokens(account, OAuthToken{provider == "google" ? kGoogleToken : kGraphToken, "", "",
                                        static_cast<int64_t>(std::time(nullptr)) + 3600});
        db.SaveAccount(account);
        return account;
    }
    Calendar AddCalendarOf(const std::string& id, const std::string& accountId, const std::string& remoteId = "",
                           bool owner = true) {
        Calendar calendar;
        calendar.id = id;
        calendar.accountId = accountId;
        calendar.remoteId = remoteId;
        calendar.name = "Calendar " + id;
        calendar.extra = {{"owner", owner}};
        db.SaveCalendar(calendar);
        return calendar;
    }

private:
    // xdg-open, first in PATH: appends its argument to opened.txt.
    void InstallOpener() {
        mkdir(home.File("bin").c_str(), 0700);
        const std::string opener = home.File("bin") + "/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << home.File("opened.txt") << "'\n";
        chmod(opener.c_str(), 0700);
    }

    ScopedEnv path_;
    bool fakeReset_ = false;
    int opened_ = 0;
    int lastAsyncId_ = 100000;
    std::thread browser_;

protected:
    NetworkMonitor online_;  // what RequireOnline asks
};

}  // namespace qv::test
