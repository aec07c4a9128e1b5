// tests/sync/oauth_fixture.h - what the sign-in and token tests share: the
// program's database on a file in a temporary folder, the per-user key in
// another, the fake services server with its test clients in the settings,
// and SignIn, which runs a sign-in while the fake plays the browser.
#pragma once

#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "platform/data_protection.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "sync/oauth.h"

namespace qv::test {

struct SignInResult {
    bool ok = false;
    OAuthToken token;
    std::string error;      // the failure's text
    std::string url;        // the authorization address opened
    nlohmann::json browse;  // the fake browser's report
};

class OAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::testing::SetProtectionKeyDir(keys.path());
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        Db::Instance().Open(dir.File("quorvanta.db"));
        Db::Instance().SetSetting("googleClientId", "test-google-client");
        Db::Instance().SetSetting("googleClientSecret", "test-google-secret");
        Db::Instance().SetSetting("microsoftClientId", "test-microsoft-client");
    }
    void TearDown() override {
        qv::testing::SetOAuthClock(nullptr);
        Db::Instance().Close();
        qv::testing::SetProtectionKeyDir("");
    }

    // A sign-in whose browser is the fake's "browse" with these options
    // (nullptr: no browser at all).
    SignInResult SignIn(const OAuthConfig& config, nlohmann::json browse = nlohmann::json::object(),
                        int timeoutMs = 2000) {
        SignInResult result;
        std::thread browser;
        SignInOptions options;
        options.timeoutMs = timeoutMs;
        options.openUrl = [&](const std::string& url) {
            result.url = url;
            if (browse.is_null()) return;
            browse["cmd"] = "browse";
            browse["url"] = url;
            browser = std::thread([this, &result, browse] {
                try {
                    result.browse = fake.Call(browse);
                } catch (const std::exception& e) {
                    result.browse = {{"exception", e.what()}};
                }
            });
        };
        try {
            result.token = AuthorizeInteractive(config, options);
            result.ok = true;
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        if (browser.joinable()) browser.join();
        return result;
    }

    // The requests the fake got on one path.
    nlohmann::json RequestsTo(const std::string& path) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : fake.Requests())
            if (r["path"] == path) out.push_back(r);
        return out;
    }

    TempDir keys;
    TempDir dir;
    FakeServices fake;
};

}  // namespace qv::test
