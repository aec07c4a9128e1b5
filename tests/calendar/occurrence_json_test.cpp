// The occurrence JSON of "events.list" and EventService::OccurrenceToJson as
// exact texts: every member, its type and its value, for one event of each
// kind the listing treats apart (single, all-day, series with an override,
// lunar series, known and unknown calendar, pending, holiday item). Any drift
// of a member shows as a changed text.

#include "calendar/event_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/expand.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/json_text.h"
#include "foundation/protected_value.h"
#include "foundation/time_text.h"
#include "foundation/translations.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;

// Seconds in a day. All-day events here run from one UTC midnight to another with an exclusive
// end, so a one-day event is start + kDay.
constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;

using test::Utc;

// Walks the tree depth first and fails on the first number that is not a signed integer. In
// nlohmann::json, is_number_integer() is true for unsigned values too, hence the second test; a
// floating-point number fails the first. Strings, booleans and null pass, and so does an empty
// array or object.
bool NumbersAreSigned(const json& value) {
    if (value.is_number()) return value.is_number_integer() && !value.is_number_unsigned();
    if (!value.is_structured()) return true;
    // Iterating an object yields its values, so the same loop serves arrays and objects.
    for (const json& member : value) {
        if (!NumbersAreSigned(member)) return false;
    }
    return true;
}

// Gives each test a fresh database holding one local account and two calendars, a writable "work"
// and a read-only "shared". Tests save events through db, read them back through service with
// Listed(), and compare the result with fixed texts in ExpectItems().
class OccurrenceJson : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks and the translations live outside the fixture, so a value set elsewhere in the
        // process would outlast its test. Clearing them first keeps stored values and titles
        // independent of test order; the holiday titles expected below are the English ones given
        // with no translations.
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        SetTranslations(json::object());
        db.Open(dir.File("quorvanta.db"));
        Account local;
        local.id = "local";
        local.provider = "local";
        db.SaveAccount(local);
        Calendar work;
        work.id = "work";
        work.accountId = "local";
        work.name = "Work";
        work.color = "#2DB37A";
        db.SaveCalendar(work);
        // Copied from work, so it keeps the same account and differs where the listing shows it:
        // id, name, colour, type and the read-only flag. The flag comes out as each item's
        // "readOnly", since the events saved here set none of their own.
        Calendar shared = work;
        shared.id = "shared";
        shared.name = "Shared";
        shared.color = "#7A5AF8";
        shared.type = "subscribed";
        shared.readOnly = true;
        db.SaveCalendar(shared);
    }

    // The items of the listing by instance id, each as its dump(). The store
    // stamps "updated" with the clock; it must be the row's integer and is
    // then written as 0 so the text can be fixed. A dump does not tell a
    // signed number from an unsigned one, so every number is checked to be
    // signed.
    std::map<std::string, std::string> Listed(const char* from, const char* to) {
        // Keyed by instance id, because the items of one series share the same "id". The map also
        // drops the order of the listing, so these tests fix what each item says and not where it
        // stands.
        std::map<std::string, std::string> dumps;
        const json params{{"from", from}, {"to", to}};
        const json listed = service.ListEvents(params);
        // The text the bridge sends is the tree's wire form, byte for byte.
        EXPECT_EQ(service.ListEventsText(params), listed.dump(-1, ' ', false, json::error_handler_t::replace));
        // The same query goes through all three entry points, the tree, the text and the
        // prewritten form, and all must agree. A member added to one of them alone fails here for
        // every test that calls Listed().
        EXPECT_EQ(PrewrittenText(service.ListEventsPrewritten(params)), service.ListEventsText(params));
        // Taken by value because "updated" is overwritten below, after the listing has already
        // been compared with its texts.
        for (json item : listed) {
            const std::string id = item.at("id").get<std::string>();
            // Holiday items have no row to look up, so their "updated" is left as listed and the
            // expected texts fix it at 0.
            if (id.rfind("kr-holiday-", 0) != 0) {
                // For a series this finds the series row, as "id" is the row's id and the time
                // suffix is found in "instanceId" alone.
                const std::optional<Event> row = db.GetEvent(id);
                EXPECT_TRUE(row.has_value()) << id;
                EXPECT_TRUE(item.at("updated").is_number_integer()) << id;
                // The -1 keeps a missing row from being dereferenced. The checks here are EXPECT
                // and not ASSERT, because a fatal assertion can't be used in a function that
                // returns a value.
                EXPECT_EQ(item.at("updated"), row ? row->updated : -1) << id;
                item["updated"] = 0;
            }
            EXPECT_TRUE(NumbersAreSigned(item)) << id;
            const std::string instanceId = item.at("instanceId").get<std::string>();
            // Without this check a second item with the same instance id would silently replace
            // the first in the map, and the size comparison in ExpectItems() could still pass.
            EXPECT_EQ(dumps.count(instanceId), 0u) << instanceId;
            dumps[instanceId] = item.dump();
        }
        return dumps;
    }

    // instanceId is an owning string since many ids are built at run time with std::to_string;
    // dump merely points at a string literal, which lives as long as the program.
    struct Expected {
        std::string instanceId;
        const char* dump;
    };
    // Checks the set both ways: the size comparison catches items nobody expected, the lookup
    // catches expected ones that are absent. It returns void so that ASSERT_NE may stop it before
    // a missing entry is dereferenced; the entries after that one are then not compared.
    static void ExpectItems(const std::map<std::string, std::string>& got,
                            std::initializer_list<Expected> expected) {
        EXPECT_EQ(got.size(), expected.size());
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.instanceId);
            auto it = got.find(e.instanceId);
            ASSERT_NE(it, got.end());
            EXPECT_EQ(it->second, e.dump);
        }
    }

    // The order of these members matters. The service is built over db, and destruction runs
    // backwards, so the service goes first, then the database, and the directory that holds its
    // file last. The service is constructed before SetUp() opens the database.
    test::TempDir dir;
    Db db;
    EventService service{db};

private:
    // Pins the local zone, so that the machine's own zone can't shift the fixed texts. It is a
    // member and therefore in place before SetUp() runs.
    test::ScopedEnv tz_{"TZ", "Asia/Seoul"};
};

// Three events without a rule, so each gives one item whose instanceId is the plain row id, whose
// instanceStart is null and whose masterId is empty.
TEST_F(OccurrenceJson, SingleEvents) {
    // Every member set: attendees, lists, a stored meeting link, pending.
    Event full;
    full.id = "full";
    full.calendarId = "work";
    full.uid = "full-uid@example.com";
    full.title = "Planning";
    full.location = "Room 4";
    // The description holds a link as well, but the stored meetingUrl wins: the expected item
    // carries the Meet address.
    full.description = "Agenda: https://zoom.us/j/111";
    // An event's own colour goes into "color", while "calendarColor" still reports the calendar's
    // #2DB37A.
    full.color = "#FF0000";
    full.start = Utc(2026, 3, 3, 1);
    full.end = Utc(2026, 3, 3, 2, 30);
    full.tz = "Asia/Seoul";
    // Deliberately not ascending: the item must keep the stored order, [10,0].
    full.reminders = {10, 0};
    // The last flag of each entry comes out as "organizer", true for Bob alone. His empty name is
    // still written as a member and not left out.
    full.attendees = {Attendee{"ann@example.com", "Ann", "accepted", true, true, false},
                      Attendee{"bob@example.com", "", "needsAction", false, false, true}};
    full.organizer = "bob@example.com";
    full.meetingUrl = "https://meet.google.com/abc-defg-hij";
    full.showAs = "free";
    full.visibility = "private";
    full.rsvp = "accepted";
    full.categories = {"Blue", "Work"};
    // Comes out as "pending":true. The member is missing from the other two items, not written as
    // false.
    full.dirty = true;
    db.SaveEvent(full);
    // Defaults only, except a meeting link in the location; the calendar's
    // colour fills the empty one.
    Event bare;
    // No uid is given, and the expected text shows one made from the id, bare@quorvanta. Unset
    // showAs and visibility come out as "busy" and "default".
    bare.id = "bare";
    bare.calendarId = "work";
    bare.location = "https://us02web.zoom.us/j/222?pwd=x";
    bare.start = Utc(2026, 3, 4, 23);
    bare.end = Utc(2026, 3, 5, 0);
    db.SaveEvent(bare);
    // All-day, on a read-only calendar of another type.
    Event day;
    // The end is exclusive, so this covers 6 and 7 March and the item's "end" reads 2026-03-08.
    // All-day times are written as bare dates, without a time or a Z.
    day.id = "day";
    day.calendarId = "shared";
    day.title = "Offsite";
    day.allDay = true;
    day.start = Utc(2026, 3, 6);
    day.end = Utc(2026, 3, 8);
    db.SaveEvent(day);

    ExpectItems(Listed("2026-03-01", "2026-03-10"),
                {
                    {"full",
                     R"js({"allDay":false,"attendees":[{"email":"ann@example.com","name":"Ann","organizer":false,"required":true,"response":"accepted","self":true},{"email":"bob@example.com","name":"","organizer":true,"required":false,"response":"needsAction","self":false}],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":["Blue","Work"],"color":"#FF0000","description":"Agenda: https://zoom.us/j/111","end":"2026-03-03T02:30:00Z","exdates":[],"id":"full","instanceId":"full","instanceStart":null,"isRecurring":false,"location":"Room 4","masterId":"","meetingUrl":"https://meet.google.com/abc-defg-hij","organizer":"bob@example.com","originalStart":null,"pending":true,"readOnly":false,"recurringMasterId":"","reminders":[10,0],"rrule":"","rsvp":"accepted","showAs":"free","start":"2026-03-03T01:00:00Z","title":"Planning","tz":"Asia/Seoul","uid":"full-uid@example.com","updated":0,"visibility":"private"})js"},
                    {"bare",
                     R"js({"allDay":false,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#2DB37A","description":"","end":"2026-03-05T00:00:00Z","exdates":[],"id":"bare","instanceId":"bare","instanceStart":null,"isRecurring":false,"location":"https://us02web.zoom.us/j/222?pwd=x","masterId":"","meetingUrl":"https://us02web.zoom.us/j/222?pwd=x","organizer":"","originalStart":null,"readOnly":false,"recurringMasterId":"","reminders":[],"rrule":"","rsvp":"","showAs":"busy","start":"2026-03-04T23:00:00Z","title":"","tz":"","uid":"bare@quorvanta","updated":0,"visibility":"default"})js"},
                    {"day",
                     R"js({"allDay":true,"attendees":[],"calendarColor":"#7A5AF8","calendarId":"shared","calendarName":"Shared","calendarType":"subscribed","categories":[],"color":"#7A5AF8","description":"","end":"2026-03-08","exdates":[],"id":"day","instanceId":"day","instanceStart":null,"isRecurring":false,"location":"","masterId":"","meetingUrl":"","organizer":"","originalStart":null,"readOnly":true,"recurringMasterId":"","reminders":[],"rrule":"","rsvp":"","showAs":"busy","start":"2026-03-06","title":"Offsite","tz":"","uid":"day@quorvanta","updated":0,"visibility":"default"})js"},
                });
}

TEST_F(OccurrenceJson, SeriesWithOverrides) {
    // Mondays 10:00 in Seoul with one instance skipped, one moved within the
    // window (the override comes first in start order) and one cancelled.
    Event series;
    // Six Mondays from 23 February: 23 Feb, 2, 9, 16, 23 and 30 March. The window starts on 27
    // February and leaves out the first, 2 March is moved, 16 March is skipped and 23 March is
    // cancelled, so the series itself lists just 9 and 30 March.
    series.id = "series";
    series.calendarId = "work";
    series.title = "Standup";
    series.description = "Daily notes";
    series.start = Utc(2026, 2, 23, 1);
    series.end = series.start + kHour;
    series.tz = "Asia/Seoul";
    // A skipped instance still uses up one of the six; otherwise the series would run past 30
    // March.
    series.rrule = "FREQ=WEEKLY;COUNT=6";
    // An exception names the instance by its exact start instant, 10:00 in Seoul, and not by its
    // date.
    series.exdates = {Utc(2026, 3, 16, 1)};
    series.reminders = {15};
    db.SaveEvent(series);
    Event moved;
    moved.id = "moved";
    moved.calendarId = "work";
    moved.title = "Standup (moved)";
    moved.masterId = "series";
    // Ties the override to the instance it replaces. It also forms the instance id,
    // moved@1772413200, and "instanceStart", so both keep pointing at 2 March although the event
    // now starts on 28 February.
    moved.originalStart = Utc(2026, 3, 2, 1);
    moved.start = Utc(2026, 2, 28, 1);
    moved.end = moved.start + kHour;
    moved.tz = "Asia/Seoul";
    moved.color = "#123456";
    db.SaveEvent(moved);
    // The copy keeps masterId, so this row too is an override of the series.
    Event cancelled = moved;
    cancelled.id = "cancelled";
    // Must equal the start of a real instance of the series, here the Monday 23 March, for the
    // cancellation to remove it.
    cancelled.originalStart = Utc(2026, 3, 23, 1);
    cancelled.start = cancelled.originalStart;
    cancelled.end = cancelled.start + kHour;
    // A cancelled override takes its instance away and is not listed itself, which is why no item
    // for it is expected below.
    cancelled.cancelled = true;
    db.SaveEvent(cancelled);
    // An all-day daily series: its texts are dates.
    Event daily;
    // Gives 9 and 10 March. Instance ids still carry seconds even though the other times are
    // dates: daily@1773014400 is midnight UTC of 9 March.
    daily.id = "daily";
    daily.calendarId = "shared";
    daily.title = "Trip";
    daily.allDay = true;
    daily.start = Utc(2026, 3, 9);
    daily.end = Utc(2026, 3, 10);
    daily.rrule = "FREQ=DAILY;COUNT=2";
    db.SaveEvent(daily);

    // An override and a plain instance differ in their links: the override has masterId and
    // recurringMasterId "series", a set originalStart and an empty rrule, yet isRecurring is true.
    // A series instance names itself as masterId and leaves recurringMasterId empty and
    // originalStart null.
    ExpectItems(
        Listed("2026-02-27", "2026-04-01"),
        {
            {"moved@" + std::to_string(Utc(2026, 3, 2, 1)),
             R"js({"allDay":false,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#123456","description":"","end":"2026-02-28T02:00:00Z","exdates":[],"id":"moved","instanceId":"moved@1772413200","instanceStart":"2026-03-02T01:00:00Z","isRecurring":true,"location":"","masterId":"series","meetingUrl":"","organizer":"","originalStart":"2026-03-02T01:00:00Z","readOnly":false,"recurringMasterId":"series","reminders":[],"rrule":"","rsvp":"","showAs":"busy","start":"2026-02-28T01:00:00Z","title":"Standup (moved)","tz":"Asia/Seoul","uid":"moved@quorvanta","updated":0,"visibility":"default"})js"},
            {"series@" + std::to_string(Utc(2026, 3, 9, 1)),
             R"js({"allDay":false,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#2DB37A","description":"Daily notes","end":"2026-03-09T02:00:00Z","exdates":["2026-03-16T01:00:00Z"],"id":"series","instanceId":"series@1773018000","instanceStart":"2026-03-09T01:00:00Z","isRecurring":true,"location":"","masterId":"series","meetingUrl":"","organizer":"","originalStart":null,"readOnly":false,"recurringMasterId":"","reminders":[15],"rrule":"FREQ=WEEKLY;COUNT=6","rsvp":"","showAs":"busy","start":"2026-03-09T01:00:00Z","title":"Standup","tz":"Asia/Seoul","uid":"series@quorvanta","updated":0,"visibility":"default"})js"},
            {"series@" + std::to_string(Utc(2026, 3, 30, 1)),
             R"js({"allDay":false,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#2DB37A","description":"Daily notes","end":"2026-03-30T02:00:00Z","exdates":["2026-03-16T01:00:00Z"],"id":"series","instanceId":"series@1774832400","instanceStart":"2026-03-30T01:00:00Z","isRecurring":true,"location":"","masterId":"series","meetingUrl":"","organizer":"","originalStart":null,"readOnly":false,"recurringMasterId":"","reminders":[15],"rrule":"FREQ=WEEKLY;COUNT=6","rsvp":"","showAs":"busy","start":"2026-03-30T01:00:00Z","title":"Standup","tz":"Asia/Seoul","uid":"series@quorvanta","updated":0,"visibility":"default"})js"},
            {"daily@" + std::to_string(Utc(2026, 3, 9)),
             R"js({"allDay":true,"attendees":[],"calendarColor":"#7A5AF8","calendarId":"shared","calendarName":"Shared","calendarType":"subscribed","categories":[],"color":"#7A5AF8","description":"","end":"2026-03-10","exdates":[],"id":"daily","instanceId":"daily@1773014400","instanceStart":"2026-03-09","isRecurring":true,"location":"","masterId":"daily","meetingUrl":"","organizer":"","originalStart":null,"readOnly":true,"recurringMasterId":"","reminders":[],"rrule":"FREQ=DAILY;COUNT=2","rsvp":"","showAs":"busy","start":"2026-03-09","title":"Trip","tz":"","uid":"daily@quorvanta","updated":0,"visibility":"default"})js"},
            {"daily@" + std::to_string(Utc(2026, 3, 10)),
             R"js({"allDay":true,"attendees":[],"calendarColor":"#7A5AF8","calendarId":"shared","calendarName":"Shared","calendarType":"subscribed","categories":[],"color":"#7A5AF8","description":"","end":"2026-03-11","exdates":[],"id":"daily","instanceId":"daily@1773100800","instanceStart":"2026-03-10","isRecurring":true,"location":"","masterId":"daily","meetingUrl":"","organizer":"","originalStart":null,"readOnly":true,"recurringMasterId":"","reminders":[],"rrule":"FREQ=DAILY;COUNT=2","rsvp":"","showAs":"busy","start":"2026-03-10","title":"Trip","tz":"","uid":"daily@quorvanta","updated":0,"visibility":"default"})js"},
        });
}

TEST_F(OccurrenceJson, LunarSeries) {
    // Korean all-day, from its first start; Chinese timed, from the local date
    // of its start in its own zone (1 Oct 01:00 in Seoul is 30 Sep UTC).
    Event birthday;
    // 10 February 2024 is the first day of the first lunar month, which falls on 17 February in
    // 2026. The item shows that date together with lunar month 1, day 1.
    birthday.id = "birthday";
    birthday.calendarId = "work";
    birthday.title = "Birthday";
    birthday.allDay = true;
    birthday.start = Utc(2024, 2, 10);
    birthday.end = birthday.start + kDay;
    birthday.rrule = "RSCALE=DANGI;FREQ=YEARLY";
    db.SaveEvent(birthday);
    Event festival;
    festival.id = "festival";
    festival.calendarId = "work";
    festival.title = "Festival";
    // 1 October 2025 in Seoul is day 10 of lunar month 8. In 2026 that day is 20 September, and
    // 01:00 there is 19 September 16:00 UTC, the start expected below. Reading the date in UTC
    // would take day 9 instead and land a day early.
    festival.start = Utc(2025, 9, 30, 16);
    festival.end = festival.start + kHour;
    festival.tz = "Asia/Seoul";
    festival.rrule = "RSCALE=CHINESE;FREQ=YEARLY";
    db.SaveEvent(festival);
    // Gregorian scale given outright: no lunar member.
    Event gregorian = festival;
    gregorian.id = "gregorian";
    // Cleared so that the uid is made from the new id; the expected text has gregorian@quorvanta,
    // not festival's.
    gregorian.uid.clear();
    // Repeats on the solar date, so the 2026 instance is again 30 September 16:00 UTC, eleven days
    // after the festival that began at the same instant.
    gregorian.rrule = "RSCALE=GREGORIAN;FREQ=YEARLY";
    db.SaveEvent(gregorian);

    // The window spans one year, so each yearly rule yields exactly one item. The ids are computed
    // with Utc() while the dumps spell the numbers out, so the two have to agree.
    ExpectItems(
        Listed("2026-01-01", "2027-01-01"),
        {
            {"birthday@" + std::to_string(Utc(2026, 2, 17)),
             R"js({"allDay":true,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#2DB37A","description":"","end":"2026-02-18","exdates":[],"id":"birthday","instanceId":"birthday@1771286400","instanceStart":"2026-02-17","isRecurring":true,"location":"","lunar":{"day":1,"leap":false,"month":1},"masterId":"birthday","meetingUrl":"","organizer":"","originalStart":null,"readOnly":false,"recurringMasterId":"","reminders":[],"rrule":"RSCALE=DANGI;FREQ=YEARLY","rsvp":"","showAs":"busy","start":"2026-02-17","title":"Birthday","tz":"","uid":"birthday@quorvanta","updated":0,"visibility":"default"})js"},
            {"festival@" + std::to_string(Utc(2026, 9, 19, 16)),
             R"js({"allDay":false,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#2DB37A","description":"","end":"2026-09-19T17:00:00Z","exdates":[],"id":"festival","instanceId":"festival@1789833600","instanceStart":"2026-09-19T16:00:00Z","isRecurring":true,"location":"","lunar":{"day":10,"leap":false,"month":8},"masterId":"festival","meetingUrl":"","organizer":"","originalStart":null,"readOnly":false,"recurringMasterId":"","reminders":[],"rrule":"RSCALE=CHINESE;FREQ=YEARLY","rsvp":"","showAs":"busy","start":"2026-09-19T16:00:00Z","title":"Festival","tz":"Asia/Seoul","uid":"festival@quorvanta","updated":0,"visibility":"default"})js"},
            {"gregorian@" + std::to_string(Utc(2026, 9, 30, 16)),
             R"js({"allDay":false,"attendees":[],"calendarColor":"#2DB37A","calendarId":"work","calendarName":"Work","calendarType":"normal","categories":[],"color":"#2DB37A","description":"","end":"2026-09-30T17:00:00Z","exdates":[],"id":"gregorian","instanceId":"gregorian@1790784000","instanceStart":"2026-09-30T16:00:00Z","isRecurring":true,"location":"","masterId":"gregorian","meetingUrl":"","organizer":"","originalStart":null,"readOnly":false,"recurringMasterId":"","reminders":[],"rrule":"RSCALE=GREGORIAN;FREQ=YEARLY","rsvp":"","showAs":"busy","start":"2026-09-30T16:00:00Z","title":"Festival","tz":"Asia/Seoul","uid":"gregorian@quorvanta","updated":0,"visibility":"default"})js"},
        });
}

// No event is saved here: both items come from the calendar alone. They carry the extra members
// "holiday" and "substitute" and have an empty uid. 1 March 2026 is a Sunday, so 2 March follows
// as its substitute day.
TEST_F(OccurrenceJson, HolidayItems) {
    Calendar holidays;
    holidays.id = "krHolidays";
    holidays.accountId = "local";
    holidays.name = "Holidays";
    holidays.type = "holiday";
    holidays.color = "#E85D75";
    holidays.readOnly = true;
    // A brace list of one pair whose first part is a string becomes a JSON object, here
    // {"builtin":"kr"}.
    holidays.extra = {{"builtin", "kr"}};
    db.SaveCalendar(holidays);
    ExpectItems(Listed("2026-03-01", "2026-03-03"),
                {
                    {"kr-holiday-2026-03-01", R"js({"allDay":true,"attendees":[],"calendarColor":"#E85D75","calendarId":"krHolidays","calendarName":"Holidays","calendarType":"holiday","categories":[],"color":"#E85D75","description":"","end":"2026-03-02","exdates":[],"holiday":true,"id":"kr-holiday-2026-03-01","instanceId":"kr-holiday-2026-03-01","instanceStart":null,"isRecurring":false,"location":"","masterId":"","meetingUrl":"","organizer":"","originalStart":null,"readOnly":true,"recurringMasterId":"","reminders":[],"rrule":"","rsvp":"","showAs":"busy","start":"2026-03-01","substitute":false,"title":"Independence Movement Day","tz":"","uid":"","updated":0,"visibility":"default"})js"},
                    {"kr-holiday-2026-03-02", R"js({"allDay":true,"attendees":[],"calendarColor":"#E85D75","calendarId":"krHolidays","calendarName":"Holidays","calendarType":"holiday","categories":[],"color":"#E85D75","description":"","end":"2026-03-03","exdates":[],"holiday":true,"id":"kr-holiday-2026-03-02","instanceId":"kr-holiday-2026-03-02","instanceStart":null,"isRecurring":false,"location":"","masterId":"","meetingUrl":"","organizer":"","originalStart":null,"readOnly":true,"recurringMasterId":"","reminders":[],"rrule":"","rsvp":"","showAs":"busy","start":"2026-03-02","substitute":true,"title":"Substitute holiday","tz":"","uid":"","updated":0,"visibility":"default"})js"},
                });
}

// A listing writes each row's members once and copies a series' first item
// for its next ones; each item must still be what its row and occurrence
// give alone. Rows of one calendar follow one another here with and without
// a colour, a link or a place of their own, after a series and an override.
TEST_F(OccurrenceJson, EachItemIsWhatItsRowGivesAlone) {
    // Fills in a timed one-hour event titled with its id, then runs change, so whatever the caller
    // sets there wins over the defaults. A caller that moves start has to set end again, since end
    // was computed before change ran.
    auto save = [&](const char* id, const char* calendarId, int day, auto&& change) {
        Event e;
        e.id = id;
        e.calendarId = calendarId;
        e.title = id;
        e.start = Utc(2026, 3, day, 1);
        e.end = e.start + kHour;
        change(e);
        db.SaveEvent(e);
    };
    // Gives 2, 9, 16 and 23 March; the next row replaces the 9th and moves it to the 10th.
    save("weekly", "work", 2, [](Event& e) { e.rrule = "FREQ=WEEKLY;COUNT=4"; e.tz = "Asia/Seoul"; });
    save("weeklyMoved", "work", 10, [](Event& e) {
        e.masterId = "weekly";
        e.originalStart = Utc(2026, 3, 9, 1);
        e.color = "#123456";
    });
    // Resets start to midnight and end to a day later, because save() has already set a 01:00
    // start and a one-hour length, which don't suit an all-day event.
    save("daily", "shared", 3, [](Event& e) { e.rrule = "FREQ=DAILY;COUNT=3"; e.allDay = true; e.start = Utc(2026, 3, 3); e.end = e.start + kDay; });
    save("plain1", "work", 4, [](Event&) {});
    save("plain2", "work", 5, [](Event&) {});
    // Stands between plain events of the same calendar, so a colour wrongly carried over to plain3
    // would show. The placed, linked and noted events below do the same for the location, link and
    // description.
    save("coloured", "work", 6, [](Event& e) { e.color = "#FF0000"; });
    save("plain3", "work", 7, [](Event&) {});
    save("placed", "work", 8, [](Event& e) { e.location = "https://zoom.us/j/333"; });
    save("plain4", "work", 11, [](Event&) {});
    save("linked", "work", 12, [](Event& e) { e.meetingUrl = "https://meet.google.com/x"; });
    save("otherCalendar", "shared", 13, [](Event&) {});
    save("plain5", "work", 14, [](Event&) {});
    save("noted", "work", 15, [](Event& e) { e.description = "notes"; });
    save("plain6", "work", 16, [](Event&) {});
    // Single events that differ from a plain one before and after them in
    // one member each: a single event's item is copied around its own
    // members from the one before when the rest is alike.
    const std::vector<std::pair<const char*, std::function<void(Event&)>>> variants = {
        {"own", [](Event& e) { e.uid = "own@example.org"; e.reminders = {5}; e.title = "Own \"title\""; }},
        {"allDay", [](Event& e) { e.allDay = true; e.start = Utc(2026, 3, 18); e.end = e.start + kDay; }},
        {"zoned", [](Event& e) { e.tz = "Asia/Seoul"; }},
        {"organized", [](Event& e) { e.organizer = "boss@example.org"; }},
        {"attended", [](Event& e) { e.attendees = {Attendee{"guest@example.org", "Guest"}}; }},
        {"categorised", [](Event& e) { e.categories = {"Trips"}; }},
        {"excepted", [](Event& e) { e.exdates = {Utc(2026, 3, 1)}; }},
        {"free", [](Event& e) { e.showAs = "free"; }},
        {"private", [](Event& e) { e.visibility = "private"; }},
        {"answered", [](Event& e) { e.rsvp = "accepted"; }},
        {"pending", [](Event& e) { e.dirty = true; }},
        {"toTheSecond", [](Event& e) { e.start += 59 * 60 + 7; e.end = e.start + 10 * kHour + 3599; }},
    };
    int hour = 0;
    // Spaces the events an hour apart so that variants and plain ones alternate in start order.
    // toTheSecond adds 59 minutes 7 seconds to its start, which still leaves it before the plain
    // event that follows.
    auto saveAt = [&](const std::string& id, const std::function<void(Event&)>& change) {
        save(id.c_str(), "work", 17, [&](Event& e) {
            // Replaces the title save() took from the id; otherwise every neighbour would differ
            // in its title as well as in the member under test.
            e.title = "Plain";
            // Raised on every call, also for the all-day variant, which then sets its own start.
            // The 25 calls take it from 1 to 25, so Utc also receives hours past 23.
            e.start = Utc(2026, 3, 17, ++hour);
            e.end = e.start + kHour;
            change(e);
        });
    };
    // Gives the first variant a plain neighbour before it; the loop then puts one after each
    // variant, which serves as the one before the next.
    saveAt("between0", [](Event&) {});
    for (std::size_t i = 0; i < variants.size(); ++i) {
        saveAt(variants[i].first, variants[i].second);
        saveAt("between" + std::to_string(i + 1), [](Event&) {});
    }

    const json listed = service.ListEvents(json{{"from", "2026-03-01"}, {"to", "2026-04-01"}});
    // 4 from weekly with its override, 3 from daily, 11 single events from plain1 to plain6, then
    // 12 variants each followed by a plain one, and between0: 43 items.
    EXPECT_EQ(listed.size(), 4u + 3u + 11u + 2 * variants.size() + 1);  // the moved override stands for weekly's 9 March
    for (const json& item : listed) {
        const std::string instanceId = item.at("instanceId").get<std::string>();
        SCOPED_TRACE(instanceId);
        // Each item is rebuilt from its stored row and calendar, so no state from the item listed
        // before it can take part.
        const std::optional<Event> row = db.GetEvent(item.at("id").get<std::string>());
        ASSERT_TRUE(row.has_value());
        const std::optional<Calendar> calendar = db.GetCalendar(row->calendarId);
        ASSERT_TRUE(calendar.has_value());
        Occurrence occurrence{};
        // The times are read back from the item itself, so this test doesn't check the dates of
        // the expansion; it checks that the other members fit the row and that the times survive
        // being written again.
        occurrence.start = JsonToTime(item.at("start"));
        occurrence.end = JsonToTime(item.at("end"));
        // Zero stands for "no instance", matching the null that single events show as
        // instanceStart.
        occurrence.originalStart = item.at("instanceStart").is_null() ? 0 : JsonToTime(item.at("instanceStart"));
        // Points into row, which lives until the end of this pass of the loop.
        occurrence.event = &*row;
        // "updated" needs no masking here, as both sides take it from the same row.
        EXPECT_EQ(item.dump(), EventService::OccurrenceToJson(*row, occurrence, &*calendar).dump());
    }
}

// Straight from OccurrenceToJson: no calendar (a search can meet a row whose
// calendar is gone), and an occurrence of a series given with its instance.
TEST_F(OccurrenceJson, WithoutCalendar) {
    // Never saved, so uid and updated are set by hand. With a fixed updated the whole text can be
    // compared as it is.
    Event e;
    e.id = "orphan";
    e.calendarId = "gone";
    e.uid = "orphan@quorvanta";
    e.title = "Orphan";
    e.description = "Call https://teams.microsoft.com/l/meetup-join/xyz";
    e.start = Utc(2026, 3, 3, 1);
    e.end = Utc(2026, 3, 3, 2);
    e.rrule = "FREQ=DAILY";
    e.updated = 1772500000;
    // Built by hand, since nothing expands the rule here. It gives the instance of 5 March, and
    // the item must show those times and not the event's own 3 March.
    Occurrence occurrence{};
    occurrence.start = Utc(2026, 3, 5, 1);
    occurrence.end = Utc(2026, 3, 5, 2);
    occurrence.originalStart = occurrence.start;
    occurrence.event = &e;
    // With a null calendar, calendarColor, calendarName, calendarType and readOnly are absent,
    // while calendarId stays. "color" is empty because there is no calendar colour to fall back
    // on. The meeting link is taken from the description.
    const json series = EventService::OccurrenceToJson(e, occurrence, nullptr);
    EXPECT_TRUE(NumbersAreSigned(series));
    EXPECT_EQ(series.dump(), R"js({"allDay":false,"attendees":[],"calendarId":"gone","categories":[],"color":"","description":"Call https://teams.microsoft.com/l/meetup-join/xyz","end":"2026-03-05T02:00:00Z","exdates":[],"id":"orphan","instanceId":"orphan@1772672400","instanceStart":"2026-03-05T01:00:00Z","isRecurring":true,"location":"","masterId":"orphan","meetingUrl":"https://teams.microsoft.com/l/meetup-join/xyz","organizer":"","originalStart":null,"recurringMasterId":"","reminders":[],"rrule":"FREQ=DAILY","rsvp":"","showAs":"busy","start":"2026-03-05T01:00:00Z","title":"Orphan","tz":"","uid":"orphan@quorvanta","updated":1772500000,"visibility":"default"})js");

    // The same row without its rule: isRecurring turns false, masterId becomes empty and the
    // instance id loses its time suffix.
    Event single = e;
    single.rrule.clear();
    single.dirty = true;
    occurrence.start = single.start;
    occurrence.end = single.end;
    // Together with the cleared rule this makes a plain single occurrence; instanceStart is then
    // written as null.
    occurrence.originalStart = 0;
    // The occurrence still pointed at e, which has a rule, so it must be moved to the event that
    // is passed along with it.
    occurrence.event = &single;
    EXPECT_EQ(EventService::OccurrenceToJson(single, occurrence, nullptr).dump(), R"js({"allDay":false,"attendees":[],"calendarId":"gone","categories":[],"color":"","description":"Call https://teams.microsoft.com/l/meetup-join/xyz","end":"2026-03-03T02:00:00Z","exdates":[],"id":"orphan","instanceId":"orphan","instanceStart":null,"isRecurring":false,"location":"","masterId":"","meetingUrl":"https://teams.microsoft.com/l/meetup-join/xyz","organizer":"","originalStart":null,"pending":true,"recurringMasterId":"","reminders":[],"rrule":"","rsvp":"","showAs":"busy","start":"2026-03-03T01:00:00Z","title":"Orphan","tz":"","uid":"orphan@quorvanta","updated":1772500000,"visibility":"default"})js");
}

}  // namespace
}  // namespace qv
