// tests/sync/google_sync_fixture.h - what the Google Calendar tests share:
// a Google account whose stored token the fake accepts (over what every
// provider's sync tests share), and builders for calendar-list entries and
// event items.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/records.h"
#include "sync/google_provider.h"
#include "sync/provider_sync_fixture.h"

namespace qv::test {

inline constexpr const char kGoogleToken[] = "google-test-token";
inline constexpr const char kOwnEmail[] = "user@example.com";

class GoogleSyncTest : public ProviderSyncTest {
protected:
    void SetUp() override {
        ProviderSyncTest::SetUp();
        Db::Instance().SetSetting("googleClientId", "test-google-client");
        Db::Instance().SetSetting("googleClientSecret", "test-google-secret");
        AddAccount("google", kOwnEmail, kGoogleToken, "test-google-client");
    }
    void TearDown() override {
        qv::testing::SetGoogleRequestTimeout(0);
        ProviderSyncTest::TearDown();
    }

    void Seed(const nlohmann::json& data) { fake_->Seed("google_calendar", data); }
    nlohmann::json State() { return fake_->State("google_calendar"); }
    // The events the fake holds for one calendar, by id.
    nlohmann::json ServerEvent(const std::string& cal, const std::string& id) {
        for (const nlohmann::json& e : State().at("events").value(cal, nlohmann::json::array()))
            if (e.at("id") == id) return e;
        return nullptr;
    }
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
};

}  // namespace qv::test
