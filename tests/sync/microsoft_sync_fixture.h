// tests/sync/microsoft_sync_fixture.h - what the Outlook sync tests share:
// one fake services server per binary, a fresh database file per test in
// Db::Instance(), a Microsoft account whose stored token the fake accepts,
// and builders for Graph items.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "foundation/records.h"
#include "platform/data_protection.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "sync/graph_date_time.h"
#include "sync/microsoft_provider.h"
#include "sync/oauth_token.h"

namespace qv::test {

inline constexpr const char kGraphToken[] = "graph-test-token";

class MicrosoftSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fake_ = new FakeServices; }
    static void TearDownTestSuite() {
        delete fake_;
        fake_ = nullptr;
    }

    void SetUp() override {
        qv::testing::SetProtectionKeyDir(keys_.path());
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        Db::Instance().Open(dir_.File("quorvanta.db"));
        fake_->Reset();
        fake_->Call({{"cmd", "seed"}, {"service", "oauth"},
                     {"data", {{"accessTokens", {{{"token", kGraphToken}, {"client", "test-microsoft-client"}}}}}}});
        account.id = "acc";
        account.provider = "microsoft";
        account.name = account.email = "user@example.test";
        StoreTokens(account, OAuthToken{kGraphToken, "", "", Now() + 3600});
        Db::Instance().SaveAccount(account);
    }
    void TearDown() override {
        Db::Instance().Close();
        qv::testing::SetProtectionKeyDir("");
    }

    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Midnight UTC `days` from today.
    static int64_t Day(int64_t days) { return (FloorDays(Now()) + days) * 86400; }

    void Seed(const nlohmann::json& data) {
        fake_->Call({{"cmd", "seed"}, {"service", "graph"}, {"data", data}});
    }
    nlohmann::json GraphState() { return fake_->State("graph"); }
    void Fault(const nlohmann::json& fault) {
        nlohmann::json command = fault;
        command["cmd"] = "fault";
        fake_->Call(command);
    }
    // The request log, each as "METHOD path?query", oldest first; cleared.
    std::vector<std::string> Requests() {
        std::vector<std::string> lines;
        for (const auto& r : fake_->Requests(true)) {
            std::string query = r.at("query");
            lines.push_back(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>() +
                            (query.empty() ? "" : "?" + query));
        }
        return lines;
    }

    void SyncOnce() {
        MicrosoftProvider provider;
        provider.Sync(account);
    }

    // One calendar "cal-1" (the default) with its local row after a first pass.
    Calendar OneCalendar(const nlohmann::json& events = nlohmann::json::array()) {
        Seed({{"calendars", {{{"id", "cal-1"}, {"name", "Calendar"}, {"canEdit", true}, {"isDefaultCalendar", true}}}},
              {"events", {{"cal-1", events}}}});
        SyncOnce();
        for (const Calendar& c : Db::Instance().ListCalendars(account.id)) {
            if (c.remoteId == "cal-1") return c;
        }
        ADD_FAILURE() << "no calendar";
        return {};
    }

    static nlohmann::json When(int64_t t) { return {{"dateTime", FormatGraphDateTime(t)}, {"timeZone", "UTC"}}; }
    static nlohmann::json Item(const std::string& id, const std::string& subject, int64_t start, int64_t end) {
        return {{"id", id}, {"subject", subject}, {"start", When(start)}, {"end", When(end)},
                {"originalStartTimeZone", "UTC"}, {"type", "singleInstance"}};
    }
    // A daily series of `count` hour-long occurrences.
    static nlohmann::json DailyMaster(const std::string& id, int64_t start, int count) {
        nlohmann::json item = Item(id, "Daily", start, start + 3600);
        item["type"] = "seriesMaster";
        item["recurrence"] = {{"pattern", {{"type", "daily"}, {"interval", 1}}},
                              {"range", {{"type", "numbered"}, {"numberOfOccurrences", count},
                                         {"startDate", FormatDate(start)}}}};
        return item;
    }
    // Its occurrences as the instances listing gives them, ids id-0, id-1...
    static nlohmann::json DailyInstances(const std::string& id, int64_t start, int count) {
        nlohmann::json items = nlohmann::json::array();
        for (int i = 0; i < count; ++i) items.push_back(GraphInstance(id + "-" + std::to_string(i), start + i * 86400));
        return items;
    }
    static nlohmann::json GraphInstance(const std::string& id, int64_t originalStart, const std::string& type = "occurrence") {
        return {{"id", id}, {"type", type}, {"originalStart", FormatUtcDateTime(originalStart)},
                {"start", When(originalStart)}, {"end", When(originalStart + 3600)}, {"subject", "Daily"}};
    }

    std::optional<Event> ByRemoteId(const Calendar& calendar, const std::string& remoteId) {
        return Db::Instance().FindEventByRemoteId(calendar.id, remoteId);
    }

    static inline FakeServices* fake_ = nullptr;
    TempDir keys_;
    TempDir dir_;
    Account account;
};

}  // namespace qv::test
