// tests/sync/google_sync_fixture.h - what the Google Calendar tests share:
// one fake services server per binary, a fresh database file per test in
// Db::Instance(), a Google account whose stored token the fake accepts, and
// builders for calendar-list entries and event items.
#pragma once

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
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "sync/google_provider.h"
#include "sync/oauth_token.h"

namespace qv::test {

inline constexpr const char kGoogleToken[] = "google-test-token";
inline constexpr const char kOwnEmail[] = "user@example.com";

class GoogleSyncTest : public ::testing::Test {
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
        Db::Instance().SetSetting("googleClientId", "test-google-client");
        Db::Instance().SetSetting("googleClientSecret", "test-google-secret");
        fake_->Reset();
        fake_->Seed("oauth", {{"accessTokens", {{{"token", kGoogleToken}, {"client", "test-google-client"}}}}});
        account.id = "acc";
        account.provider = "google";
        account.name = account.email = kOwnEmail;
        StoreTokens(account, OAuthToken{kGoogleToken, "", "", StoreNow() + 3600});
        Db::Instance().SaveAccount(account);
    }
    void TearDown() override {
        qv::testing::SetGoogleRequestTimeout(0);
        Db::Instance().Close();
        qv::testing::SetProtectionKeyDir("");
    }

    // Midnight UTC `days` from today.
    static int64_t Day(int64_t days) { return (FloorDays(StoreNow()) + days) * 86400; }

    void Seed(const nlohmann::json& data) { fake_->Seed("google_calendar", data); }
    nlohmann::json State() { return fake_->State("google_calendar"); }
    // The events the fake holds for one calendar, by id.
    nlohmann::json ServerEvent(const std::string& cal, const std::string& id) {
        for (const nlohmann::json& e : State().at("events").value(cal, nlohmann::json::array()))
            if (e.at("id") == id) return e;
        return nullptr;
    }
    void Fault(const nlohmann::json& fault) {
        nlohmann::json command = fault;
        command["cmd"] = "fault";
        fake_->Call(command);
    }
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

    void SyncOnce() {
        GoogleProvider provider;
        provider.Sync(account);
    }

    static nlohmann::json Entry(const std::string& id, const std::string& role = "owner") {
        return {{"id", id}, {"summary", "Calendar " + id}, {"accessRole", role}};
    }
    static nlohmann::json When(int64_t t) { return {{"dateTime", FormatUtcDateTime(t)}, {"timeZone", "UTC"}}; }
    static nlohmann::json Date(int64_t t) { return {{"date", FormatDate(t)}}; }
    static nlohmann::json Item(const std::string& id, const std::string& summary, int64_t start, int64_t end) {
        return {{"id", id}, {"summary", summary}, {"start", When(start)}, {"end", When(end)}};
    }
    // A daily timed series of hour-long occurrences from start.
    static nlohmann::json Series(const std::string& id, int64_t start) {
        nlohmann::json item = Item(id, "Daily " + id, start, start + 3600);
        item["recurrence"] = {"RRULE:FREQ=DAILY;COUNT=30"};
        return item;
    }
    static nlohmann::json Instance(const std::string& master, int64_t original, const std::string& summary) {
        nlohmann::json item = Item(master + "_" + Compact(original), summary, original + 1800, original + 5400);
        item["recurringEventId"] = master;
        item["originalStartTime"] = When(original);
        return item;
    }
    static std::string Compact(int64_t t) {  // 20240301T090000Z
        std::string s = FormatUtcDateTime(t);
        std::string out;
        for (char c : s)
            if (c != '-' && c != ':') out += c;
        return out;
    }

    // The local calendar synced from remote id cal.
    Calendar Local(const std::string& cal) {
        for (const Calendar& c : Db::Instance().ListCalendars(account.id))
            if (c.remoteId == cal) return c;
        ADD_FAILURE() << "no calendar " << cal;
        return {};
    }
    // One owned calendar "cal" holding these items, after a first pass; the log cleared.
    Calendar OneCalendar(const nlohmann::json& events = nlohmann::json::array(), const std::string& cal = "cal") {
        Seed({{"calendars", {Entry(cal)}}, {"events", {{cal, events}}}});
        SyncOnce();
        RawRequests();
        return Local(cal);
    }
    std::optional<Event> ByRemoteId(const Calendar& calendar, const std::string& remoteId) {
        return Db::Instance().FindEventByRemoteId(calendar.id, remoteId);
    }
    // A new dirty local event in the calendar, saved.
    Event NewLocal(const Calendar& calendar, const std::string& title, int64_t start) {
        Event e;
        e.calendarId = calendar.id;
        e.title = title;
        e.start = start;
        e.end = start + 3600;
        e.tz = "UTC";
        e.dirty = true;
        Db::Instance().SaveEvent(e);
        return e;
    }

    static inline FakeServices* fake_ = nullptr;
    TempDir keys_;
    TempDir dir_;
    Account account;
};

}  // namespace qv::test
