// Records, their JSON form and the patch rules.
#include "foundation/record_json.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "foundation/time_text.h"

namespace qv {
namespace {

using nlohmann::json;

// This is a whole multiple of kDay (19797 * 86400), so adding days keeps midnight UTC and adding
// hours gives a plain time of day: k20240315 + 9 * 3600 is 09:00Z.
constexpr int64_t k20240315 = 1710460800;  // 2024-03-15T00:00:00Z
constexpr int64_t kDay = 86400;

// Cuts the clock to whole seconds, the unit the records keep their times in, so a stamp taken
// between two calls of this can be compared with both.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs f and hands back the library's message as text, so a table of cases can compare it with
// EXPECT_EQ. Other exception types are not caught and fail the test. A patch that is accepted
// gives "no error", which then shows up in the failure output.
std::string TypeErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const json::type_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(Records, Defaults) {
    Calendar c;
    EXPECT_EQ(c.color, "#4F7CF7");
    EXPECT_EQ(c.type, "normal");
    EXPECT_TRUE(c.visible);
    EXPECT_FALSE(c.readOnly);
    EXPECT_TRUE(c.reminderEnabled);
    // A json value without an initialiser is null, not {}, so this member needs an explicit empty
    // object. The same holds for the config, theme and settings checks below.
    EXPECT_EQ(c.extra, json::object());

    Event e;
    EXPECT_EQ(e.showAs, "busy");
    EXPECT_EQ(e.visibility, "default");
    EXPECT_EQ(e.extra, json::object());
    EXPECT_FALSE(e.allDay || e.dirty || e.deleted || e.cancelled);

    Attendee a;
    EXPECT_EQ(a.response, "needsAction");
    EXPECT_TRUE(a.required);
    EXPECT_FALSE(a.self || a.organizer);

    Widget w;
    // Packs position and size into one vector, so a failure prints the four numbers side by side
    // in the order x, y, w, h.
    EXPECT_EQ(std::vector<int32_t>({w.x, w.y, w.w, w.h}), std::vector<int32_t>({100, 100, 320, 360}));
    EXPECT_TRUE(w.theme.is_object() && w.settings.is_object());
    EXPECT_EQ(TaskList().color, "#4F7CF7");
    EXPECT_TRUE(Account().config.is_object());
}

TEST(TimeText, FormatAndRead) {
    EXPECT_EQ(FormatTimeText(true, k20240315), "2024-03-15");
    // 34200 seconds are 9 hours and 30 minutes after midnight. The first argument picks the form:
    // true gives the bare date, false the instant with a trailing Z.
    EXPECT_EQ(FormatTimeText(false, k20240315 + 34200), "2024-03-15T09:30:00Z");

    // JsonToTime takes any JSON value without throwing: what it can't read becomes 0. The isDate
    // flag is set for date text alone, so 1710460800 gives the same seconds as "2024-03-15" but
    // counts as an instant. The value 9223372036854775808.0 is 2^63, one more than INT64_MAX, and
    // a plain cast of it would be undefined. A boolean reads as 0 here, unlike in the reminders
    // list, where true counts as 1.
    const struct {
        const char* name;
        json value;
        int64_t seconds;
        bool isDate;
    } kCases[] = {
        {"date text", "2024-03-15", k20240315, true},
        {"instant text", "2024-03-15T09:30:00Z", k20240315 + 34200, false},
        {"unreadable text", "soon", 0, false},
        {"integer", 1710460800, k20240315, false},
        {"negative", -5, -5, false},
        {"float truncated", 12.9, 12, false},
        {"float far out of range", 1e300, 0, false},
        {"float just out of range", 9223372036854775808.0, 0, false},
        {"unsigned above int64", 18446744073709551615ull, 0, false},
        {"null", nullptr, 0, false},
        {"bool", true, 0, false},
        {"object", json::object(), 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a call that returns without writing
        // the flag fails the check below.
        bool isDate = !c.isDate;
        EXPECT_EQ(JsonToTime(c.value, &isDate), c.seconds);
        EXPECT_EQ(isDate, c.isDate);
    }
}

// Builds a timed event from 09:00Z to 09:30Z with most members moved off their defaults, so a
// member lost on the way to or from JSON shows up. It leaves masterId empty, originalStart at 0
// and the state flags false; tests that need those set them on their own copy.
Event SampleEvent() {
    Event e;
    e.id = "e1";
    e.calendarId = "c1";
    e.remoteId = "r1";
    e.etag = "tag";
    e.uid = "u1@x";
    e.title = "Standup";
    e.location = "Room 4";
    e.description = "Daily";
    e.color = "#E85D75";
    e.start = k20240315 + 9 * 3600;
    e.end = e.start + 1800;
    e.tz = "Asia/Seoul";
    e.rrule = "FREQ=DAILY";
    e.exdates = {k20240315 + kDay + 9 * 3600};
    e.reminders = {10, 0};
    // The three flags are positional: required, self, organizer. This attendee is therefore
    // optional and is the user's own entry, as the JSON check in ToJsonMembers spells out.
    e.attendees = {Attendee{"a@example.org", "A", "accepted", false, true, false}};
    e.organizer = "o@example.org";
    e.meetingUrl = "https://meet.google.com/abc-defg-hij";
    e.showAs = "free";
    e.visibility = "private";
    e.rsvp = "accepted";
    e.categories = {"work", "daily"};
    e.updated = 1700000000;
    // Something must be in extra here, or the later checks that it stays out of the JSON and
    // survives a patch would prove nothing.
    e.extra = json{{"etagSeries", 1}};
    return e;
}

TEST(EventJson, ToJsonMembers) {
    Event e = SampleEvent();
    json j = EventToJson(e);
    // The count catches a member that was added to the JSON without a check here. The sample isn't
    // dirty, so "pending" is absent; with it the object would have 25 members.
    EXPECT_EQ(j.size(), 24u);
    EXPECT_EQ(j["start"], "2024-03-15T09:00:00Z");
    EXPECT_EQ(j["end"], "2024-03-15T09:30:00Z");
    EXPECT_EQ(j["exdates"], json::array({"2024-03-16T09:00:00Z"}));
    // The two unset references have different forms: an empty masterId is sent as "", while an
    // originalStart of 0 is sent as null and not as 1970-01-01.
    EXPECT_EQ(j["recurringMasterId"], "");
    EXPECT_TRUE(j["originalStart"].is_null());
    EXPECT_EQ(j["reminders"], json::array({10, 0}));
    EXPECT_EQ(j["attendees"][0], (json{{"email", "a@example.org"}, {"name", "A"}, {"response", "accepted"},
                                       {"required", false}, {"self", true}, {"organizer", false}}));
    EXPECT_EQ(j["updated"], 1700000000);
    // These are internal names that must not reach the interface. "pending" is in the list because
    // it is left out, not sent as false, while the event has no unsent change; "dirty" is the
    // record's own name for it and is not used in the JSON.
    for (const char* hidden : {"remoteId", "etag", "cancelled", "deleted", "extra", "pending", "dirty"}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(j.contains(hidden));
    }
    e.dirty = true;
    EXPECT_EQ(EventToJson(e)["pending"], true);

    // The whole object, to the byte (the library writes members sorted).
    EXPECT_EQ(EventToJson(e).dump(),
              R"({"allDay":false,"attendees":[{"email":"a@example.org","name":"A","organizer":false,"required":false,"response":"accepted","self":true}],"calendarId":"c1","categories":["work","daily"],"color":"#E85D75","description":"Daily","end":"2024-03-15T09:30:00Z","exdates":["2024-03-16T09:00:00Z"],"id":"e1","location":"Room 4","meetingUrl":"https://meet.google.com/abc-defg-hij","organizer":"o@example.org","originalStart":null,"pending":true,"recurringMasterId":"","reminders":[10,0],"rrule":"FREQ=DAILY","rsvp":"accepted","showAs":"free","start":"2024-03-15T09:00:00Z","title":"Standup","tz":"Asia/Seoul","uid":"u1@x","updated":1700000000,"visibility":"private"})");
    // Switching to all-day changes the form of the times and not their values: start and end still
    // hold 09:00 and 09:30, but both are written as "2024-03-15". The exdate loses its time of day
    // in the same way.
    e.allDay = true;
    e.originalStart = e.start;
    // An attendee with nothing filled in is still written with its six members, so the interface
    // can read each without testing for it.
    e.attendees.push_back(Attendee{});
    // With no link of its own, the event's meetingUrl is now taken from the location set on the
    // next line, and the same text appears under both names.
    e.meetingUrl.clear();
    e.location = "https://meet.google.com/xyz";
    EXPECT_EQ(EventToJson(e).dump(),
              R"({"allDay":true,"attendees":[{"email":"a@example.org","name":"A","organizer":false,"required":false,"response":"accepted","self":true},{"email":"","name":"","organizer":false,"required":true,"response":"needsAction","self":false}],"calendarId":"c1","categories":["work","daily"],"color":"#E85D75","description":"Daily","end":"2024-03-15","exdates":["2024-03-16"],"id":"e1","location":"https://meet.google.com/xyz","meetingUrl":"https://meet.google.com/xyz","organizer":"o@example.org","originalStart":"2024-03-15","pending":true,"recurringMasterId":"","reminders":[10,0],"rrule":"FREQ=DAILY","rsvp":"accepted","showAs":"free","start":"2024-03-15","title":"Standup","tz":"Asia/Seoul","uid":"u1@x","updated":1700000000,"visibility":"private"})");
}

// The caller's members land where setting them one by one on EventToJson's
// object puts them: before the first member, between two, after the last,
// replacing one, or replacing one that is only there sometimes ("pending").
TEST(EventJson, WithCallerMembersMergesThemInOnePass) {
    // The prefix case probes key comparison: "endless" belongs after "end" and before "exdates",
    // "i" before "id", and "start0" after "start". A merge that compared just the shared length
    // would take "endless" for "end" and replace it. "Alpha" goes before "allDay" because
    // upper-case letters have smaller byte values.
    const struct {
        const char* name;
        bool dirty;
        std::vector<std::pair<const char*, json>> extra;
    } kCases[] = {
        {"none", false, {}},
        {"before, between, after", false,
         {{"zeta", 1}, {"Alpha", "upper case sorts first"}, {"instanceId", "e1@7"}, {"calendarName", "Work"}}},
        {"prefixes of own keys", false, {{"endless", true}, {"i", json::array()}, {"start0", nullptr}}},
        {"replacing", false,
         {{"visibility", "public"}, {"start", "2024-03-16T09:00:00Z"}, {"allDay", true}, {"color", "#000000"}}},
        {"pending given, not dirty", false, {{"pending", false}}},
        {"pending given, dirty", true, {{"pending", "replaced"}, {"readOnly", true}}},
        {"every kind of value", true,
         {{"lunar", {{"month", 1}, {"day", 2}, {"leap", false}}}, {"n", -3}, {"u", 3u}, {"f", 0.5}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Event e = SampleEvent();
        e.dirty = c.dirty;
        // The reference answer is built the slow way, by assigning the caller's members one at a
        // time to the finished object. Assignment replaces a member that exists and inserts one
        // that doesn't.
        json expected = EventToJson(e);
        std::vector<JsonMember> extra;
        for (const auto& [key, value] : c.extra) {
            expected[key] = value;
            extra.push_back(JsonMember{key, value});
        }
        // The cases list their members in free order, but a one-pass merge has to meet both lists
        // in the same order. strcmp compares by byte, which is also how the json object sorts its
        // keys.
        std::sort(extra.begin(), extra.end(),
                  [](const JsonMember& a, const JsonMember& b) { return std::strcmp(a.key, b.key) < 0; });
        const json got = EventToJsonWith(e, extra);
        // Comparing the text is stricter than comparing the values: json's == treats 1 and 1.0 as
        // equal, while their dumps differ.
        EXPECT_EQ(got.dump(), expected.dump());
    }
}

// The allDay flag governs the four kinds of time in an event: start, end, originalStart and each
// exdate. Seven days after the 15th gives the exdate "2024-03-22".
TEST(EventJson, AllDayTimesAreDates) {
    Event e;
    e.allDay = true;
    e.start = k20240315;
    e.end = k20240315 + kDay;
    e.originalStart = k20240315;
    e.exdates = {k20240315 + 7 * kDay};
    json j = EventToJson(e);
    EXPECT_EQ(j["start"], "2024-03-15");
    EXPECT_EQ(j["end"], "2024-03-16");
    EXPECT_EQ(j["originalStart"], "2024-03-15");
    EXPECT_EQ(j["exdates"], json::array({"2024-03-22"}));
}

// The steps go from the weakest source to the strongest, without clearing anything: a link in the
// description is used until the location has one, and the event's own meetingUrl beats both. The
// link found in the notes keeps its query and ends at the line break, so "Thanks" isn't part of
// it. The event's own link is passed on as it stands, whatever its host.
TEST(EventJson, MeetingUrlFallsBackToLocationAndNotes) {
    Event e;
    e.description = "Join: https://us02web.zoom.us/j/123?pwd=x\nThanks";
    EXPECT_EQ(EventToJson(e)["meetingUrl"], "https://us02web.zoom.us/j/123?pwd=x");
    e.location = "https://teams.microsoft.com/l/meetup-join/1";
    EXPECT_EQ(EventToJson(e)["meetingUrl"], "https://teams.microsoft.com/l/meetup-join/1");
    e.meetingUrl = "https://example.org/room";
    EXPECT_EQ(EventToJson(e)["meetingUrl"], "https://example.org/room");
}

// What the interface sends back is what it received: a round trip through the
// JSON form keeps every member the interface owns.
TEST(EventJson, RoundTripKeepsInterfaceMembers) {
    for (bool allDay : {false, true}) {
        SCOPED_TRACE(allDay ? "all-day" : "timed");
        Event original = SampleEvent();
        original.allDay = allDay;
        // Dates carry no time of day, so an all-day event at 09:00 would come back as midnight and
        // fail the comparison. The times are therefore moved to midnight first; 2 * kDay makes it
        // end on the 17th.
        if (allDay) {
            original.start = k20240315;
            original.end = k20240315 + 2 * kDay;
            original.exdates = {k20240315 + 7 * kDay};
        }
        json j = EventToJson(original);
        // Not a member of EventToJson's object: it is an instruction the interface adds to a
        // patch, and it ends up in extra under the name "notify".
        j["notifyAttendees"] = true;
        Event copy;
        ApplyEventJson(j, copy);
        EXPECT_EQ(copy.calendarId, original.calendarId);
        EXPECT_EQ(copy.title, original.title);
        EXPECT_EQ(copy.location, original.location);
        EXPECT_EQ(copy.description, original.description);
        EXPECT_EQ(copy.color, original.color);
        EXPECT_EQ(copy.allDay, original.allDay);
        EXPECT_EQ(copy.start, original.start);
        EXPECT_EQ(copy.end, original.end);
        EXPECT_EQ(copy.tz, original.tz);
        EXPECT_EQ(copy.rrule, original.rrule);
        EXPECT_EQ(copy.exdates, original.exdates);
        EXPECT_EQ(copy.reminders, original.reminders);
        ASSERT_EQ(copy.attendees.size(), 1u);
        // Compared in JSON form, which covers the six members of an attendee in one step.
        EXPECT_EQ(EventToJson(copy)["attendees"], EventToJson(original)["attendees"]);
        EXPECT_EQ(copy.organizer, original.organizer);
        // The sample has its own link, so the fallback to location or description plays no part in
        // this comparison.
        EXPECT_EQ(copy.meetingUrl, original.meetingUrl);
        EXPECT_EQ(copy.showAs, original.showAs);
        EXPECT_EQ(copy.visibility, original.visibility);
        EXPECT_EQ(copy.rsvp, original.rsvp);
        EXPECT_EQ(copy.categories, original.categories);
        // The original's "etagSeries" isn't in the JSON, so the copy's extra holds nothing but the
        // notify choice.
        EXPECT_EQ(copy.extra, (json{{"notify", true}}));
        // Identity and sync members never come from the interface.
        EXPECT_EQ(copy.id, "");
        // The patch does contain "u1@x" and 1700000000, so the empty values show that
        // ApplyEventJson passes over these members, not that they were missing from its input.
        EXPECT_EQ(copy.uid, "");
        EXPECT_EQ(copy.updated, 0);
        EXPECT_EQ(copy.masterId, "");
        EXPECT_EQ(copy.originalStart, 0);
    }
}

// After the members are applied, an end that isn't later than the start is replaced by start +
// 3600 for a timed event or start + 86400 for an all-day one. This runs for each patch, even an
// empty one or one that isn't an object.
TEST(EventJson, PatchRules) {
    const int64_t t0 = k20240315 + 9 * 3600;
    const struct {
        const char* name;
        json patch;
        bool allDay;
        // Worked example: in "date start, null end, timed" the start becomes midnight of the 20th,
        // the null end reads as 0, which is before it, and the rule sets the end to 01:00 that
        // day. With a null start the start itself is 0, so the old end t0 is later and stays.
        int64_t start, end;  // expected
    } kCases[] = {
        {"allDay alone moves an empty end a day on", {{"allDay", true}}, true, t0, t0 + kDay},
        {"nothing given still runs the end rule", json::object(), false, t0, t0 + 3600},
        {"not an object still runs the end rule", json::array(), false, t0, t0 + 3600},
        {"date start, null end, all-day", {{"allDay", true}, {"start", "2024-03-20"}, {"end", nullptr}},
         true, k20240315 + 5 * kDay, k20240315 + 6 * kDay},
        {"date start, null end, timed", {{"start", "2024-03-20"}, {"end", nullptr}}, false,
         k20240315 + 5 * kDay, k20240315 + 5 * kDay + 3600},
        {"null start reads as 0", {{"start", nullptr}}, false, 0, t0},
        {"unreadable end", {{"end", "later"}}, false, t0, t0 + 3600},
        {"end before start", {{"end", t0 - 60}}, false, t0, t0 + 3600},
        {"numbers are seconds", {{"start", 100}, {"end", 200}}, false, 100, 200},
        // Near the 64-bit limit the start moves back so the end still follows it.
        {"timed start at the limit", {{"start", INT64_MAX}}, false, INT64_MAX - 3600, INT64_MAX},
        {"all-day start near the limit", {{"allDay", true}, {"start", INT64_MAX - 10}}, true,
         INT64_MAX - kDay, INT64_MAX},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Event e;
        // Start and end are equal on purpose: the event begins with an empty span, so the end rule
        // has work to do unless the patch supplies a later end or an earlier start. At INT64_MAX,
        // adding 3600 would overflow, which is why the start gives way there.
        e.start = t0;
        e.end = t0;
        ApplyEventJson(c.patch, e);
        EXPECT_EQ(e.allDay, c.allDay);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.end, c.end);
    }
}

TEST(EventJson, PatchTextsListsAndAttendees) {
    Event e = SampleEvent();
    // A null text leaves the member alone, which differs from the times, where null reads as 0.
    // The leading "RRULE:" is removed, so the record holds the bare rule.
    ApplyEventJson(json{{"rrule", "RRULE:FREQ=WEEKLY"}, {"title", nullptr}}, e);
    EXPECT_EQ(e.rrule, "FREQ=WEEKLY");
    EXPECT_EQ(e.title, "Standup");  // null changes nothing
    ApplyEventJson(json{{"rrule", "rrule:FREQ=WEEKLY"}}, e);
    EXPECT_EQ(e.rrule, "rrule:FREQ=WEEKLY");  // the prefix is case-sensitive

    // Lists only from arrays; anything else leaves them.
    ApplyEventJson(json{{"reminders", "10"}, {"exdates", nullptr}, {"categories", 3}, {"attendees", {{"x", 1}}}},
                   e);
    // The patch above held a string, a null, a number and an object where arrays belong, and none
    // of them cleared a list or raised an error.
    EXPECT_EQ(e.reminders, std::vector<int32_t>({10, 0}));
    EXPECT_EQ(e.exdates.size(), 1u);
    EXPECT_EQ(e.categories.size(), 2u);
    EXPECT_EQ(e.attendees.size(), 1u);

    ApplyEventJson(json{{"attendees", json::array({json{{"name", "no mail"}}, json{{"email", ""}},
                                                   json{{"email", "b@example.org"}}})},
                        {"reminders", json::array({5, 7.9, true, 1e300, 4294967296ll})},
                        {"exdates", json::array({"2024-03-20T00:00:00Z", nullptr})},
                        {"categories", json::array()}},
                   e);
    // An array replaces the list as a whole, so the sample's attendee is gone. Entries without an
    // email, or with an empty one, are dropped; the one that remains gets the record's defaults
    // for what it didn't mention.
    ASSERT_EQ(e.attendees.size(), 1u);
    EXPECT_EQ(e.attendees[0].email, "b@example.org");
    EXPECT_EQ(e.attendees[0].response, "needsAction");
    EXPECT_TRUE(e.attendees[0].required);
    // Out-of-range minutes are dropped; floats truncate, booleans count 0/1.
    EXPECT_EQ(e.reminders, std::vector<int32_t>({5, 7, 1}));
    // An unreadable exdate isn't dropped as an out-of-range reminder is: the null becomes 0 and
    // keeps its place in the list.
    EXPECT_EQ(e.exdates, std::vector<int64_t>({k20240315 + 5 * kDay, 0}));
    // An empty array is a real value and clears the list, in contrast to the number 3 in the
    // earlier patch.
    EXPECT_TRUE(e.categories.empty());

    // A notify choice that isn't a boolean is ignored without an error, whereas allDay with the
    // same "yes" throws. A choice of false is stored as false, so it can be told from no choice at
    // all.
    ApplyEventJson(json{{"notifyAttendees", "yes"}}, e);
    EXPECT_FALSE(e.extra.contains("notify"));
    ApplyEventJson(json{{"notifyAttendees", false}}, e);
    EXPECT_EQ(e.extra["notify"], false);
    // The patch adds to extra and doesn't replace it, so sync data kept there outlives an edit
    // from the interface.
    EXPECT_EQ(e.extra["etagSeries"], 1);
}

// A value of the wrong type raises json::type_error, except where a rule above ignores it: null
// for a text, or a non-array for a list. Inside an array the entries are checked too, so one bad
// reminder fails the patch. The full text is compared, so building the library with
// JSON_DIAGNOSTICS, which adds the value's path to its messages, would fail these cases.
TEST(EventJson, WrongTypesFailWithTheLibraryText) {
    const struct {
        const char* name;
        json patch;
        const char* message;
    } kCases[] = {
        {"title number", {{"title", 5}}, "[json.exception.type_error.302] type must be string, but is number"},
        {"allDay text", {{"allDay", "yes"}}, "[json.exception.type_error.302] type must be boolean, but is string"},
        {"reminder text", {{"reminders", {"10"}}}, "[json.exception.type_error.302] type must be number, but is string"},
        {"category number", {{"categories", {1}}}, "[json.exception.type_error.302] type must be string, but is number"},
        {"attendee email bool", {{"attendees", {{{"email", true}}}}},
         "[json.exception.type_error.302] type must be string, but is boolean"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new event for each case, since a patch that throws may already have changed some
        // members.
        Event e;
        EXPECT_EQ(TypeErrorOf([&] { ApplyEventJson(c.patch, e); }), c.message);
    }
}

TEST(CalendarJson, ToJsonAndPatch) {
    Calendar c;
    c.id = "c1";
    c.accountId = "a1";
    // This and the sync token are set so that the comparison of the whole object below would show
    // either of them if it were sent.
    c.remoteId = "secret-remote";
    c.syncToken = "tok";
    json j = CalendarToJson(c);
    EXPECT_EQ(j, (json{{"id", "c1"}, {"accountId", "a1"}, {"name", ""}, {"color", "#4F7CF7"}, {"type", "normal"},
                       {"visible", true}, {"readOnly", false}, {"reminderEnabled", true}, {"tz", ""},
                       {"order", 0}, {"extra", json::object()}}));

    ApplyCalendarJson(json{{"name", "Work"}, {"visible", false}, {"order", 3.7}, {"tz", "UTC"},
                           {"type", "holiday"}, {"readOnly", true}, {"extra", {{"x", 1}}}},
                      c);
    EXPECT_EQ(c.name, "Work");
    EXPECT_FALSE(c.visible);
    // 3.7 is cut to 3, not rounded to 4.
    EXPECT_EQ(c.order, 3);
    EXPECT_EQ(c.tz, "UTC");
    EXPECT_EQ(c.type, "normal");  // never from the interface
    EXPECT_FALSE(c.readOnly);
    // A calendar's extra is sent to the interface, unlike an event's, but it isn't accepted back:
    // the {"x": 1} in the patch leaves it empty.
    EXPECT_EQ(c.extra, json::object());

    // The order was 3 before this patch, so the 0 shows that an out-of-range number resets it and
    // doesn't leave the old value. A text such as "2" is not converted and throws.
    ApplyCalendarJson(json{{"order", 1e300}}, c);
    EXPECT_EQ(c.order, 0);  // out of range reads as the default
    EXPECT_EQ(TypeErrorOf([&] { ApplyCalendarJson(json{{"order", "2"}}, c); }),
              "[json.exception.type_error.302] type must be number, but is string");
}

// AccountToJson passes the config on without its password, two tokens and client secret, and keeps
// the rest, here the url. A new secret member of the config needs the same treatment and a place
// in this test.
TEST(AccountJson, SecretsAreNeverSent) {
    Account a;
    a.id = "a1";
    a.provider = "caldav";
    a.config = json{{"url", "https://dav.example.org/"}, {"password", "p"}, {"accessToken", "t"},
                    {"refreshToken", "r"}, {"clientSecret", "s"}};
    a.lastSync = 1700000000;
    json j = AccountToJson(a);
    EXPECT_EQ(j["config"], (json{{"url", "https://dav.example.org/"}}));
    EXPECT_EQ(j.size(), 9u);
    EXPECT_EQ(j["lastSync"], 1700000000);

    // A config that isn't an object is sent as {}, so the interface can look up members without
    // checking the type, and a bare string or array stored there doesn't get out.
    for (json odd : {json(nullptr), json::array({1}), json("text")}) {
        SCOPED_TRACE(odd.dump());
        a.config = odd;
        EXPECT_EQ(AccountToJson(a)["config"], json::object());
    }
}

TEST(TaskJson, ToJsonAndPatch) {
    Task t;
    t.id = "t1";
    json j = TaskToJson(t);
    // For both times 0 means "not set" and is written as null.
    EXPECT_TRUE(j["due"].is_null());
    EXPECT_TRUE(j["completedAt"].is_null());
    EXPECT_FALSE(j.contains("pending"));
    EXPECT_FALSE(j.contains("remoteId"));

    ApplyTaskJson(json{{"title", "Buy milk"}, {"due", "2024-03-15"}, {"order", 2}}, t);
    EXPECT_EQ(t.due, k20240315);
    // The due time is held as midnight in seconds, yet it goes back out as the date it came in as,
    // not as "2024-03-15T00:00:00Z".
    EXPECT_EQ(TaskToJson(t)["due"], "2024-03-15");

    // The completion stamp is taken inside ApplyTaskJson, so its exact value can't be known; it is
    // checked to lie between two readings of the clock.
    const int64_t before = Now();
    ApplyTaskJson(json{{"done", true}}, t);
    EXPECT_TRUE(t.done);
    EXPECT_GE(t.completedAt, before);
    EXPECT_LE(t.completedAt, Now());

    t.completedAt = 1000;  // done already: completing again keeps the stamp
    ApplyTaskJson(json{{"done", true}}, t);
    EXPECT_EQ(t.completedAt, 1000);
    // 1000 seconds are 16 minutes and 40 seconds, hence 00:16:40 on the first day of 1970. Unlike
    // the due date, this is written as an instant.
    EXPECT_EQ(TaskToJson(t)["completedAt"], "1970-01-01T00:16:40Z");

    ApplyTaskJson(json{{"done", "no"}}, t);  // not a boolean: ignored
    EXPECT_TRUE(t.done);
    // Reopening a task also clears its stamp, so completing it later takes a new one. A null due
    // removes the due date, where a null title would be left alone in an event.
    ApplyTaskJson(json{{"done", false}, {"due", nullptr}}, t);
    EXPECT_FALSE(t.done);
    EXPECT_EQ(t.completedAt, 0);
    EXPECT_EQ(t.due, 0);

    t.dirty = true;
    EXPECT_EQ(TaskToJson(t)["pending"], true);
    // The "r" and the {"k": 1} object are given but don't appear in the expected JSON.
    EXPECT_EQ(TaskListToJson(TaskList{"l1", "a1", "r", "Inbox", "#2DB37A", 1, json{{"k", 1}}}),
              (json{{"id", "l1"}, {"accountId", "a1"}, {"name", "Inbox"}, {"color", "#2DB37A"}, {"order", 1}}));
}

TEST(WidgetJson, StoredFormPatchesADefaultWidget) {
    Widget w;
    w.id = "w1";
    w.type = "miniMonth";
    // A negative position is valid and has to survive storing, so it must not be raised to 0.
    w.x = -40;
    w.theme = json{{"opacity", 0.9}, {"font", {{"size", 12}}}};
    w.settings = json{{"weeks", 6}};
    const json stored = WidgetToJson(w);

    // Reading a stored widget means patching a default one. A member the stored text lacks would
    // then keep its default, and the id comes from elsewhere, as the next line imitates.
    Widget read;
    read.id = "from-row";
    ApplyWidgetJson(stored, read);
    EXPECT_EQ(read.id, "from-row");  // never patched
    // The stored text carries "w1", so the id is the one member that may differ after the round
    // trip.
    json expected = stored;
    expected["id"] = "from-row";
    EXPECT_EQ(WidgetToJson(read), expected);

    // One level deep: a top-level member replaces its namesake, others stay.
    ApplyWidgetJson(json{{"theme", {{"font", {{"family", "Sans"}}}}}, {"settings", "not an object"},
                         {"w", 4294967296ll}, {"h", true}},
                    read);
    // The new "font" takes the place of the old one, so its size of 12 is gone, while "opacity"
    // wasn't named and stays. Settings that aren't an object change nothing.
    EXPECT_EQ(read.theme, (json{{"opacity", 0.9}, {"font", {{"family", "Sans"}}}}));
    EXPECT_EQ(read.settings, (json{{"weeks", 6}}));
    EXPECT_EQ(read.w, 320);  // out of range reads as the default
    // The boolean counts as 1, as it does in an event's reminders.
    EXPECT_EQ(read.h, 1);
}

}  // namespace
}  // namespace qv
