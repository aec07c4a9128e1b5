// The read side of the event service on a real database file: listing
// windows by date and by instant, calendar selection, series across the
// window edges with overrides moved in and out, all-day items, lunar series,
// holiday items, the occurrence JSON's keys, lookup by id, both searches, the
// lunar date table and the reminder expansion.

#include "calendar/event_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/expand.h"
#include "calendar/lunar.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "foundation/rpc_failure.h"
#include "foundation/time_text.h"
#include "foundation/translations.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;

using test::Utc;

// Each test saves rows into a fresh database file, calls the service on the same database and
// compares the JSON or structures it returns. The system zone is Seoul, nine hours ahead of UTC,
// so a bound given as a date and one given as an instant fall on different moments. The service's
// clock is a plain member that a test can set.
class EventQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks and the translation table are not members of the fixture and outlive a single
        // test, so they are reset here to keep an earlier test from changing the results.
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        // With an empty table the holiday titles are expected in English, as the holiday test
        // compares them.
        SetTranslations(json::object());
        db.Open(dir.File("quorvanta.db"));
        AddAccount("local", false);
        AddCalendar("work", "local");
        // The lambda reads the member at each call, so a test may change now after SetUp and the
        // service sees the new time.
        service.now = [this] { return now; };
    }
    void AddAccount(const std::string& id, bool hidden) {
        Account a;
        a.id = id;
        a.provider = "local";
        a.name = id;
        a.hidden = hidden;
        db.SaveAccount(a);
    }
    // The name and colour set here are what later tests expect in the listed items. Visibility and
    // the account's hidden flag together decide whether the calendar is listed by default.
    Calendar AddCalendar(const std::string& id, const std::string& accountId, bool visible = true,
                         json extra = json::object()) {
        Calendar c;
        c.id = id;
        c.accountId = accountId;
        c.name = "Calendar " + id;
        c.color = "#2DB37A";
        c.visible = visible;
        c.extra = std::move(extra);
        db.SaveCalendar(c);
        return c;
    }
    // Gives a timed event without zone or rule. The title contains the id, which matters to the
    // text searches.
    Event Save(const std::string& id, int64_t start, int64_t end, const std::string& calendarId = "work") {
        Event e;
        e.id = id;
        e.calendarId = calendarId;
        e.title = "Event " + id;
        e.start = start;
        e.end = end;
        db.SaveEvent(e);
        return e;
    }
    // Saving under an id that is already stored replaces the row. Tests use this to add a rule or
    // a flag to an event saved a moment before.
    Event Save(Event e) {
        db.SaveEvent(e);
        return e;
    }

    // Members of extra are merged last, so they would win over from and to if they had the same
    // names.
    json List(json from, json to, json extra = json::object()) {
        json params{{"from", std::move(from)}, {"to", std::move(to)}};
        params.update(extra);
        return service.ListEvents(params);
    }

    // Members are destroyed in reverse order: the service goes before the database it was given,
    // and the database before the directory that holds its file.
    test::TempDir dir;
    Db db;
    EventService service{db};
    int64_t now = Utc(2026, 3, 15, 3);

private:
    // Members are constructed before SetUp runs, so the zone is already in place when the database
    // is opened and the first rows are saved.
    test::ScopedEnv tz_{"TZ", "Asia/Seoul"};
};

// Sorting makes the comparison independent of the order of listing, while duplicates stay visible.
// Values that are not text are written out as JSON, and a missing key throws.
std::vector<std::string> Field(const json& items, const char* key) {
    std::vector<std::string> out;
    for (const json& item : items) out.push_back(item.at(key).is_string() ? item.at(key).get<std::string>() : item.at(key).dump());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Ids(const json& items) { return Field(items, "id"); }

// Returns a pointer into items, so the caller must keep that JSON in a variable. The key is tested
// first because reading a missing key of a constant object is undefined. A null value never equals
// the text looked for.
const json* Find(const json& items, const std::string& key, const std::string& value) {
    for (const json& item : items) {
        if (item.contains(key) && item[key] == value) return &item;
    }
    return nullptr;
}

TEST_F(EventQueries, EachBoundIsReadByItsOwnForm) {
    Save("kstMarch1", Utc(2026, 2, 28, 15, 30), Utc(2026, 2, 28, 16));  // 1 Mar 00:30 in Seoul
    Save("kstFeb28", Utc(2026, 2, 28, 14), Utc(2026, 2, 28, 14, 30));    // 28 Feb 23:00 in Seoul
    Save("utcMarch31", Utc(2026, 3, 31, 16), Utc(2026, 3, 31, 17));      // 1 Apr 01:00 in Seoul
    // As dates, the bounds mean 28 February 15:00 UTC and 31 March 15:00 UTC; as instants, nine
    // hours later each. The event at 15:30 on 28 February is thus inside only with an early start,
    // and the one at 16:00 on 31 March only with a late end. An instant followed by a date
    // therefore finds neither.
    const struct {
        const char* name;
        json from, to;
        std::vector<std::string> ids;
    } kCases[] = {
        {"dates are local midnights", "2026-03-01", "2026-04-01", {"kstMarch1"}},
        {"instants are UTC", "2026-03-01T00:00:00Z", "2026-04-01T00:00:00Z", {"utcMarch31"}},
        // A date "from" does not turn an instant "to" into local time.
        {"date then instant", "2026-03-01", "2026-04-01T00:00:00Z", {"kstMarch1", "utcMarch31"}},
        {"instant then date", "2026-03-01T00:00:00Z", "2026-04-01", {}},
        {"seconds", Utc(2026, 2, 28, 14), Utc(2026, 2, 28, 16), {"kstFeb28", "kstMarch1"}},
        {"unreadable from counts as 1970", "soon", "2026-03-01T00:00:00Z", {"kstFeb28", "kstMarch1"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ids(List(c.from, c.to)), c.ids);
    }
}

TEST_F(EventQueries, CalendarSelection) {
    AddAccount("hiddenAccount", true);
    AddCalendar("inHidden", "hiddenAccount");
    AddCalendar("invisible", "local", /*visible=*/false);
    Save("w", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "work");
    Save("h", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "inHidden");
    Save("i", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "invisible");
    // The row is stored, but events are reached through known calendars, so it appears neither by
    // default nor when "gone" is asked for by name.
    Save("orphan", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "gone");  // no such calendar
    // Ids given explicitly override both the hidden account and the invisible calendar. A list of
    // unknown ids yields nothing; it does not fall back to the default selection, as an empty list
    // does.
    const struct {
        const char* name;
        json extra;
        std::vector<std::string> ids;
    } kCases[] = {
        {"default: visible calendars of shown accounts", json::object(), {"w"}},
        {"empty list counts as not given", {{"calendarIds", json::array()}}, {"w"}},
        {"not an array counts as not given", {{"calendarIds", "inHidden"}}, {"w"}},
        {"requested hidden and invisible", {{"calendarIds", {"inHidden", "invisible"}}}, {"h", "i"}},
        {"unknown ids only", {{"calendarIds", {"gone", "nothing"}}}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ids(List("2026-03-01", "2026-03-08", c.extra)), c.ids);
    }
    // Leniency ends at the array itself: a value that is no array is ignored, but an array holding
    // something other than text throws.
    EXPECT_THROW(List("2026-03-01", "2026-03-08", {{"calendarIds", {"work", 7}}}), json::type_error);
}

TEST_F(EventQueries, RequiredMembersFailWithTheLibraryMessage) {
    try {
        service.ListEvents({{"to", "2026-03-01"}});
        FAIL() << "no error";
    } catch (const json::out_of_range& e) {
        // Only the quoted member name is looked for, so the test does not depend on the rest of
        // the library's wording.
        EXPECT_NE(std::string(e.what()).find("'from'"), std::string::npos) << e.what();
    }
    // An array in place of the parameter object also fails with a library exception.
    EXPECT_THROW(service.ListEvents(json::array()), json::exception);
    EXPECT_THROW(service.LunarRange({{"from", "2026-03-01"}}), json::out_of_range);
    EXPECT_THROW(service.SearchAdvanced({{"text", 5}}), json::type_error);
}

TEST_F(EventQueries, SeriesAcrossTheWindowEdgesWithOverridesMovedInAndOut) {
    // Weekly on Mondays at 10:00 in Seoul since January.
    Event series;
    series.id = "series";
    series.calendarId = "work";
    series.title = "Standup";
    series.start = Utc(2026, 1, 5, 1);
    series.end = series.start + kHour;
    series.tz = "Asia/Seoul";
    // The rule has no end, so only the window limits the instances. In March 2026 its Mondays are
    // 2, 9, 16, 23 and 30.
    series.rrule = "FREQ=WEEKLY";
    Save(series);
    // 2 March moved to Wednesday 4 March; 9 March moved out to 20 April;
    // 23 March moved in from 30 March... and 16 March cancelled.
    Event moved;
    moved.id = "movedWithin";
    moved.calendarId = "work";
    moved.title = "Standup (Wednesday)";
    moved.masterId = "series";
    // The original start ties an override to the slot it replaces; its own start says where the
    // instance is now. The overrides below are copies of this one with both times set anew.
    moved.originalStart = Utc(2026, 3, 2, 1);
    moved.start = Utc(2026, 3, 4, 1);
    moved.end = moved.start + kHour;
    Save(moved);
    Event out = moved;
    out.id = "movedOut";
    out.originalStart = Utc(2026, 3, 9, 1);
    out.start = Utc(2026, 4, 20, 1);
    out.end = out.start + kHour;
    Save(out);
    Event in = moved;
    in.id = "movedIn";
    // The slot of 6 April lies after the window, but the instance now starts on 26 March. It must
    // be found by its own start, not by its slot.
    in.originalStart = Utc(2026, 4, 6, 1);
    in.start = Utc(2026, 3, 26, 1);
    in.end = in.start + kHour;
    Save(in);
    Event cancelled = moved;
    cancelled.id = "cancelled";
    cancelled.originalStart = Utc(2026, 3, 16, 1);
    // The start copied from the first override, 4 March, stays in the row but produces no item.
    // The row only removes the slot of 16 March.
    cancelled.cancelled = true;
    Save(cancelled);
    // An event that began before the window and ends inside it.
    Save("crossing", Utc(2026, 2, 27), Utc(2026, 3, 2));

    const json items = List("2026-03-01", "2026-04-01");
    std::vector<std::string> starts;
    // Times written with the year first sort as text in order of time, so the list below reads
    // chronologically.
    for (const json& item : items) starts.push_back(item["start"].get<std::string>() + " " + item["id"].get<std::string>());
    std::sort(starts.begin(), starts.end());
    // Of the five Mondays only 23 and 30 March remain as generated instances. The one of 2 March
    // appears on the 4th, those of 9 and 16 March are gone, and the instance from April and the
    // event crossing the start are added.
    EXPECT_EQ(starts, (std::vector<std::string>{
                          "2026-02-27T00:00:00Z crossing",
                          "2026-03-04T01:00:00Z movedWithin",
                          "2026-03-23T01:00:00Z series",
                          "2026-03-26T01:00:00Z movedIn",
                          "2026-03-30T01:00:00Z series",
                      }));

    const json* override = Find(items, "id", "movedWithin");
    ASSERT_NE(override, nullptr);
    EXPECT_EQ((*override)["title"], "Standup (Wednesday)");
    EXPECT_EQ((*override)["masterId"], "series");
    // The number after the sign is the original slot in seconds, not the new start, so the
    // instance keeps its identity however far it is moved. The instanceStart below shows the same
    // slot.
    EXPECT_EQ((*override)["instanceId"], "movedWithin@" + std::to_string(Utc(2026, 3, 2, 1)));
    EXPECT_EQ((*override)["instanceStart"], "2026-03-02T01:00:00Z");
    EXPECT_EQ((*override)["isRecurring"], true);
    EXPECT_EQ((*override)["recurringMasterId"], "series");

    // Both generated items carry the id of the series, so only the instance id tells them apart.
    const json* generated = Find(items, "instanceId", "series@" + std::to_string(Utc(2026, 3, 23, 1)));
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ((*generated)["masterId"], "series");
    EXPECT_EQ((*generated)["instanceStart"], "2026-03-23T01:00:00Z");
    EXPECT_EQ((*generated)["end"], "2026-03-23T02:00:00Z");
    EXPECT_EQ((*generated)["isRecurring"], true);
    EXPECT_EQ((*generated)["rrule"], "FREQ=WEEKLY");
}

TEST_F(EventQueries, OccurrenceJsonKeys) {
    Event e;
    e.id = "single";
    e.calendarId = "work";
    e.start = Utc(2026, 3, 3, 1);
    e.end = Utc(2026, 3, 3, 2);
    // An unsent change is what adds the "pending" member expected below; the second half of the
    // test clears the flag and the member disappears.
    e.dirty = true;
    Save(e);
    const json items = List("2026-03-01", "2026-03-08");
    ASSERT_EQ(items.size(), 1u);
    const json& item = items[0];
    std::set<std::string> keys;
    for (const auto& [key, value] : item.items()) keys.insert(key);
    const std::set<std::string> expected{
        "id", "calendarId", "uid", "title", "location", "description", "color", "allDay", "start",
        "end", "tz", "rrule", "exdates", "recurringMasterId", "originalStart", "reminders",
        "attendees", "organizer", "meetingUrl", "showAs", "visibility", "categories", "rsvp",
        "updated", "pending", "masterId", "instanceStart", "instanceId", "isRecurring",
        "calendarColor", "calendarName", "readOnly", "calendarType"};
    // Comparing whole sets catches an added key as well as a lost one.
    EXPECT_EQ(keys, expected);
    // An event outside a series has an empty master id, a null instance start and an instance id
    // without the "@" part.
    EXPECT_EQ(item["masterId"], "");
    EXPECT_TRUE(item["instanceStart"].is_null());
    EXPECT_EQ(item["instanceId"], "single");
    EXPECT_EQ(item["isRecurring"], false);
    EXPECT_EQ(item["color"], "#2DB37A");  // the calendar's, the event has none
    EXPECT_EQ(item["calendarName"], "Calendar work");
    EXPECT_EQ(item["calendarType"], "normal");
    EXPECT_EQ(item["readOnly"], false);

    // Without a calendar: no calendar members, the event's own empty colour.
    e.dirty = false;
    e.color = "";
    // The braces zero the members not set below. The occurrence only points to the event, which
    // must stay alive while it is used.
    Occurrence occurrence{};
    occurrence.start = e.start;
    occurrence.end = e.end;
    occurrence.event = &e;
    const json bare = EventService::OccurrenceToJson(e, occurrence, nullptr);
    for (const char* key : {"calendarColor", "calendarName", "readOnly", "calendarType", "pending", "lunar"}) {
        EXPECT_FALSE(bare.contains(key)) << key;
    }
    EXPECT_EQ(bare["color"], "");
}

TEST_F(EventQueries, AllDayItemsTravelAsDates) {
    Event day;
    day.id = "day";
    day.calendarId = "work";
    day.allDay = true;
    day.start = Utc(2026, 3, 5);
    day.end = Utc(2026, 3, 6);
    Save(day);
    Event daily = day;
    daily.id = "daily";
    daily.rrule = "FREQ=DAILY;COUNT=3";
    // The excluded day still counts towards COUNT=3: the rule gives 5, 6 and 7 March, the 6th is
    // taken out, and no instance on the 8th makes up for it.
    daily.exdates = {Utc(2026, 3, 6)};
    Save(daily);
    const json items = List("2026-03-01", "2026-03-08");
    std::vector<std::string> got;
    for (const json& item : items) {
        // Builds one line for each item: instance id, start, end and instance start, with "-"
        // standing for null as on the event that does not repeat.
        got.push_back(item["instanceId"].get<std::string>() + " " + item["start"].get<std::string>() + ".." +
                      item["end"].get<std::string>() + " " +
                      (item["instanceStart"].is_null() ? "-" : item["instanceStart"].get<std::string>()));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "daily@" + std::to_string(Utc(2026, 3, 5)) + " 2026-03-05..2026-03-06 2026-03-05",
                       "daily@" + std::to_string(Utc(2026, 3, 7)) + " 2026-03-07..2026-03-08 2026-03-07",
                       "day 2026-03-05..2026-03-06 -",
                   }));
    const json* daily5 = Find(items, "instanceStart", "2026-03-05");
    ASSERT_NE(daily5, nullptr);
    // In an all-day series the excluded days are written as dates too, like the start and end.
    EXPECT_EQ((*daily5)["exdates"], json::array({"2026-03-06"}));
}

// Items on one day share the written date; each time of day, a time before
// 1970 and dates next to timed items on the same day are still exact.
TEST_F(EventQueries, ItemTimesAreWrittenExactly) {
    // The first pair runs from one second before 1970 to one second after it, so its start is
    // negative. The others mix timed and all-day items that share 5 or 6 March.
    const struct {
        bool allDay;
        int64_t start, end;
    } kTimes[] = {
        {false, Utc(1969, 12, 31, 23) + 3599, Utc(1970, 1, 1) + 1},
        {false, Utc(2026, 3, 5), Utc(2026, 3, 5, 23) + 3599},
        {true, Utc(2026, 3, 5), Utc(2026, 3, 6)},
        {false, Utc(2026, 3, 5, 9) + 61, Utc(2026, 3, 6, 12) + 34 * 60 + 56},
        {true, Utc(2026, 3, 6), Utc(2026, 3, 8)},
    };
    std::set<std::string> want, got;
    int n = 0;
    for (const auto& t : kTimes) {
        Event e;
        e.id = "t" + std::to_string(n++);
        e.calendarId = "work";
        e.allDay = t.allDay;
        e.start = t.start;
        e.end = t.end;
        Save(e);
        // The expected text comes from formatting each time on its own, so the listing must write
        // the same text whatever item came before. The id keeps the entries of the set distinct.
        want.insert(e.id + " " + FormatTimeText(t.allDay, t.start) + " " + FormatTimeText(t.allDay, t.end));
    }
    for (const json& item : List("1969-12-30", "2026-03-09"))
        got.insert(item["id"].get<std::string>() + " " + item["start"].get<std::string>() + " " +
                   item["end"].get<std::string>());
    EXPECT_EQ(got, want);
}

TEST_F(EventQueries, LunarSeriesCarryTheLunarDateOfTheirFirstStart) {
    Event birthday;
    birthday.id = "birthday";
    birthday.calendarId = "work";
    birthday.allDay = true;
    birthday.start = Utc(2024, 2, 10);  // lunar 1/1 of 2024
    birthday.end = birthday.start + kDay;
    birthday.rrule = "RSCALE=DANGI;FREQ=YEARLY";
    Save(birthday);
    Event timed;
    timed.id = "timed";
    timed.calendarId = "work";
    // In UTC this is still 16 September, one lunar day earlier. The expected 8/15 comes out only
    // if the lunar date is taken in the event's own zone.
    timed.start = Utc(2024, 9, 16, 16);  // 17 Sep 01:00 in Seoul: lunar 8/15
    timed.end = timed.start + kHour;
    timed.tz = "Asia/Seoul";
    timed.rrule = "RSCALE=DANGI;FREQ=YEARLY";
    Save(timed);
    // Started on 12/29 of lunar 2023, repeating on the 30th the rule names.
    Event named;
    named.id = "named";
    named.calendarId = "work";
    named.allDay = true;
    named.start = Utc(2024, 2, 8);
    named.end = named.start + kDay;
    // SKIP=BACKWARD moves the instance to the 29th when the twelfth lunar month has no 30th day.
    // The items still report the 30, since the day comes from the rule and not from the date it
    // falls on.
    named.rrule = "RSCALE=DANGI;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;SKIP=BACKWARD";
    Save(named);
    Save("plain", Utc(2025, 5, 1, 1), Utc(2025, 5, 1, 2));

    const json items = List("2024-01-01", "2027-01-01");
    int birthdays = 0, chuseoks = 0, named30 = 0;
    for (const json& item : items) {
        if (item["id"] == "birthday") {
            ++birthdays;
            EXPECT_EQ(item["lunar"], (json{{"month", 1}, {"day", 1}, {"leap", false}})) << item["start"];
        } else if (item["id"] == "timed") {
            ++chuseoks;
            EXPECT_EQ(item["lunar"], (json{{"month", 8}, {"day", 15}, {"leap", false}})) << item["start"];
        } else if (item["id"] == "named") {
            ++named30;
            EXPECT_EQ(item["lunar"], (json{{"month", 12}, {"day", 30}, {"leap", false}})) << item["start"];
        } else {
            EXPECT_FALSE(item.contains("lunar"));
        }
    }
    EXPECT_EQ(birthdays, 3);  // 2024-02-10, 2025-01-29, 2026-02-17
    EXPECT_EQ(chuseoks, 3);
    // The stored start, 8 February 2024, is not an instance itself, because it does not match the
    // rule; with it the count would be 4.
    EXPECT_EQ(named30, 3);  // 2024-02-09, 2025-01-28 (the 29th: no 30th), 2026-02-16
}

TEST_F(EventQueries, HolidayItemsOfTheBuiltInCalendar) {
    Calendar holidays;
    holidays.id = "krHolidays";
    holidays.accountId = "local";
    holidays.name = "Holidays";
    holidays.type = "holiday";
    holidays.color = "#E85D75";
    holidays.readOnly = true;
    // Holiday items need no stored events: this entry makes the service produce them for the
    // calendar.
    holidays.extra = {{"builtin", "kr"}};
    db.SaveCalendar(holidays);
    // Here the entry is a number instead of text. It must neither add items nor make the listing
    // fail, so January still has a single item.
    AddCalendar("notBuiltin", "local", true, {{"builtin", 5}});

    json january = List("2026-01-01", "2026-01-31");
    ASSERT_EQ(january.size(), 1u);
    const json& newYear = january[0];
    // The id is made from the country code and the date.
    EXPECT_EQ(newYear["id"], "kr-holiday-2026-01-01");
    EXPECT_EQ(newYear["instanceId"], "kr-holiday-2026-01-01");
    EXPECT_EQ(newYear["calendarId"], "krHolidays");
    EXPECT_EQ(newYear["title"], "New Year's Day");
    EXPECT_EQ(newYear["holiday"], true);
    EXPECT_EQ(newYear["substitute"], false);
    EXPECT_EQ(newYear["readOnly"], true);
    EXPECT_EQ(newYear["color"], "#E85D75");
    EXPECT_EQ(newYear["allDay"], true);
    EXPECT_EQ(newYear["start"], "2026-01-01");
    EXPECT_EQ(newYear["end"], "2026-01-02");
    EXPECT_EQ(newYear["calendarType"], "holiday");

    // Holidays are chosen by whole days in the system zone, from the day before the first day to
    // the last day inclusive. In the zone case the end, 15 February 16:00 UTC, is 01:00 on the
    // 16th in Seoul, so the holiday of the 16th is in; counted in UTC the window would have
    // stopped at the 15th.
    const struct {
        const char* name;
        json from, to;
        std::vector<std::string> ids;
    } kCases[] = {
        // The day before the first day is included, and so is the last day.
        {"day before and substitute", "2026-03-02", "2026-03-10",
         {"kr-holiday-2026-03-01", "kr-holiday-2026-03-02"}},
        {"across the new year", "2025-12-20", "2026-01-05",
         {"kr-holiday-2025-12-25", "kr-holiday-2026-01-01"}},
        {"last day included", "2026-09-10", "2026-09-24", {"kr-holiday-2026-09-24"}},
        // An instant 15:00 UTC is already the next day in Seoul.
        {"bounds in the system zone", "2026-02-14T15:00:00Z", "2026-02-15T16:00:00Z",
         {"kr-holiday-2026-02-16"}},
        {"empty window", "2026-06-10", "2026-06-01", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ids(List(c.from, c.to)), c.ids);
    }
    const json march = List("2026-03-01", "2026-03-03");
    const json* substitute = Find(march, "id", "kr-holiday-2026-03-02");
    ASSERT_NE(substitute, nullptr);
    EXPECT_EQ((*substitute)["substitute"], true);
    EXPECT_EQ((*substitute)["title"], "Substitute holiday");

    // Not included: no holiday items.
    EXPECT_TRUE(List("2026-01-01", "2026-01-31", {{"calendarIds", {"work"}}}).empty());
    // A holiday calendar obeys the same visibility rule as any other when no ids are given.
    holidays.visible = false;
    db.SaveCalendar(holidays);
    EXPECT_TRUE(List("2026-01-01", "2026-01-31").empty());
}

TEST_F(EventQueries, GetEventGivesTheStoredRow) {
    Event e = Save("row", Utc(2026, 3, 3, 1), Utc(2026, 3, 3, 2));
    e.rrule = "FREQ=DAILY";
    Save(e);
    // An instance id is accepted, but the part after "@" does not select an instance: the event is
    // looked up by the id before it, and its row is returned.
    json j = service.GetEvent("row@" + std::to_string(Utc(2026, 3, 5, 1)));
    EXPECT_EQ(j["id"], "row");
    EXPECT_EQ(j["start"], "2026-03-03T01:00:00Z");  // the stored start, not the instance's
    EXPECT_EQ(j["readOnly"], false);
    EXPECT_EQ(j["calendarColor"], "#2DB37A");
    EXPECT_EQ(j["calendarName"], "Calendar work");
    // A stored row is not an occurrence, so the members that describe an instance are absent.
    EXPECT_FALSE(j.contains("instanceId"));

    Event orphan = Save("orphan", Utc(2026, 3, 3, 1), Utc(2026, 3, 3, 2), "gone");
    orphan.deleted = true;
    Save(orphan);
    json tombstone = service.GetEvent("orphan");
    EXPECT_EQ(tombstone["id"], "orphan");
    // A deleted row is still found by its id. Its calendar does not exist, so the members taken
    // from the calendar are left out instead of failing.
    EXPECT_FALSE(tombstone.contains("readOnly"));

    try {
        service.GetEvent("nothing@1");
        FAIL() << "no error";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "event not found");
    }
}

TEST_F(EventQueries, SearchShowsTheNextOccurrenceOfASeries) {
    // Noon on 15 March in Seoul, a Sunday. The next Thursdays of the weekly series are 19 and 26
    // March and 2 April.
    now = Utc(2026, 3, 15, 3);
    Event weekly;
    weekly.id = "weekly";
    weekly.calendarId = "work";
    weekly.title = "Yoga class";
    weekly.start = Utc(2026, 1, 1, 2);  // Thursdays 11:00 in Seoul
    weekly.end = weekly.start + 2 * kHour;
    weekly.tz = "Asia/Seoul";
    weekly.rrule = "FREQ=WEEKLY";
    Save(weekly);
    // The instance of 19 March moved: the search skips it for the next one.
    Event moved = weekly;
    moved.id = "weeklyMoved";
    // The override starts as a copy of the series, so the rule must be cleared or it would be a
    // series of its own.
    moved.rrule = "";
    moved.title = "Moved class";
    moved.masterId = "weekly";
    moved.originalStart = Utc(2026, 3, 19, 2);
    moved.start = Utc(2026, 3, 20, 2);
    moved.end = moved.start + kHour;
    Save(moved);
    Event ended = weekly;
    ended.id = "ended";
    ended.title = "Yoga retreat";
    ended.rrule = "FREQ=DAILY;COUNT=3";
    ended.start = Utc(2025, 6, 1, 2);
    ended.end = ended.start + kHour;
    Save(ended);
    Event ancient = weekly;
    ancient.id = "ancient";
    ancient.title = "Old yoga";
    ancient.rrule = "FREQ=DAILY;COUNT=2";
    ancient.start = Utc(2010, 6, 1, 2);
    ancient.end = ancient.start + kHour;
    Save(ancient);
    Event gone = moved;
    gone.id = "cancelledYoga";
    gone.title = "Yoga cancelled";
    gone.originalStart = Utc(2026, 3, 26, 2);
    gone.cancelled = true;
    Save(gone);
    Event single;
    single.id = "single";
    single.calendarId = "work";
    single.title = "YOGA mat";
    single.start = Utc(2026, 2, 1, 1);
    single.end = single.start + kHour;
    Save(single);

    // Blank text finds nothing; it does not match every event.
    EXPECT_TRUE(service.SearchText("   ").empty());
    const json found = service.SearchText("oga");
    // The text is matched inside words and regardless of case, so "YOGA mat" is found. The
    // cancelled override also has it in its title but is left out.
    EXPECT_EQ(Ids(found), (std::vector<std::string>{"ancient", "ended", "single", "weekly"}));
    // A series is shown at its next instance, or at its last one if it has ended: three daily
    // instances from 1 June 2025 end on 3 June. When the stored start is shown instead, the
    // instance start is null.
    const struct {
        const char* id;
        const char* start;
        const char* instanceStart;  // "" = null
    } kCases[] = {
        // 19 March was moved and 26 March cancelled: neither counts.
        {"weekly", "2026-04-02T02:00:00Z", "2026-04-02T02:00:00Z"},
        {"ended", "2025-06-03T02:00:00Z", "2025-06-03T02:00:00Z"},   // the latest, in the past
        {"ancient", "2010-06-01T02:00:00Z", ""},                     // too old: the stored start
        {"single", "2026-02-01T01:00:00Z", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        const json* item = Find(found, "id", c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((*item)["start"], c.start);
        // Tests the first character, so an empty text selects the branch that expects null.
        if (*c.instanceStart) {
            EXPECT_EQ((*item)["instanceStart"], c.instanceStart);
        } else {
            EXPECT_TRUE((*item)["instanceStart"].is_null());
        }
    }
    // The moved instance's own title matches "class"; the override row is shown as it is.
    const json classes = service.SearchText("class");
    const json* movedItem = Find(classes, "id", "weeklyMoved");
    ASSERT_NE(movedItem, nullptr);
    // The search gives an override its plain id as instance id, whereas the window listing appends
    // "@" and the original slot.
    EXPECT_EQ((*movedItem)["instanceId"], "weeklyMoved");
    EXPECT_EQ((*movedItem)["masterId"], "weekly");
}

TEST_F(EventQueries, AdvancedSearchFiltersSortsAndCuts) {
    AddCalendar("home", "local");
    Save("late", Utc(2026, 3, 20, 1), Utc(2026, 3, 20, 2));
    Event allDay;
    allDay.id = "allDay";
    allDay.calendarId = "home";
    allDay.title = "Dentist";
    allDay.allDay = true;
    // For sorting, an all-day item counts from midnight in Seoul. The stored value, 10 March 00:00
    // UTC, is later than the call at 9 March 16:00 UTC, so sorting by the stored numbers would
    // swap the two.
    allDay.start = Utc(2026, 3, 10);  // local midnight: 9 March 15:00 UTC
    allDay.end = allDay.start + kDay;
    Save(allDay);
    Event timed;
    timed.id = "timed";
    timed.calendarId = "work";
    timed.title = "Call";
    timed.location = "Room DENTAL";
    timed.start = Utc(2026, 3, 9, 16);  // after the all-day item's local midnight
    timed.end = timed.start + kHour;
    Save(timed);

    // With both bounds the search lists the window, even without a text.
    json all = service.SearchAdvanced({{"from", "2026-03-01"}, {"to", "2026-04-01"}});
    EXPECT_EQ(all["total"], 3);
    EXPECT_EQ(all["truncated"], false);
    ASSERT_EQ(all["results"].size(), 3u);
    EXPECT_EQ(all["results"][0]["id"], "allDay");
    EXPECT_EQ(all["results"][1]["id"], "timed");
    EXPECT_EQ(all["results"][2]["id"], "late");

    json dent = service.SearchAdvanced({{"text", " dent "}, {"from", "2026-03-01"}, {"to", "2026-04-01"}});
    // The surrounding blanks are trimmed. One item matches by its title, "Dentist", the other by
    // its location, "Room DENTAL".
    EXPECT_EQ(Ids(dent["results"]), (std::vector<std::string>{"allDay", "timed"}));
    json filtered = service.SearchAdvanced(
        {{"text", "dent"}, {"from", "2026-03-01"}, {"to", "2026-04-01"}, {"calendarIds", {"home"}}});
    EXPECT_EQ(Ids(filtered["results"]), (std::vector<std::string>{"allDay"}));
    // The filter skips what is not text, but the listing it hands the ids to does not.
    json textFiltered = service.SearchAdvanced({{"text", "dent"}, {"calendarIds", {"home", 3}}});
    EXPECT_EQ(Ids(textFiltered["results"]), (std::vector<std::string>{"allDay"}));
    EXPECT_THROW(service.SearchAdvanced({{"from", "2026-03-01"}, {"to", "2026-04-01"}, {"calendarIds", {"home", 3}}}),
                 json::type_error);
    // Only one bound: the text search instead.
    json textOnly = service.SearchAdvanced({{"text", "Call"}, {"from", "2026-03-01"}, {"to", nullptr}});
    EXPECT_EQ(Ids(textOnly["results"]), (std::vector<std::string>{"timed"}));
    EXPECT_EQ(service.SearchAdvanced({{"text", "  "}}),
              (json{{"results", json::array()}, {"total", 0}, {"truncated", false}}));

    // Limits below 1 are raised to 1, even one far outside the range of integers, and fractions
    // are cut off: 2.9 keeps two items.
    const struct {
        json limit;
        size_t kept;
    } kLimits[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {2.9, 2}, {-1e300, 1}};
    for (const auto& c : kLimits) {
        SCOPED_TRACE(c.limit.dump());
        json r = service.SearchAdvanced({{"from", "2026-03-01"}, {"to", "2026-04-01"}, {"limit", c.limit}});
        EXPECT_EQ(r["results"].size(), c.kept);
        // The total is counted before the cut, so it stays 3 at each limit.
        EXPECT_EQ(r["total"], 3);
        EXPECT_EQ(r["truncated"], c.kept < 3);
        // The cut comes after sorting and keeps the earliest items.
        EXPECT_EQ(r["results"][0]["id"], "allDay");
    }
}

TEST_F(EventQueries, AdvancedSearchLimitIsAtMost20000) {
    // Five daily series of 5000 instances each over 14 years.
    for (int i = 0; i < 5; ++i) {
        Event e;
        e.id = "daily" + std::to_string(i);
        e.calendarId = "work";
        // The series start one hour apart, so the earliest item overall is the first instance of
        // series 0.
        e.start = Utc(2020, 1, 1, i);
        e.end = e.start + kHour;
        e.tz = "UTC";
        e.rrule = "FREQ=DAILY";
        Save(e);
    }
    json r = service.SearchAdvanced({{"from", "2020-01-01"}, {"to", "2034-01-01"}, {"limit", 50000}});
    // Fourteen years hold 5114 days, but a series gives at most 5000 instances in one expansion,
    // so the total is 5 * 5000. The requested 50000 is then lowered to 20000, and the result is
    // marked as cut.
    EXPECT_EQ(r["total"], 25000);
    EXPECT_EQ(r["results"].size(), 20000u);
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["results"][0]["start"], "2020-01-01T00:00:00Z");
}

TEST_F(EventQueries, LunarRange) {
    json month = service.LunarRange({{"from", "2026-02-16"}, {"to", "2026-02-18"}});
    // Each date maps to month, day, leap flag and lunar year. The lunar year changes with the new
    // year on 17 February, so the day before still belongs to 2025.
    EXPECT_EQ(month, (json{{"2026-02-16", {12, 29, false, 2025}},
                           {"2026-02-17", {1, 1, false, 2026}},
                           {"2026-02-18", {1, 2, false, 2026}}}));
    // Counting both ends, the span has 1001 days; the table stops at 800.
    EXPECT_EQ(service.LunarRange({{"from", "2026-01-01"}, {"to", "2028-09-27"}}).size(), 800u);
    EXPECT_TRUE(service.LunarRange({{"from", "2026-03-02"}, {"to", "2026-03-01"}}).empty());
    // The end is already 2 March in Seoul, yet only one day comes back: here an instant counts as
    // its UTC day, unlike in the holiday listing.
    EXPECT_EQ(service.LunarRange({{"from", "2026-03-01"}, {"to", "2026-03-01T23:00:00Z"}}).size(), 1u);

    // "Chinese" in any case selects the Chinese calendar: find a day where the
    // two calendars differ and check it.
    int64_t differing = 0;
    // Zero can mean "not found" because it stands for 1 January 1970, which lies outside the years
    // searched. The loop stops at the first difference.
    for (int64_t d = DaysFromCivil(1990, 1, 1); d < DaysFromCivil(2050, 1, 1) && differing == 0; ++d) {
        LunarDate k = SolarToLunar(kLunarKorean, d), c = SolarToLunar(kLunarChinese, d);
        if (k.month != c.month || k.day != c.day || k.leap != c.leap) differing = d;
    }
    ASSERT_NE(differing, 0);
    // The loop variable counts days, while the formatter takes seconds.
    const std::string date = FormatDate(differing * kDay);
    const LunarDate chinese = SolarToLunar(kLunarChinese, differing);
    const LunarDate korean = SolarToLunar(kLunarKorean, differing);
    EXPECT_EQ(service.LunarRange({{"from", date}, {"to", date}, {"type", "Chinese"}})[date],
              (json{chinese.month, chinese.day, chinese.leap, chinese.year}));
    // Without a type the Korean calendar is used. As the two differ on this day, the pair of
    // checks would notice if the type were ignored.
    EXPECT_EQ(service.LunarRange({{"from", date}, {"to", date}})[date],
              (json{korean.month, korean.day, korean.leap, korean.year}));
}

TEST_F(EventQueries, ReminderExpansionOwnsItsEvents) {
    Calendar quiet = AddCalendar("quiet", "local");
    // This switch alone keeps a calendar out of the reminders. Events of invisible calendars and
    // hidden accounts are still expected in the result, unlike in the default listing.
    quiet.reminderEnabled = false;
    db.SaveCalendar(quiet);
    AddCalendar("invisible", "local", /*visible=*/false);
    AddAccount("hiddenAccount", true);
    AddCalendar("inHidden", "hiddenAccount");
    Save("w", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "work");
    Save("q", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "quiet");
    Save("i", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "invisible");
    Save("h", Utc(2026, 3, 2, 1), Utc(2026, 3, 2, 2), "inHidden");
    Event series = Save("s", Utc(2026, 3, 1, 5), Utc(2026, 3, 1, 6), "work");
    series.rrule = "FREQ=DAILY;COUNT=2";
    Save(series);

    std::vector<ReminderOccurrence> found = service.ExpandForReminders(Utc(2026, 3, 1), Utc(2026, 3, 3));
    std::vector<std::string> got;
    for (const ReminderOccurrence& r : found) {
        // Starts are written as seconds after 1 March 00:00 UTC: 18000 is 05:00 that day, 90000 is
        // 01:00 and 104400 is 05:00 on the next.
        got.push_back(r.event.id + "@" + std::to_string(r.originalStart) + " " + std::to_string(r.start - Utc(2026, 3, 1)));
    }
    std::sort(got.begin(), got.end());
    // A single event has an original start of 0, while an instance of a series carries its own
    // slot, which tells the two daily instances apart.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "h@0 90000", "i@0 90000",
                       "s@" + std::to_string(Utc(2026, 3, 1, 5)) + " 18000",
                       "s@" + std::to_string(Utc(2026, 3, 2, 5)) + " 104400", "w@0 90000"}));
}

}  // namespace
}  // namespace qv
