// tests/calendar/event_service_fixture.h - an EventService over a real
// database file with one calendar of each kind the write side tells apart,
// and a recorder of its change notices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "foundation/record_json.h"
#include "foundation/time_text.h"
#include "support/temp_dir.h"

namespace qv::test {

using json = nlohmann::json;

// Plain counts of seconds. Store gives timed events the zone UTC, which has no clock changes, so
// kMonday + kDay is 09:00 on Tuesday and kMonday + 7 * kDay is 09:00 on the next Monday.
inline constexpr int64_t kDay = 86400;
inline constexpr int64_t kHour = 3600;
inline constexpr int64_t kMonday = 1717405200;  // 2024-06-03T09:00:00Z, a Monday

// Calendar ids. "local" and "readonly" belong to a local account, "google"
// and "caldav" to synchronised ones, "feed" to a webcal subscription.
inline constexpr const char kLocal[] = "cal-local";
inline constexpr const char kLocal2[] = "cal-local2";
inline constexpr const char kGoogle[] = "cal-google";
inline constexpr const char kCalDav[] = "cal-caldav";
inline constexpr const char kReadOnly[] = "cal-readonly";
inline constexpr const char kFeed[] = "cal-feed";

// GoogleTest makes a new object and runs SetUp for each test, so the accounts and calendars are
// stored again and notices starts empty.
class EventServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks live outside the fixture, so a value set by an earlier test in the same
        // process would still be there. They are cleared before the database is opened.
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        db.Open(dir.File("quorvanta.db"));
        // The calendars below refer to these ids, so the accounts are stored first.
        AddAccount("acc-local", "local");
        AddAccount("acc-google", "google");
        AddAccount("acc-caldav", "caldav");
        AddAccount("acc-feed", "webcal");
        AddCalendar(kLocal, "acc-local");
        AddCalendar(kLocal2, "acc-local");
        AddCalendar(kGoogle, "acc-google");
        AddCalendar(kCalDav, "acc-caldav");
        AddCalendar(kReadOnly, "acc-local", true);
        // Its readOnly flag stays false, unlike that of kReadOnly: only the webcal provider of its
        // account sets it apart.
        AddCalendar(kFeed, "acc-feed");
        // Keeps just the calendar id, in order and with repeats. A notice without "calendarId"
        // makes at() throw. Rows that a test writes straight through db do not pass through the
        // service.
        service.onChanged = [this](const json& notice) { notices.push_back(notice.at("calendarId")); };
    }

    void AddAccount(const std::string& id, const std::string& provider) {
        Account a;
        a.id = id;
        a.provider = provider;
        db.SaveAccount(a);
    }
    void AddCalendar(const std::string& id, const std::string& accountId, bool readOnly = false) {
        Calendar c;
        c.id = id;
        c.accountId = accountId;
        c.name = id;
        c.readOnly = readOnly;
        db.SaveCalendar(c);
    }

    // A stored row; remoteId marks it as known to the server.
    Event Store(const std::string& calendarId, int64_t start, int64_t end, const std::string& rrule = "",
                const std::string& remoteId = "", bool allDay = false) {
        Event e;
        e.calendarId = calendarId;
        e.title = "Standup";
        e.start = start;
        e.end = end;
        e.allDay = allDay;
        e.tz = allDay ? "" : "UTC";
        e.rrule = rrule;
        e.remoteId = remoteId;
        db.SaveEvent(e);
        return e;
    }
    // The moved instance keeps the master's length: with a master from 09:00 to 10:00, a start of
    // 14:00 gives an end of 15:00. originalStart names the instance it replaces, start the new
    // time.
    Event StoreOverride(const Event& master, int64_t originalStart, int64_t start) {
        Event o;
        o.calendarId = master.calendarId;
        o.uid = master.uid;
        o.masterId = master.id;
        o.originalStart = originalStart;
        o.title = "Moved";
        o.start = start;
        o.end = start + (master.end - master.start);
        o.tz = master.tz;
        o.allDay = master.allDay;
        db.SaveEvent(o);
        return o;
    }

    // A missing row is a non-fatal failure, so the test goes on with an empty Event.
    Event Row(const std::string& id) {
        std::optional<Event> row = db.GetEvent(id);
        EXPECT_TRUE(row.has_value()) << id;
        return row.value_or(Event{});
    }
    bool Exists(const std::string& id) { return db.GetEvent(id).has_value(); }
    std::vector<Event> RowsOf(const std::string& calendarId) { return db.ListEventsOfCalendar(calendarId, true); }

    static std::string Time(int64_t t) { return FormatTimeText(false, t); }
    static std::string Date(int64_t t) { return FormatTimeText(true, t); }

    // The order matters: service is built on db, and destruction runs backwards, so db is gone
    // before dir.
    TempDir dir;
    Db db;
    EventService service{db};
    std::vector<std::string> notices;
};

}  // namespace qv::test
