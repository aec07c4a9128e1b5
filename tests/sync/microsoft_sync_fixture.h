// tests/sync/microsoft_sync_fixture.h - what the Outlook sync tests share:
// a Microsoft account whose stored token the fake accepts (over what every
// provider's sync tests share), and builders for Graph items.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/records.h"
#include "sync/graph_date_time.h"
#include "sync/microsoft_provider.h"
#include "sync/provider_sync_fixture.h"

namespace qv::test {

inline constexpr const char kGraphToken[] = "graph-test-token";

class MicrosoftSyncTest : public ProviderSyncTest {
protected:
    void SetUp() override {
        ProviderSyncTest::SetUp();
        AddAccount("microsoft", "user@example.test", kGraphToken, "test-microsoft-client");
    }

    static int64_t Now() { return StoreNow(); }

    void Seed(const nlohmann::json& data) { fake_->Seed("graph", data); }
    nlohmann::json GraphState() { return fake_->State("graph"); }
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
};

}  // namespace qv::test
