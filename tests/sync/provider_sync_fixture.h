// tests/sync/provider_sync_fixture.h - what the Google and Microsoft sync
// tests share: one fake services server per suite, a fresh database file per
// test in Db::Instance() with keys of its own, one account whose stored token
// the fake's sign-in service accepts, and the request log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"
#include "foundation/records.h"
#include "platform/data_protection.h"
#include "support/temp_dir.h"
#include "support/with_fake_services.h"
#include "sync/oauth_token.h"

namespace qv::test {

class ProviderSyncTest : public WithFakeServices<> {
protected:
    void SetUp() override {
        WithFakeServices::SetUp();
        qv::testing::SetProtectionKeyDir(keys_.path());
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        Db::Instance().Open(dir_.File("quorvanta.db"));
    }
    void TearDown() override {
        Db::Instance().Close();
        qv::testing::SetProtectionKeyDir("");
    }

    // Saves `account` ("acc") for provider, holding token for an hour; the
    // fake accepts the token as issued to client.
    void AddAccount(const std::string& provider, const std::string& email, const std::string& token,
                    const std::string& client) {
        fake_->Seed("oauth", {{"accessTokens", {{{"token", token}, {"client", client}}}}});
        account.id = "acc";
        account.provider = provider;
        account.name = account.email = email;
        StoreTokens(account, OAuthToken{token, "", "", StoreNow() + 3600});
        Db::Instance().SaveAccount(account);
    }

    // Midnight UTC `days` from today.
    static int64_t Day(int64_t days) { return (FloorDays(StoreNow()) + days) * 86400; }

    // The request log, each as "METHOD path?query" (path as sent), oldest first; cleared.
    std::vector<std::string> Requests() {
        std::vector<std::string> lines;
        for (const auto& r : RawRequests()) {
            const std::string query = r.at("query");
            lines.push_back(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>() +
                            (query.empty() ? "" : "?" + query));
        }
        return lines;
    }
    nlohmann::json RawRequests() { return fake_->Requests(true); }

    std::optional<Event> ByRemoteId(const Calendar& calendar, const std::string& remoteId) {
        return Db::Instance().FindEventByRemoteId(calendar.id, remoteId);
    }

    TempDir keys_;
    TempDir dir_;
    Account account;
};

}  // namespace qv::test
