// The Google event conversions as tables: time objects both ways, upload
// bodies, listed items read into records, and the series-first order.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/civil_time.h"
#include "foundation/json_column.h"
#include "support/scoped_env.h"
#include "sync/google_event_mapping.h"

namespace qv {
namespace {

using nlohmann::json;

// The parse result is dereferenced without a check, so this is only for literals known to be
// readable.
int64_t At(const char* text) { return *ParseDateTime(text); }

Event Timed(const char* start, const char* end, const std::string& tz = "Asia/Seoul") {
    Event e;
    e.start = At(start);
    e.end = At(end);
    e.tz = tz;
    return e;
}

TEST(MakeGoogleTime, DatesAndZones) {
    // Fixes the system zone for the row with an empty tz, which would otherwise depend on the
    // machine.
    test::ScopedEnv zone("TZ", "Europe/Berlin");
    // The end of an all-day event is exclusive, in the record as in the Google format: an event on
    // 1 March ends on 2 March. The date is therefore sent unchanged, and without a time zone.
    Event allDay;
    allDay.allDay = true;
    allDay.start = At("2024-03-01");
    allDay.end = At("2024-03-02");
    EXPECT_EQ(MakeGoogleTime(allDay, allDay.start), json({{"date", "2024-03-01"}}));
    EXPECT_EQ(MakeGoogleTime(allDay, allDay.end), json({{"date", "2024-03-02"}}));

    // The rows share one instant, sent in UTC, and differ only in the zone name beside it. A name
    // that still has no "/" after the mapping is replaced by UTC, and an empty one by the system
    // zone.
    const struct {
        const char* tz;
        const char* sent;
    } kCases[] = {
        {"Korea Standard Time", "Asia/Seoul"},  // a Windows key name goes out as its IANA id
        {"Asia/Seoul", "Asia/Seoul"},
        {"UTC", "Etc/UTC"},                // ICU names the Windows key UTC so
        {"Nowhere Standard Time", "UTC"},  // no "/" after the mapping
        {"", "Europe/Berlin"},             // the system zone
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tz);
        const Event e = Timed("2024-03-01T09:00:00Z", "2024-03-01T10:00:00Z", c.tz);
        EXPECT_EQ(MakeGoogleTime(e, e.start), json({{"dateTime", "2024-03-01T09:00:00Z"}, {"timeZone", c.sent}}));
    }
}

TEST(ParseGoogleTime, Forms) {
    // The offset inside dateTime decides the instant: 09:00 at +09:00 is 00:00 UTC. timeZone is
    // only handed back and shifts nothing. Unreadable text gives 0 seconds, but allDay still tells
    // which member was present. With neither member the zone stays empty, even though timeZone is
    // there.
    const struct {
        const char* name;
        json value;
        int64_t seconds;
        bool allDay;
        const char* zone;
    } kCases[] = {
        {"date", {{"date", "2024-03-01"}}, At("2024-03-01"), true, ""},
        {"offset applied", {{"dateTime", "2024-03-01T09:00:00+09:00"}, {"timeZone", "Asia/Seoul"}},
         At("2024-03-01T00:00:00Z"), false, "Asia/Seoul"},
        {"Z with fraction", {{"dateTime", "2024-03-01T09:00:00.000Z"}}, At("2024-03-01T09:00:00Z"), false, ""},
        {"unreadable date", {{"date", "soon"}}, 0, true, ""},
        {"unreadable dateTime", {{"dateTime", "x"}, {"timeZone", "UTC"}}, 0, false, "UTC"},
        {"neither member", {{"timeZone", "UTC"}}, 0, false, ""},
        {"not an object", "2024-03-01", 0, false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so the function has to write it for the
        // check to pass.
        bool allDay = !c.allDay;
        std::string zone;
        EXPECT_EQ(ParseGoogleTime(c.value, allDay, &zone), c.seconds);
        EXPECT_EQ(allDay, c.allDay);
        EXPECT_EQ(zone, c.zone);
    }
}

TEST(EventToGoogleJson, Bodies) {
    // Comparing the whole body also shows what is left out: no attendees, recurrence or visibility
    // for an event without them. Empty texts are sent as empty strings. The empty overrides with
    // useDefault false mean no reminders at all, not the calendar's defaults.
    Event plain = Timed("2024-03-01T09:00:00Z", "2024-03-01T10:00:00Z");
    EXPECT_EQ(EventToGoogleJson(plain, true), json::parse(R"({
        "summary": "", "location": "", "description": "",
        "start": {"dateTime": "2024-03-01T09:00:00Z", "timeZone": "Asia/Seoul"},
        "end": {"dateTime": "2024-03-01T10:00:00Z", "timeZone": "Asia/Seoul"},
        "reminders": {"useDefault": false, "overrides": []}, "transparency": "opaque"})"));

    Event full = plain;
    full.title = "Review";
    // -1 is dropped, and of the six values left only the first five go out, so 1440 is missing
    // below. Google Calendar accepts at most five overrides.
    full.reminders = {-1, 0, 15, 30, 60, 120, 1440};
    // The first attendee's further flags are not uploaded. The second has no name, so displayName
    // is left out, and its false for required is sent as optional true.
    full.attendees = {{"a@example.com", "Ann", "accepted", true, true, true}, {"b@example.com", "", "needsAction", false}};
    full.showAs = "free";
    full.visibility = "private";
    full.organizer = full.meetingUrl = full.color = "not sent";
    full.categories = {"not sent"};
    full.rrule = "FREQ=WEEKLY";
    // The exclusions are joined into one EXDATE line, written in UTC like the start.
    full.exdates = {At("2024-03-08T09:00:00Z"), At("2024-03-15T09:00:00Z")};
    const json body = EventToGoogleJson(full, true);
    EXPECT_EQ(body["reminders"], json::parse(R"({"useDefault": false, "overrides": [
        {"method": "popup", "minutes": 0}, {"method": "popup", "minutes": 15}, {"method": "popup", "minutes": 30},
        {"method": "popup", "minutes": 60}, {"method": "popup", "minutes": 120}]})"));
    EXPECT_EQ(body["attendees"], json::parse(R"([
        {"email": "a@example.com", "responseStatus": "accepted", "displayName": "Ann"},
        {"email": "b@example.com", "responseStatus": "needsAction", "optional": true}])"));
    EXPECT_EQ(body["recurrence"], json({"RRULE:FREQ=WEEKLY", "EXDATE:20240308T090000Z,20240315T090000Z"}));
    EXPECT_EQ(body["transparency"], "transparent");
    EXPECT_EQ(body["visibility"], "private");
    for (const char* key : {"color", "organizer", "meetingUrl", "categories", "iCalUID", "status"})
        EXPECT_FALSE(body.contains(key)) << key;
    // The record still has its rrule here, so it is the second argument alone that keeps the
    // recurrence out of the body.
    EXPECT_FALSE(EventToGoogleJson(full, false).contains("recurrence")) << "a single occurrence";

    // Exclusions of an all-day series have to be dates as well, because iCalendar matches them
    // with the start by value type. Hence VALUE=DATE and no time of day.
    Event allDaySeries;
    allDaySeries.allDay = true;
    allDaySeries.start = At("2024-03-01");
    allDaySeries.end = At("2024-03-02");
    allDaySeries.rrule = "FREQ=DAILY";
    allDaySeries.exdates = {At("2024-03-03")};
    EXPECT_EQ(EventToGoogleJson(allDaySeries, true)["recurrence"],
              json({"RRULE:FREQ=DAILY", "EXDATE;VALUE=DATE:20240303"}));
    // With no exclusions left, the EXDATE line has to disappear and not go out with an empty
    // value.
    allDaySeries.exdates.clear();
    EXPECT_EQ(EventToGoogleJson(allDaySeries, true)["recurrence"], json({"RRULE:FREQ=DAILY"}));
}

TEST(GoogleJsonToEvent, Items) {
    // An exclusion without a zone is read in the system zone, so this setting turns
    // 20240302T090000 into 09:00 UTC in the floating row below.
    test::ScopedEnv zone("TZ", "UTC");
    Calendar calendar;
    // Used as the zone of an event only when its start names none.
    calendar.tz = "Europe/Paris";
    // The second reminder has no minutes and counts as 10, so the defaults are read as 30 and 10.
    // The method is not looked at, since the email entry is taken too.
    calendar.extra["defaultReminders"] = json::parse(R"([{"method": "popup", "minutes": 30}, {"method": "email"}])");
    const std::string kEmail = "Me@Example.com";
    const json base = json::parse(R"({"id": "g1", "etag": "\"7\"", "summary": "T",
        "start": {"dateTime": "2024-03-01T09:00:00Z", "timeZone": "Asia/Seoul"},
        "end": {"dateTime": "2024-03-01T10:00:00Z"}, "updated": "2024-02-01T00:00:00.000Z"})");
    // A merge patch combines nested objects member by member, removes a member whose patch value
    // is null, and replaces an array as a whole. So {"start": {"timeZone": null}} drops the zone
    // but keeps the dateTime, and a row needs to list only what differs from base.
    const auto with = [&](const char* patch) {
        json item = base;
        item.merge_patch(json::parse(patch));
        return item;
    };
    // Each row converts its item into an event that already holds old values, then runs its own
    // check. In the all-day series row, the exclusion 23:00 UTC on 2 March is rounded down to the
    // date 2 March. In the row with the self flag, the attendee is recognised although the address
    // differs, and the missing responseStatus is read as needsAction.
    const struct {
        const char* name;
        json item;
        std::function<void(const Event&)> check;
    } kCases[] = {
        {"plain", base, [](const Event& e) {
             EXPECT_EQ(e.remoteId, "g1");
             EXPECT_EQ(e.etag, "\"7\"");
             EXPECT_EQ(e.uid, "old-uid") << "kept without iCalUID";
             EXPECT_EQ(e.start, At("2024-03-01T09:00:00Z"));
             EXPECT_EQ(e.end, At("2024-03-01T10:00:00Z"));
             EXPECT_EQ(e.tz, "Asia/Seoul");
             EXPECT_EQ(e.updated, At("2024-02-01T00:00:00Z"));
             EXPECT_EQ(e.showAs, "busy");
             EXPECT_EQ(e.visibility, "default");
             // The event held reminders, a rule and exclusions before the call. The item has none,
             // so they must be emptied and not left over.
             EXPECT_TRUE(e.reminders.empty() && e.rrule.empty() && e.exdates.empty() && e.attendees.empty());
             // Both flags were set before the call. A record just read from the service has no
             // local change to upload.
             EXPECT_FALSE(e.dirty || e.cancelled);
             EXPECT_EQ(e.color, "#123456") << "left alone";
         }},
        {"zone from the calendar", with(R"({"start": {"timeZone": null}, "iCalUID": "u@g"})"), [](const Event& e) {
             EXPECT_EQ(e.tz, "Europe/Paris");
             EXPECT_EQ(e.uid, "u@g");
         }},
        {"default reminders", with(R"({"reminders": {"useDefault": true}})"),
         [](const Event& e) { EXPECT_EQ(e.reminders, (std::vector<int32_t>{30, 10})); }},
        {"overrides, minutes missing", with(R"({"reminders": {"overrides": [{"minutes": 5}, {"method": "popup"}, {"minutes": -3}]}})"),
         [](const Event& e) { EXPECT_EQ(e.reminders, (std::vector<int32_t>{5, 10, -3})); }},
        {"timed end equal to start", with(R"({"end": {"dateTime": "2024-03-01T09:00:00Z"}})"),
         [](const Event& e) { EXPECT_EQ(e.end, e.start); }},
        {"all-day end equal to start", with(R"({"start": {"date": "2024-03-01", "dateTime": null, "timeZone": null}, "end": {"date": "2024-03-01", "dateTime": null}})"),
         [](const Event& e) {
             // An all-day event cannot have zero length because its end is exclusive, so an end
             // equal to the start moves on by one day, from 1 to 2 March. A timed event in the
             // same situation keeps its end.
             EXPECT_TRUE(e.allDay);
             EXPECT_EQ(e.start, At("2024-03-01"));
             EXPECT_EQ(e.end, At("2024-03-02"));
         }},
        {"recurrence lines", with(R"({"recurrence": ["RRULE:FREQ=DAILY", "rrule:FREQ=WEEKLY",
             "EXDATE;TZID=Asia/Seoul:20240302T090000,20240303T090000", "EXDATE;VALUE=DATE:20240305",
             "EXDATE:20240306T090000Z,garbage", "RDATE:20240310T090000Z"]})"),
         [](const Event& e) {
             // The property name is matched in any letter case, as the lowercase line is the one
             // that wins.
             EXPECT_EQ(e.rrule, "FREQ=WEEKLY") << "the later RRULE line wins";
             // 09:00 in Seoul is 00:00 UTC, and one line may carry several values. The unreadable
             // value is skipped without losing the valid one beside it, and the RDATE line adds
             // nothing to the exclusions.
             EXPECT_EQ(e.exdates, (std::vector<int64_t>{At("2024-03-02T00:00:00Z"), At("2024-03-03T00:00:00Z"),
                                                         At("2024-03-05"), At("2024-03-06T09:00:00Z")}));
         }},
        {"floating exclusion in the system zone", with(R"({"recurrence": ["RRULE:FREQ=DAILY", "EXDATE:20240302T090000"]})"),
         [](const Event& e) { EXPECT_EQ(e.exdates, (std::vector<int64_t>{At("2024-03-02T09:00:00Z")})); }},
        {"all-day series rounds exclusions down", with(R"({"start": {"date": "2024-03-01"}, "end": {"date": "2024-03-02"},
             "recurrence": ["RRULE:FREQ=DAILY", "EXDATE:20240302T230000Z"]})"),
         [](const Event& e) { EXPECT_EQ(e.exdates, (std::vector<int64_t>{At("2024-03-02")})); }},
        {"own attendee by address in any case", with(R"({"attendees": [
             {"email": "other@example.com", "responseStatus": "accepted", "optional": true, "organizer": true},
             {"email": "me@EXAMPLE.com", "displayName": "Me", "responseStatus": "tentative"}],
             "organizer": {"email": "other@example.com"}})"),
         [](const Event& e) {
             // The address given to the call differs from the second attendee's only in letter
             // case, which is enough to mark that entry as self. Its responseStatus then becomes
             // the event's rsvp, not that of the organizer, who accepted.
             ASSERT_EQ(e.attendees.size(), 2u);
             EXPECT_FALSE(e.attendees[0].required);
             EXPECT_TRUE(e.attendees[0].organizer);
             EXPECT_FALSE(e.attendees[0].self);
             EXPECT_TRUE(e.attendees[1].self);
             EXPECT_EQ(e.attendees[1].name, "Me");
             EXPECT_EQ(e.rsvp, "tentative");
             EXPECT_EQ(e.organizer, "other@example.com");
         }},
        {"service's self flag", with(R"({"attendees": [{"email": "x@example.com", "self": true}]})"),
         [](const Event& e) { EXPECT_EQ(e.rsvp, "needsAction"); }},
        {"video entry point over hangoutLink", with(R"({"hangoutLink": "https://meet.example/h",
             "conferenceData": {"entryPoints": [{"entryPointType": "video", "uri": "https://meet.example/v"},
             {"entryPointType": "phone", "uri": "tel:1"}, {"entryPointType": "video"}]}})"),
         [](const Event& e) { EXPECT_EQ(e.meetingUrl, "https://meet.example/v"); }},
        {"free and private", with(R"({"transparency": "transparent", "visibility": "private"})"), [](const Event& e) {
             EXPECT_EQ(e.showAs, "free");
             EXPECT_EQ(e.visibility, "private");
         }},
        {"no updated", with(R"({"updated": null})"), [](const Event& e) { EXPECT_GE(e.updated, StoreNow() - 5); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The old values are chosen to be visible if they survive. uid and color are expected to
        // stay when the item says nothing about them, while the reminders, rule, exclusions and
        // flags have to be overwritten.
        Event e;
        e.uid = "old-uid";
        e.color = "#123456";
        e.dirty = e.cancelled = true;
        e.reminders = {99};
        e.rrule = "FREQ=YEARLY";
        e.exdates = {1};
        e.rsvp = "declined";
        GoogleJsonToEvent(c.item, e, calendar, kEmail);
        c.check(e);
    }

    Event e;
    // A member of the wrong JSON type raises an exception, unlike an unreadable date, which is
    // read as 0. A caller has to expect the throw for a malformed item.
    EXPECT_THROW(GoogleJsonToEvent(with(R"({"reminders": "none"})"), e, calendar, kEmail), json::type_error);
    EXPECT_THROW(GoogleJsonToEvent(with(R"({"attendees": [5]})"), e, calendar, kEmail), json::type_error);
}

TEST(PartitionSeriesFirst, StableGroups) {
    std::vector<Event> events(5);
    // o1 stands before its own series m1 in the input, which is the order that has to be
    // corrected.
    const char* ids[] = {"o1", "m1", "o2", "s1", "m2"};
    for (int i = 0; i < 5; ++i) {
        events[i].id = ids[i];
        // A masterId marks an occurrence of a series. Events without one, single events included,
        // form the first group.
        if (ids[i][0] == 'o') events[i].masterId = "m1";
    }
    std::vector<std::string> order;
    for (const Event& e : PartitionSeriesFirst(events)) order.push_back(e.id);
    // Each group keeps its input order, so s1 stays between m1 and m2. With the occurrences last,
    // a caller going through the list meets a series before the events that refer to it.
    EXPECT_EQ(order, (std::vector<std::string>{"m1", "s1", "m2", "o1", "o2"}));
}

}  // namespace
}  // namespace qv
