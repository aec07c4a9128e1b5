// tests/sync/graph_event_test.cpp - Event records to Graph event bodies and
// listing items back to records, member by member, and a round trip of a
// table of events. The system zone is set through TZ.

#include "sync/graph_event.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/scoped_env.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::Utc;

// Checks the mapping between an Event and the JSON of a Graph event in both directions.
// ToGraphEvent builds a new body from a record and writes "recurrence" when its flag is true,
// while FromGraphEvent overwrites an existing record from a listing item and matches attendees
// against the account address. The outgoing tests vary the record built here, and the incoming
// ones mostly read small items into a blank record through FromItem. Zone names and times can
// depend on the TZ variable, so a test that relies on it holds a ScopedEnv across the conversion.
// The last test chains both directions and compares the result with what was sent.
Event Sample() {
    Event e;
    e.title = "Review";
    e.description = "Bring <notes>\nand coffee";
    e.location = "Room 4";
    e.start = Utc(2024, 3, 10, 0, 30);
    e.end = Utc(2024, 3, 10, 1, 30);
    e.tz = "Asia/Seoul";
    return e;
}

// Starts from a default Event, so a check on the result sees what the item gave or a default,
// never leftovers of another case. Tests on what survives in a filled record call FromGraphEvent
// directly instead.
Event FromItem(const json& item, const std::string& self = "me@example.test") {
    Event e;
    FromGraphEvent(item, e, self);
    return e;
}

TEST(ToGraphEvent, MembersAndDefaults) {
    ScopedEnv tz("TZ", "Asia/Seoul");
    Event e = Sample();
    const json body = ToGraphEvent(e, false);
    // Comparing the whole object also fails on a surplus member, so it proves that "recurrence"
    // and "reminderMinutesBeforeStart" are absent here. Start is stored as 00:30 UTC and Seoul is
    // nine hours ahead, hence 09:30 with the zone named beside it. The description is escaped
    // before its newline becomes a break tag.
    EXPECT_EQ(body, (json{{"subject", "Review"},
                          {"body", {{"contentType", "html"}, {"content", "Bring &lt;notes&gt;<br>and coffee"}}},
                          {"location", {{"displayName", "Room 4"}}},
                          {"isAllDay", false},
                          {"start", {{"dateTime", "2024-03-10T09:30:00"}, {"timeZone", "Korea Standard Time"}}},
                          {"end", {{"dateTime", "2024-03-10T10:30:00"}, {"timeZone", "Korea Standard Time"}}},
                          {"isReminderOn", false},
                          {"showAs", "busy"},
                          {"sensitivity", "normal"},
                          {"categories", json::array()},
                          {"attendees", json::array()}}));

    // The flag decides whether "recurrence" is written at all.
    EXPECT_TRUE(ToGraphEvent(e, true).at("recurrence").is_null());
    // A rule that Graph cannot express gives the same null as no rule. Since at() throws on a
    // missing key, these checks prove that the member is present and null, not left out.
    e.rrule = "FREQ=HOURLY";
    EXPECT_TRUE(ToGraphEvent(e, true).at("recurrence").is_null());
    e.rrule = "FREQ=DAILY;COUNT=2";
    EXPECT_EQ(ToGraphEvent(e, true).at("recurrence").at("pattern").at("type"), "daily");
    // The event still has its daily rule here, so it is the flag and not an empty rule that keeps
    // the member out.
    EXPECT_FALSE(ToGraphEvent(e, false).contains("recurrence"));
}

TEST(ToGraphEvent, RemindersShowAsSensitivityCategories) {
    // Rows hold the inputs and just the members they should produce. Reminders of -5 and 10 become
    // a single value of 0, because Graph takes one reminder and a negative lead is raised to zero.
    // Unlisted words fall back to "busy" and "normal", and matching is by exact case: "Private"
    // gives "normal" where "private" is kept.
    const struct {
        std::vector<int32_t> reminders;
        const char* showAs;
        const char* visibility;
        json expected;
    } kCases[] = {
        {{-5, 10}, "busy", "default", {{"isReminderOn", true}, {"reminderMinutesBeforeStart", 0}, {"showAs", "busy"},
                                       {"sensitivity", "normal"}}},
        {{30}, "elsewhere", "public", {{"isReminderOn", true}, {"reminderMinutesBeforeStart", 30}, {"showAs", "busy"},
                                       {"sensitivity", "normal"}}},
        {{}, "free", "private", {{"isReminderOn", false}, {"showAs", "free"}, {"sensitivity", "private"}}},
        {{}, "tentative", "confidential", {{"isReminderOn", false}, {"showAs", "tentative"}, {"sensitivity", "confidential"}}},
        {{}, "oof", "personal", {{"isReminderOn", false}, {"showAs", "oof"}, {"sensitivity", "personal"}}},
        {{}, "workingElsewhere", "Private", {{"isReminderOn", false}, {"showAs", "workingElsewhere"}, {"sensitivity", "normal"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expected.dump());
        // A fresh record for each row keeps one row's reminders or visibility from reaching the
        // next.
        Event e = Sample();
        e.reminders = c.reminders;
        e.showAs = c.showAs;
        e.visibility = c.visibility;
        e.categories = {"Red", "Work"};
        json body = ToGraphEvent(e, false);
        EXPECT_EQ(body.at("categories"), json({"Red", "Work"}));
        // The loop below looks only at the members a row lists, so it would miss minutes sent
        // along with a switched-off reminder. This compares presence both ways.
        EXPECT_EQ(body.contains("reminderMinutesBeforeStart"), c.expected.contains("reminderMinutesBeforeStart"));
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(body.at(key), value) << key;
    }
}

TEST(ToGraphEvent, AttendeesWithoutTheOrganizer) {
    Event e = Sample();
    // The last three flags are required, self and organizer. Boss is dropped for the organizer
    // flag, while Ann is sent although she is the account's own entry. Bob has no name, so his
    // address stands in for it, and his false required flag becomes "optional". Responses are not
    // sent.
    e.attendees = {{"boss@example.test", "Boss", "accepted", true, false, true},
                   {"ann@example.test", "Ann", "declined", true, true, false},
                   {"bob@example.test", "", "needsAction", false, false, false}};
    EXPECT_EQ(ToGraphEvent(e, false).at("attendees"),
              json::parse(R"([
                  {"emailAddress": {"address": "ann@example.test", "name": "Ann"}, "type": "required"},
                  {"emailAddress": {"address": "bob@example.test", "name": "bob@example.test"}, "type": "optional"}])"));
}

TEST(FromGraphEvent, Members) {
    // The system zone differs from the item's on purpose. Read as Berlin time, 09:30 would be
    // 08:30 UTC; read in the item's Korean zone it is 00:30 UTC, which is what the test expects.
    ScopedEnv tz("TZ", "Europe/Berlin");
    // Several members compete or are odd by design: an etag beside a changeKey, two meeting links,
    // addresses that differ in case, fractions of seven digits, an unknown attendee response and
    // an attendee with no members at all.
    const json item = json::parse(R"({
        "id": "AAMk1", "@odata.etag": "W/\"etag1\"", "changeKey": "ck1", "iCalUId": "uid-1",
        "subject": "Planning", "body": {"contentType": "html", "content": "<p>line one<br>line two</p>"},
        "location": {"displayName": "Hall"}, "isAllDay": false,
        "start": {"dateTime": "2024-03-10T09:30:00.0000000", "timeZone": "Korea Standard Time"},
        "end": {"dateTime": "2024-03-10T10:00:00.0000000", "timeZone": "Korea Standard Time"},
        "originalStartTimeZone": "Korea Standard Time",
        "recurrence": {"pattern": {"type": "weekly", "daysOfWeek": ["sunday"], "firstDayOfWeek": "monday"},
                       "range": {"type": "noEnd"}},
        "isReminderOn": true, "reminderMinutesBeforeStart": 20, "showAs": "oof", "sensitivity": "private",
        "categories": ["Blue", "Team"],
        "organizer": {"emailAddress": {"address": "Boss@Example.test", "name": "Boss"}},
        "attendees": [
            {"emailAddress": {"address": "boss@example.test", "name": "Boss"}, "status": {"response": "organizer"}},
            {"emailAddress": {"address": "ME@example.TEST", "name": "Me"}, "type": "optional",
             "status": {"response": "tentativelyAccepted"}},
            {"emailAddress": {"address": "x@example.test"}, "type": "resource", "status": {"response": "whatever"}},
            {}],
        "isOrganizer": false, "responseStatus": {"response": "declined"},
        "onlineMeeting": {"joinUrl": "https://meet.example.test/j/1"}, "onlineMeetingUrl": "https://old.example.test",
        "isCancelled": true, "lastModifiedDateTime": "2024-03-01T10:20:30.1234567Z"})");
    Event e;
    // These fields get values that no item member supplies, so the checks at the end can tell
    // "left alone" from "reset". The dirty flag is the exception: it is set here because the
    // conversion must clear it.
    e.id = "local-id";
    e.calendarId = "cal";
    e.color = "#112233";
    e.exdates = {1};
    e.masterId = "m";
    e.originalStart = 7;
    e.extra = {{"keep", true}};
    e.dirty = true;
    FromGraphEvent(item, e, "me@example.test");

    EXPECT_EQ(e.remoteId, "AAMk1");
    // The OData etag wins over changeKey, which serves only when the etag is missing.
    EXPECT_EQ(e.etag, "W/\"etag1\"");
    EXPECT_EQ(e.uid, "uid-1");
    EXPECT_EQ(e.title, "Planning");
    // The break tag gives the newline in the middle. The closing paragraph tag also counts as a
    // line end, but that one is trimmed off the end of the text.
    EXPECT_EQ(e.description, "line one\nline two");
    EXPECT_EQ(e.location, "Hall");
    EXPECT_FALSE(e.allDay);
    EXPECT_EQ(e.start, Utc(2024, 3, 10, 0, 30));
    EXPECT_EQ(e.end, Utc(2024, 3, 10, 1, 0));
    // The Windows zone name is turned back into the IANA id that records use.
    EXPECT_EQ(e.tz, "Asia/Seoul");
    // No WKST part appears because Monday is the default week start of an RRULE.
    EXPECT_EQ(e.rrule, "FREQ=WEEKLY;BYDAY=SU");
    EXPECT_EQ(e.reminders, std::vector<int32_t>{20});
    EXPECT_EQ(e.showAs, "oof");
    EXPECT_EQ(e.visibility, "private");
    EXPECT_EQ(e.categories, (std::vector<std::string>{"Blue", "Team"}));
    EXPECT_EQ(e.organizer, "Boss@Example.test");
    // A fatal check, since the loop below indexes four entries. The empty object counts as an
    // attendee and is not skipped.
    ASSERT_EQ(e.attendees.size(), 4u);
    // The response "organizer" reads as accepted, and an unknown or missing one as needsAction.
    // Only "optional" clears required here: "resource" and a missing type leave it set. The second
    // row is marked as self although its address differs from the account's in case.
    const struct { const char* email; const char* name; const char* response; bool required, self, organizer; } kAttendees[] = {
        {"boss@example.test", "Boss", "accepted", true, false, true},
        {"ME@example.TEST", "Me", "tentative", false, true, false},
        {"x@example.test", "", "needsAction", true, false, false},
        {"", "", "needsAction", true, false, false},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Attendee& a = e.attendees[i];
        EXPECT_EQ(a.email, kAttendees[i].email);
        EXPECT_EQ(a.name, kAttendees[i].name);
        EXPECT_EQ(a.response, kAttendees[i].response);
        EXPECT_EQ(a.required, kAttendees[i].required);
        EXPECT_EQ(a.self, kAttendees[i].self);
        EXPECT_EQ(a.organizer, kAttendees[i].organizer);
    }
    // Taken from the item's own responseStatus, not from the account's attendee entry, which says
    // tentativelyAccepted.
    EXPECT_EQ(e.rsvp, "declined");
    EXPECT_EQ(e.meetingUrl, "https://meet.example.test/j/1");
    EXPECT_TRUE(e.cancelled);
    // The fraction .1234567 is dropped, as times are kept in whole seconds.
    EXPECT_EQ(e.updated, Utc(2024, 3, 1, 10, 20, 30));
    EXPECT_FALSE(e.dirty);
    // Left for the caller.
    EXPECT_EQ(e.id, "local-id");
    EXPECT_EQ(e.calendarId, "cal");
    EXPECT_EQ(e.color, "#112233");
    EXPECT_EQ(e.exdates, std::vector<int64_t>{1});
    EXPECT_EQ(e.masterId, "m");
    EXPECT_EQ(e.originalStart, 7);
    EXPECT_EQ(e.extra, json({{"keep", true}}));
}

TEST(FromGraphEvent, DefaultsOfAnEmptyItem) {
    // Starts from a filled record to show that a missing member resets its field and does not
    // leave the old value standing. The uid is the exception and stays when the item has no
    // iCalUId.
    Event e = Sample();
    e.uid = "kept";
    e.reminders = {5};
    e.rrule = "FREQ=DAILY";
    e.categories = {"old"};
    e.attendees.resize(2);
    // Taken before the call, because a missing lastModifiedDateTime makes the conversion use the
    // current time.
    const auto before = std::chrono::system_clock::now();
    FromGraphEvent(json::object(), e, "");
    EXPECT_EQ(e.remoteId, "");
    EXPECT_EQ(e.etag, "");
    EXPECT_EQ(e.uid, "kept");
    EXPECT_EQ(e.title, "");
    EXPECT_EQ(e.description, "");
    EXPECT_EQ(e.location, "");
    EXPECT_EQ(e.start, 0);
    EXPECT_EQ(e.end, 0);
    EXPECT_EQ(e.tz, "");
    EXPECT_EQ(e.rrule, "");
    EXPECT_TRUE(e.reminders.empty());
    EXPECT_EQ(e.showAs, "busy");
    EXPECT_EQ(e.visibility, "default");
    EXPECT_TRUE(e.categories.empty());
    EXPECT_TRUE(e.attendees.empty());
    EXPECT_EQ(e.rsvp, "needsAction");
    EXPECT_EQ(e.meetingUrl, "");
    EXPECT_FALSE(e.cancelled);
    // The lower bound is cut to whole seconds like the stored value. With its fraction kept, a
    // conversion within the same second would look earlier than the bound.
    EXPECT_GE(e.updated, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
}

TEST(FromGraphEvent, MemberTable) {
    ScopedEnv tz("TZ", "Asia/Seoul");
    // Builds the dateTime and timeZone pair that Graph uses for both ends of an event, so it
    // serves for "end" as well.
    const auto start = [](const char* dt, const char* zone) { return json{{"dateTime", dt}, {"timeZone", zone}}; };
    // Each row carries its own check, so it can name the one or two fields it is about and leave
    // the defaults of the rest to the test above.
    const struct {
        const char* name;
        json item;
        std::function<void(const Event&)> check;
    } kCases[] = {
        {"etag falls back to changeKey", {{"changeKey", "ck"}}, [](const Event& e) { EXPECT_EQ(e.etag, "ck"); }},
        {"text body unchanged, tags included", {{"body", {{"contentType", "text"}, {"content", " <b>x</b><br> "}}}},
         [](const Event& e) { EXPECT_EQ(e.description, " <b>x</b><br> "); }},
        {"body without contentType is text", {{"body", {{"content", "a<br>b"}}}},
         [](const Event& e) { EXPECT_EQ(e.description, "a<br>b"); }},
        {"all-day in another zone keeps its date, no tz",
         {{"isAllDay", true}, {"start", start("2024-03-10T00:00:00.0000000", "Pacific Standard Time")},
          {"end", start("2024-03-11T00:00:00.0000000", "Pacific Standard Time")},
          {"originalStartTimeZone", "Pacific Standard Time"}},
         [](const Event& e) {
             // All-day dates are stored as midnight UTC whatever zone the item names. Converting
             // from Pacific time would give 08:00 UTC on the 10th instead.
             EXPECT_EQ(e.start, Utc(2024, 3, 10));
             EXPECT_EQ(e.end, Utc(2024, 3, 11));
             EXPECT_EQ(e.tz, "");
         }},
        {"all-day end equal to start gets one day",
         {{"isAllDay", true}, {"start", start("2024-03-10T00:00:00", "UTC")}, {"end", start("2024-03-10T00:00:00", "UTC")}},
         [](const Event& e) { EXPECT_EQ(e.end, Utc(2024, 3, 11)); }},
        {"timed end before start becomes start",
         {{"start", start("2024-03-10T09:00:00", "UTC")}, {"end", start("2024-03-10T08:00:00", "UTC")}},
         [](const Event& e) { EXPECT_EQ(e.end, e.start); }},
        {"Microsoft's UTC zone", {{"originalStartTimeZone", "tzone://Microsoft/Utc"}},
         [](const Event& e) { EXPECT_EQ(e.tz, "UTC"); }},
        {"unknown zone kept as given", {{"originalStartTimeZone", "Customized Time Zone"}},
         [](const Event& e) { EXPECT_EQ(e.tz, "Customized Time Zone"); }},
        {"start, end and recurrence that are not objects", {{"start", "x"}, {"end", 3}, {"recurrence", "weekly"}},
         [](const Event& e) {
             // A start, end or recurrence of the wrong type counts as missing and does not throw,
             // unlike a body, location or organizer of the wrong type.
             EXPECT_EQ(e.start, 0);
             EXPECT_EQ(e.end, 0);
             EXPECT_EQ(e.rrule, "");
         }},
        {"reminder on without minutes", {{"isReminderOn", true}},
         [](const Event& e) { EXPECT_EQ(e.reminders, std::vector<int32_t>{15}); }},
        {"reminder off whatever the minutes say", {{"isReminderOn", false}, {"reminderMinutesBeforeStart", 30}},
         [](const Event& e) { EXPECT_TRUE(e.reminders.empty()); }},
        {"showAs unknown and sensitivity normal", {{"showAs", "unknown"}, {"sensitivity", "normal"}},
         [](const Event& e) {
             EXPECT_EQ(e.showAs, "busy");
             EXPECT_EQ(e.visibility, "default");
         }},
        {"organizer's own event has no rsvp", {{"isOrganizer", true}, {"responseStatus", {{"response", "accepted"}}}},
         [](const Event& e) { EXPECT_EQ(e.rsvp, ""); }},
        {"tentativelyAccepted", {{"responseStatus", {{"response", "tentativelyAccepted"}}}},
         [](const Event& e) { EXPECT_EQ(e.rsvp, "tentative"); }},
        {"organizer answer", {{"responseStatus", {{"response", "organizer"}}}},
         [](const Event& e) { EXPECT_EQ(e.rsvp, "accepted"); }},
        {"none", {{"responseStatus", {{"response", "none"}}}}, [](const Event& e) { EXPECT_EQ(e.rsvp, "needsAction"); }},
        {"no onlineMeeting: the old member", {{"onlineMeetingUrl", "https://old.example.test"}},
         [](const Event& e) { EXPECT_EQ(e.meetingUrl, "https://old.example.test"); }},
        {"empty joinUrl: the old member",
         {{"onlineMeeting", {{"joinUrl", ""}}}, {"onlineMeetingUrl", "https://old.example.test"}},
         [](const Event& e) { EXPECT_EQ(e.meetingUrl, "https://old.example.test"); }},
        {"onlineMeeting not an object", {{"onlineMeeting", "https://x.example.test"}},
         [](const Event& e) { EXPECT_EQ(e.meetingUrl, ""); }},
        {"unreadable lastModifiedDateTime is now", {{"lastModifiedDateTime", "yesterday"}},
         [](const Event& e) { EXPECT_GT(e.updated, Utc(2024, 1, 1)); }},
    };
    for (const auto& c : kCases) {
        // The checks run inside lambdas, so without this trace a failure would not say which row
        // it came from.
        SCOPED_TRACE(c.name);
        c.check(FromItem(c.item));
    }
}

TEST(FromGraphEvent, SelfNeedsAnAccountAddress) {
    // The outer braces make an array with one attendee, whose address differs from the account's
    // in case alone.
    const json item = {{"attendees", {{{"emailAddress", {{"address", "a@example.test"}}}}}}};
    EXPECT_TRUE(FromItem(item, "A@EXAMPLE.TEST").attendees.at(0).self);
    // Without an account address the attendee is not marked as self. The round trip below relies
    // on an empty address being accepted.
    EXPECT_FALSE(FromItem(item, "").attendees.at(0).self);
}

TEST(FromGraphEvent, ObjectsOfTheWrongTypeAreTheLibrarysError) {
    // The last column is the JSON type name the library puts in its message for the value that
    // should have been an object. The two "item" rows pass something other than an object as the
    // whole item.
    const struct { const char* name; json item; const char* type; } kCases[] = {
        {"body", {{"body", "text"}}, "string"},
        {"location", {{"location", 5}}, "number"},
        {"organizer", {{"organizer", json::array()}}, "array"},
        {"attendee", {{"attendees", {"a@example.test"}}}, "string"},
        {"item", json::array(), "array"},
        {"item", "event", "string"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A plain try block is used because the message is inspected too. An exception of another
        // type is not caught here, and the test framework reports it as a failure.
        try {
            FromItem(c.item);
            ADD_FAILURE() << "no error";
        } catch (const json::type_error& error) {
            // The text shows that the error arose from value() called on the wrongly typed member
            // itself, so the library's error passes through unchanged.
            EXPECT_NE(std::string(error.what()).find(std::string("cannot use value() with ") + c.type),
                      std::string::npos)
                << error.what();
        }
    }
}

// Every member Graph carries survives ToGraphEvent, the service keeping what
// it was sent (plus the members it answers with), and FromGraphEvent.
TEST(GraphEventMapping, RoundTrip) {
    // Differs from the zones named in the records, so the record without a zone shows that the
    // system zone was used.
    ScopedEnv tz("TZ", "America/New_York");
    std::vector<Event> events;
    events.push_back(Sample());
    {
        Event e = Sample();
        e.tz = "";
        // Rules are compared as strings after the trip, so they must be written here in the order
        // the reader produces: frequency, interval, count or until, then the BY parts.
        e.rrule = "FREQ=MONTHLY;COUNT=6;BYDAY=-1FR";
        e.reminders = {10};
        e.showAs = "tentative";
        e.visibility = "confidential";
        e.categories = {"A", "B"};
        // Neither attendee is an organizer, because ToGraphEvent drops those and the sizes would
        // no longer match.
        e.attendees = {{"ann@example.test", "Ann", "needsAction", true, false, false},
                       {"bob@example.test", "Bob", "needsAction", false, false, false}};
        events.push_back(e);
    }
    {
        Event e = Sample();
        e.allDay = true;
        e.tz = "";
        e.start = Utc(2024, 12, 31);
        // The end is exclusive, so this covers two days, 31 December and 1 January, across a
        // change of year.
        e.end = Utc(2025, 1, 2);
        e.rrule = "FREQ=YEARLY;UNTIL=20301231;BYMONTHDAY=31;BYMONTH=12";
        // Zero minutes is a reminder at the start and must not come back as no reminder.
        e.reminders = {0};
        e.showAs = "free";
        e.visibility = "private";
        events.push_back(e);
    }
    {
        Event e = Sample();
        e.tz = "Europe/London";
        e.title = "";
        // The literal tags and quotes must return as text, which works because they are escaped on
        // the way out. Newlines stop at two in a row, since reading HTML shortens longer runs to
        // two.
        e.description = "Tom & Jerry say \"hi\"\n\n<b>not bold</b>";
        e.rrule = "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH";
        e.showAs = "workingElsewhere";
        e.visibility = "personal";
        events.push_back(e);
    }
    for (const Event& sent : events) {
        SCOPED_TRACE(sent.rrule);
        json item = ToGraphEvent(sent, true);
        item["id"] = "r1";
        // The record's zone is read from this member, which ToGraphEvent does not write. Copying
        // the name from start stands for the service reporting the zone it was sent.
        item["originalStartTimeZone"] = item["start"]["timeZone"];
        item["lastModifiedDateTime"] = "2024-01-01T00:00:00Z";
        Event got = sent;
        got.uid = "u";
        FromGraphEvent(item, got, "");
        EXPECT_EQ(got.title, sent.title);
        EXPECT_EQ(got.description, sent.description);
        EXPECT_EQ(got.location, sent.location);
        EXPECT_EQ(got.allDay, sent.allDay);
        EXPECT_EQ(got.start, sent.start);
        EXPECT_EQ(got.end, sent.end);
        // All-day events come back without a zone. A timed event without one was written in the
        // system zone and returns with that zone's id, so its tz differs from the one sent.
        EXPECT_EQ(got.tz, sent.allDay ? "" : (sent.tz.empty() ? "America/New_York" : sent.tz));
        EXPECT_EQ(got.rrule, sent.rrule);
        EXPECT_EQ(got.reminders, sent.reminders);
        EXPECT_EQ(got.showAs, sent.showAs);
        EXPECT_EQ(got.visibility, sent.visibility);
        EXPECT_EQ(got.categories, sent.categories);
        // Fatal, so that the loop below cannot index past a shorter result.
        ASSERT_EQ(got.attendees.size(), sent.attendees.size());
        for (std::size_t i = 0; i < sent.attendees.size(); ++i) {
            // Response is left out of the comparison because it is not part of the body that was
            // sent.
            EXPECT_EQ(got.attendees[i].email, sent.attendees[i].email);
            EXPECT_EQ(got.attendees[i].name, sent.attendees[i].name);
            EXPECT_EQ(got.attendees[i].required, sent.attendees[i].required);
        }
    }
}

}  // namespace
}  // namespace qv
