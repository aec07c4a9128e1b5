// Reading iCalendar text: lines, parameters, dates and zones, events, to-dos,
// calendars, and files shaped like those that common clients produce.

#include "calendar/ics_reader.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "calendar/recurrence_rule.h"
#include "foundation/civil_time.h"
#include "foundation/text.h"
#include "support/fixture_file.h"

namespace qv {
namespace {

// The result is dereferenced unchecked, so pass only text that ParseDateTime reads. A bare date
// such as 2024-05-10 stands for midnight UTC, which is how all-day starts are compared below.
int64_t T(const char* text) { return *ParseDateTime(text); }

std::string Fixture(const char* name) { return test::ReadFixture(std::string("calendar/fixtures/") + name); }

// One VEVENT inside a VCALENDAR, lines joined with CRLF.
std::string Doc(const std::string& veventLines, const std::string& calendarLines = "") {
    // Each line passed in must bring its own CRLF; without it END:VEVENT would be glued to the
    // last value and the event would never close. The calendar lines go before the event.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + calendarLines + "BEGIN:VEVENT\r\n" + veventLines +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Wraps the lines with Doc and reads them as a calendar. The count is checked with EXPECT because
// ASSERT cannot be used in a function that returns a value; on failure an empty Event comes back,
// so the caller's checks fail instead of indexing an empty vector.
Event OneEvent(const std::string& veventLines, const std::string& calendarLines = "") {
    IcsCalendar cal = IcsParseCalendar(Doc(veventLines, calendarLines));
    EXPECT_EQ(cal.events.size(), 1u);
    return cal.events.empty() ? Event{} : cal.events[0];
}

TEST(IcsContentLine, SplitsNameParamsAndValue) {
    const struct {
        const char* line;
        const char* name;
        std::vector<std::pair<std::string, std::string>> params;
        const char* value;
    } kCases[] = {
        {"SUMMARY:Hello: world", "SUMMARY", {}, "Hello: world"},
        {"attendee;cn=\"Kim; Min:jun\";partstat=ACCEPTED:mailto:a@b.c",
         "ATTENDEE", {{"CN", "Kim; Min:jun"}, {"PARTSTAT", "ACCEPTED"}}, "mailto:a@b.c"},
        {"item1.URL;VALUE=URI:https://x.example/a", "URL", {{"VALUE", "URI"}}, "https://x.example/a"},
        {"X-A;P=1;P=2;JUNK:v", "X-A", {{"P", "2"}}, "v"},  // later parameter wins, no "=" ignored
        {"NOCOLON;A=b", "NOCOLON", {{"A", "b"}}, ""},
        {"DTSTART;TZID=\"/Asia/Seoul\":20240510T090000", "DTSTART", {{"TZID", "/Asia/Seoul"}},
         "20240510T090000"},
        // RFC 6868 escapes; a decoded line break is a control and goes.
        {"ATTENDEE;CN=R^^nD;X-P=a^'b^nc^x:v", "ATTENDEE", {{"CN", "R^nD"}, {"X-P", "a\"bc^x"}}, "v"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        IcsProperty p = IcsParseContentLine(c.line);
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.value, c.value);
        // The equal size together with the lookup of each expected key proves the maps are the
        // same. Without the size check, a parameter such as JUNK that should have been ignored
        // would pass unnoticed.
        ASSERT_EQ(p.params.size(), c.params.size());
        for (const auto& [k, v] : c.params) EXPECT_EQ(p.params.at(k), v);
    }
}

TEST(IcsComponents, BomCrlfAndFoldingReadLikePlainText) {
    const std::string plain =
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1\nDESCRIPTION:one two three\nEND:VEVENT\nEND:VCALENDAR\n";
    // The byte order mark is a separate literal because "B" is a hex digit and would be read as
    // part of \xBF. Unfolding removes the line break and one space or tab: "one " plus "two" joins
    // directly, while in the second fold the tab goes and the space after it stays, giving "two
    // three". The blank line adds nothing.
    const std::string dressed =
        "\xEF\xBB\xBF" "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nDESCRIPTION:one \r\n two\r\n\t "
        "three\r\n\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    for (const std::string& text : {plain, dressed}) {
        std::vector<IcsComponent> top = IcsParseComponents(text);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].name, "VCALENDAR");
        ASSERT_EQ(top[0].children.size(), 1u);
        const IcsComponent& ev = top[0].children[0];
        ASSERT_EQ(ev.FindProperties("DESCRIPTION").size(), 1u);
        EXPECT_EQ(ev.FindProperties("DESCRIPTION")[0]->value, "one two three");
    }
}

TEST(IcsComponents, UnmatchedEndsUnterminatedAndDeepNesting) {
    // END closes the innermost whatever it names; stray ENDs are ignored; an
    // unterminated component is dropped.
    std::vector<IcsComponent> top = IcsParseComponents(
        "END:VCALENDAR\nBEGIN:A\nX:1\nBEGIN:B\nEND:A\nEND:B\nBEGIN:C\nBEGIN:D\nEND:D\n");
    // END:A closes B, then END:B closes A, so A is the one finished top component. C is never
    // closed, and its finished child D is lost with it.
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, "A");
    ASSERT_EQ(top[0].children.size(), 1u);
    EXPECT_EQ(top[0].children[0].name, "B");

    // A million nested BEGINs neither overflow the stack nor keep more than
    // kIcsMaxDepth levels; what follows the deep part still reads.
    std::string deep;
    deep.reserve(16'000'000);
    // BEGINs and ENDs balance, so the calendar appended after them starts at the top level again
    // and not inside the deep part.
    for (int i = 0; i < 1'000'000; ++i) deep += "BEGIN:X\n";
    for (int i = 0; i < 1'000'000; ++i) deep += "END:X\n";
    deep += Doc("UID:after\r\nDTSTART:20240510T000000Z\r\n");
    top = IcsParseComponents(deep);
    ASSERT_EQ(top.size(), 2u);
    int depth = 1;
    // Walks down the first children in a loop, counting top[0] as level 1. The result must equal
    // the limit exactly: fewer levels would mean that too much was dropped.
    for (const IcsComponent* c = &top[0]; !c->children.empty(); c = &c->children[0]) ++depth;
    EXPECT_EQ(depth, kIcsMaxDepth);
    // The same text goes through the calendar reader, which must pass over a deep component that
    // is no calendar and still find the event behind it.
    IcsCalendar cal = IcsParseCalendar(deep);
    ASSERT_EQ(cal.events.size(), 1u);
    EXPECT_EQ(cal.events[0].uid, "after");

    // The same inside a calendar's event: the alarm beyond the limit is gone,
    // the event is not.
    std::string nested = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:n\nDTSTART:20240510T000000Z\n";
    // With no END between them these alarms nest inside each other instead of standing side by
    // side, so the depth limit is reached within an open event.
    for (int i = 0; i < 200'000; ++i) nested += "BEGIN:VALARM\n";
    for (int i = 0; i < 200'000; ++i) nested += "END:VALARM\n";
    nested += "END:VEVENT\nEND:VCALENDAR\n";
    cal = IcsParseCalendar(nested);
    ASSERT_EQ(cal.events.size(), 1u);
    EXPECT_EQ(cal.events[0].uid, "n");
}

TEST(IcsText, UnescapeMailtoAndDurations) {
    EXPECT_EQ(IcsUnescapeText("a\\nb\\Nc\\,d\\;e\\\\f\\"), "a\nb\nc,d;e\\f\\");
    // The scheme is matched in any letter case, but the address keeps the case it was written in.
    EXPECT_EQ(IcsStripMailto("MailTo:Kim@Example.org"), "Kim@Example.org");
    EXPECT_EQ(IcsStripMailto("kim@example.org"), "kim@example.org");
    // "M" depends on its place: after "T" it is minutes (PT15M is 900), before it a month counted
    // as 30 days (P1M is 30 * 86400 = 2592000). The mixed case adds up as 86400 + 7200 + 180 + 4 =
    // 93784.
    const struct {
        const char* text;
        int64_t seconds;
    } kDurations[] = {
        {"PT15M", 900},        {"-PT15M", -900},     {"-P1D", -86400},        {"P1W", 604800},
        {"+P1DT2H3M4S", 93784}, {"P1M", 2592000},    {"P0DT0H10M0S", 600},    {"PT1H30M", 5400},
        {"PT99999999999999999999999H", INT64_MAX},  // saturates, never wraps
    };
    for (const auto& c : kDurations) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IcsParseDuration(c.text), c.seconds);
    }
}

TEST(IcsDateTime, ZonesDatesAndUtc) {
    // Nine in the morning in Seoul is 00:00 UTC; in New York in May, at UTC-4, it is 13:00 UTC. A
    // "Z" or a written offset outranks TZID and the default zone and leaves the zone empty. The
    // zone is reported without quotes or leading slash but is not translated here: Korea Standard
    // Time stays as it is, and becomes Asia/Seoul when an event is built. Of a list of dates, the
    // first is taken.
    const struct {
        const char* line;
        const char* defaultZone;
        int64_t expected;
        bool isDate;
        const char* zone;
    } kCases[] = {
        {"DTSTART;TZID=\"/Asia/Seoul\":20240510T090000", "", T("2024-05-10T00:00:00Z"), false, "Asia/Seoul"},
        {"DTSTART;TZID=Korea Standard Time:20240510T090000", "", T("2024-05-10T00:00:00Z"), false,
         "Korea Standard Time"},
        {"DTSTART:20240510T090000", "America/New_York", T("2024-05-10T13:00:00Z"), false, "America/New_York"},
        {"DTSTART;TZID=Asia/Seoul:20240510T090000Z", "", T("2024-05-10T09:00:00Z"), false, ""},
        {"DTSTART;VALUE=DATE:20240510", "Asia/Seoul", T("2024-05-10T00:00:00Z"), true, ""},
        {"DTSTART;VALUE=date:20240510T093000", "", T("2024-05-10T00:00:00Z"), true, ""},
        {"DTSTART:2024-05-10T09:00:00+09:00", "", T("2024-05-10T00:00:00Z"), false, ""},
        {"RDATE:20240510T000000Z,20240511T000000Z", "", T("2024-05-10T00:00:00Z"), false, ""},
        {"DTSTART:tomorrow", "", 0, false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        // Starts as true so that the timed cases fail if the reader leaves the flag untouched.
        bool isDate = true;
        std::string zone;
        // Unreadable text gives 0, which is also the value of a real start at the 1970 epoch. A
        // caller that must tell them apart needs the separate readable flag, as CalendarFromTree
        // uses it.
        EXPECT_EQ(IcsParseDateTime(IcsParseContentLine(c.line), &isDate, &zone, c.defaultZone), c.expected);
        EXPECT_EQ(isDate, c.isDate);
        EXPECT_EQ(zone, c.zone);
    }
}

TEST(IcsDateTime, Exdates) {
    // The space after the comma is tolerated, and the TZID applies to both entries: 10:00 in Seoul
    // is 01:00 UTC.
    EXPECT_EQ(IcsParseExdates(IcsParseContentLine("EXDATE;TZID=Asia/Seoul:20240513T100000, 20240520T100000"),
                              false, ""),
              (std::vector<int64_t>{T("2024-05-13T01:00:00Z"), T("2024-05-20T01:00:00Z")}));
    // An unreadable entry is dropped without ending the list. The bare date becomes midnight UTC
    // even with a Seoul default; read as Seoul midnight it would be 15:00 UTC on the 19th.
    EXPECT_EQ(IcsParseExdates(IcsParseContentLine("EXDATE:20240513T100000Z,junk,20240520"), false, "Asia/Seoul"),
              (std::vector<int64_t>{T("2024-05-13T10:00:00Z"), T("2024-05-20T00:00:00Z")}));
    // All-day: a date-time is cut to its day.
    EXPECT_EQ(IcsParseExdates(IcsParseContentLine("EXDATE:20240513T100000Z"), true, ""),
              (std::vector<int64_t>{T("2024-05-13T00:00:00Z")}));
}

TEST(IcsEvent, StartEndAndZones) {
    // With DURATION in place of DTEND, the end is the start plus 45 minutes. The Windows zone name
    // both sets the instant and is stored under its IANA name.
    Event e = OneEvent("UID:a\r\nDTSTART;TZID=Korea Standard Time:20240510T090000\r\nDURATION:PT45M\r\n");
    EXPECT_EQ(e.start, T("2024-05-10T00:00:00Z"));
    EXPECT_EQ(e.end, T("2024-05-10T00:45:00Z"));
    EXPECT_EQ(e.tz, "Asia/Seoul");
    EXPECT_FALSE(e.allDay);
    // The id is made by the reader and is separate from the uid, which here is just "a".
    EXPECT_EQ(e.id.size(), 32u);

    // A date without an end lasts one day. The end is exclusive, so an event on the 10th ends at
    // midnight of the 11th.
    e = OneEvent("UID:b\r\nDTSTART;VALUE=DATE:20240510\r\n");
    EXPECT_TRUE(e.allDay);
    EXPECT_EQ(e.start, T("2024-05-10"));
    EXPECT_EQ(e.end, T("2024-05-11"));
    EXPECT_EQ(e.tz, "");

    // An end before the start is pulled up to the start. The one-day default does not step in,
    // because an end was given.
    e = OneEvent("UID:c\r\nDTSTART;VALUE=DATE:20240510\r\nDTEND;VALUE=DATE:20240509\r\n");
    EXPECT_EQ(e.end, e.start);

    // A timed event without an end has zero length, unlike the all-day case, and a UTC start
    // leaves tz empty.
    e = OneEvent("UID:d\r\nDTSTART:20240510T090000Z\r\n");
    EXPECT_EQ(e.end, e.start);
    EXPECT_EQ(e.tz, "");

    // Floating times use the calendar's X-WR-TIMEZONE, even one named after
    // the events.
    IcsCalendar cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f\r\nDTSTART:20240510T090000\r\nEXDATE:20240517T090000\r\n"
        "END:VEVENT\r\nX-WR-TIMEZONE: Asia/Seoul \r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(cal.events.size(), 1u);
    EXPECT_EQ(cal.timeZone, "Asia/Seoul");
    // The zone stands after the event, so start and exdates can be settled only once the rest of
    // the calendar is read. Both must move together: 09:00 becomes 00:00 UTC in each, and an
    // exdate left behind would no longer hit its occurrence.
    EXPECT_EQ(cal.events[0].start, T("2024-05-10T00:00:00Z"));
    EXPECT_EQ(cal.events[0].exdates, std::vector<int64_t>{T("2024-05-17T00:00:00Z")});
    EXPECT_EQ(cal.events[0].tz, "Asia/Seoul");
}

// Skipping must depend on whether DTSTART could be read and not on its value, since the epoch
// event has a start of 0. A missing DTSTART and an unreadable one both count as skipped.
TEST(IcsEvent, EventWithoutReadableStartIsSkippedAndCounted) {
    IcsCalendar cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\n"
        "BEGIN:VEVENT\r\nUID:none\r\nSUMMARY:no start\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:bad\r\nDTSTART:soon\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:epoch\r\nDTSTART:19700101T000000Z\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n");
    ASSERT_EQ(cal.events.size(), 1u);
    EXPECT_EQ(cal.events[0].uid, "epoch");  // a real 1970 start is kept
    EXPECT_EQ(cal.skippedEvents, 2);
}

TEST(IcsEvent, PropertiesAndAttendees) {
    Event e = OneEvent(
        "UID:u-1\r\nDTSTART:20240510T000000Z\r\nDTEND:20240510T010000Z\r\n"
        "SUMMARY:Plan\\, review\\; ship\r\nLOCATION:Room 1\r\n"
        "DESCRIPTION:Line one\\nLine two \r\n \\Nthree\r\n"
        "RRULE:FREQ=WEEKLY;BYDAY=FR\r\nEXDATE:20240517T000000Z\r\nEXDATE:20240524T000000Z\r\n"
        "STATUS:Cancelled\r\nTRANSP:TRANSPARENT\r\nCLASS:Confidential\r\nCOLOR:#A1B2C3\r\n"
        "URL:https://example.org/page\r\n"
        "CATEGORIES:Work, Q2\\,2024 ,,\r\nCATEGORIES:Team\r\n"
        "ORGANIZER;CN=Boss:MAILTO:Boss@Example.org\r\n"
        "ATTENDEE;CN=\"Kim; Min:jun\";PARTSTAT=accepted:mailto:kim@example.org\r\n"
        "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=DELEGATED:mailto:lee@example.org\r\n"
        "ATTENDEE;PARTSTAT=TENTATIVE:mailto:boss@example.ORG\r\n"
        "LAST-MODIFIED:20240501T120000Z\r\n");
    EXPECT_EQ(e.uid, "u-1");
    EXPECT_EQ(e.title, "Plan, review; ship");
    EXPECT_EQ(e.location, "Room 1");
    // Lines are unfolded before escapes are decoded: the fold joins "Line two " to "\Nthree", and
    // then \N turns into the line break. The space before the fold belongs to the text and stays.
    EXPECT_EQ(e.description, "Line one\nLine two \nthree");
    EXPECT_EQ(e.rrule, "FREQ=WEEKLY;BYDAY=FR");
    // Repeated EXDATE lines add to each other, just as the two CATEGORIES lines do.
    EXPECT_EQ(e.exdates, (std::vector<int64_t>{T("2024-05-17T00:00:00Z"), T("2024-05-24T00:00:00Z")}));
    EXPECT_TRUE(e.cancelled);
    EXPECT_EQ(e.showAs, "free");
    EXPECT_EQ(e.visibility, "confidential");
    EXPECT_EQ(e.color, "#A1B2C3");
    EXPECT_EQ(e.meetingUrl, "");  // only online-meeting links are kept
    // The value is split at unescaped commas first and unescaped afterwards; the other way round,
    // "Q2\,2024" would fall into two categories. The pieces are trimmed, and the empty ones from
    // ",," are dropped.
    EXPECT_EQ(e.categories, (std::vector<std::string>{"Work", "Q2,2024", "Team"}));
    EXPECT_EQ(e.organizer, "Boss@Example.org");
    ASSERT_EQ(e.attendees.size(), 3u);
    EXPECT_EQ(e.attendees[0].name, "Kim; Min:jun");
    EXPECT_EQ(e.attendees[0].email, "kim@example.org");
    EXPECT_EQ(e.attendees[0].response, "accepted");
    // Without a ROLE an attendee is required; OPT-PARTICIPANT on the second one clears it.
    EXPECT_TRUE(e.attendees[0].required);
    EXPECT_FALSE(e.attendees[0].organizer);
    // DELEGATED has no response of its own here and falls back to needsAction.
    EXPECT_EQ(e.attendees[1].response, "needsAction");
    EXPECT_FALSE(e.attendees[1].required);
    EXPECT_EQ(e.attendees[2].response, "tentative");
    EXPECT_TRUE(e.attendees[2].organizer);
    EXPECT_EQ(e.updated, T("2024-05-01T12:00:00Z"));
    EXPECT_TRUE(e.masterId.empty());
}

TEST(IcsEvent, ControlCharactersAreStrippedWhenRead) {
    // The literals are split after \x1b and \x0b because "a" and "D" are hex digits and would be
    // taken into the escape.
    Event e = OneEvent(
        "UID:u\x01-1\x7F\r\nDTSTART;TZID=Asia/\x02Seoul:20240510T090000\r\n"
        "URL:https://meet.google.com/\x1b" "abc-defg-hij\r\n"
        "ORGANIZER:mailto:boss\x03@example.org\r\n"
        "ATTENDEE;CN=\"Kim\x04 ^'Min^'\t^^jun^n\":mailto:kim\x05@example.org\r\n"
        "RRULE:FREQ=\x0b" "DAILY\r\n");
    EXPECT_EQ(e.uid, "u-1");
    EXPECT_EQ(e.rrule, "FREQ=DAILY");
    EXPECT_EQ(e.tz, "Asia/Seoul");
    // The control character has to go before the zone is looked up; Asia/Seoul is then found and
    // 09:00 becomes 00:00 UTC.
    EXPECT_EQ(e.start, T("2024-05-10T00:00:00Z"));
    EXPECT_EQ(e.meetingUrl, "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(e.organizer, "boss@example.org");
    ASSERT_EQ(e.attendees.size(), 1u);
    // The line parser still returns the decoded quotes, as its a"bc^x case shows, so they are
    // dropped when the attendee's name is made. The ^n decodes to a line break and goes as a
    // control character.
    EXPECT_EQ(e.attendees[0].name, "Kim Min\t^jun");  // quotes dropped, TAB kept, "^^" is "^"
    EXPECT_EQ(e.attendees[0].email, "kim@example.org");

    // To-dos get the same stripping; their UID ends up in remoteId.
    IcsCalendar cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t\x06-1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(cal.tasks.size(), 1u);
    EXPECT_EQ(cal.tasks[0].remoteId, "t-1");
}

TEST(IcsEvent, BusyStatusVisibilityAndColours) {
    // The Microsoft busy status outranks TRANSP, and a status that is not known reads as busy. An
    // unknown CLASS gives default. A colour is "#" with 6 or 8 hex digits and nothing after it;
    // anything else is refused whole, not cut down to a valid beginning.
    const struct {
        const char* lines;
        const char* showAs;
        const char* visibility;
        const char* color;
    } kCases[] = {
        {"TRANSP:TRANSPARENT\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\n", "busy", "default", ""},
        {"X-MICROSOFT-CDO-BUSYSTATUS:oof\r\n", "oof", "default", ""},
        {"X-MICROSOFT-CDO-BUSYSTATUS:WORKINGELSEWHERE\r\n", "busy", "default", ""},
        {"CLASS:PUBLIC\r\nCOLOR:#a1b2c3d4\r\n", "busy", "public", "#a1b2c3d4"},
        {"CLASS:X-SECRET\r\nCOLOR:red\r\n", "busy", "default", ""},
        {"COLOR:#12345\r\n", "busy", "default", ""},
        {"COLOR:#123456;x:expression(alert(1))\r\n", "busy", "default", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        Event e = OneEvent(std::string("UID:x\r\nDTSTART:20240510T000000Z\r\n") + c.lines);
        EXPECT_EQ(e.showAs, c.showAs);
        EXPECT_EQ(e.visibility, c.visibility);
        EXPECT_EQ(e.color, c.color);
    }
}

TEST(IcsEvent, OverridesCarryTheSeriesUid) {
    Event e = OneEvent(
        "UID:series-1\r\nRECURRENCE-ID;TZID=Asia/Seoul:20240513T100000\r\n"
        "DTSTART;TZID=Asia/Seoul:20240513T110000\r\n");
    // An override names its series through its own UID. RECURRENCE-ID gives the occurrence it
    // replaces, 10:00 in Seoul or 01:00 UTC, while DTSTART gives the new time one hour later.
    EXPECT_EQ(e.masterId, "series-1");
    EXPECT_EQ(e.originalStart, T("2024-05-13T01:00:00Z"));
    EXPECT_EQ(e.start, T("2024-05-13T02:00:00Z"));
}

TEST(IcsEvent, Alarms) {
    Event e = OneEvent(
        "UID:a\r\nDTSTART:20240510T090000Z\r\n"
        "BEGIN:VALARM\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20240510T083000Z\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nTRIGGER;RELATED=END:PT5M\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:garbage\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nTRIGGER:-PT90S\r\nEND:VALARM\r\n");
    // Reminders are whole minutes before the start, in file order. One day is 1440; 08:30 against
    // a 09:00 start is 30; five minutes after the end is -5, because without DTEND the end equals
    // the start. The alarms with no trigger or an unreadable one add nothing, and 90 seconds lose
    // the half minute.
    EXPECT_EQ(e.reminders, (std::vector<int32_t>{1440, 30, -5, 1}));
}

TEST(IcsTask, FromVtodo) {
    IcsCalendar cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\n"
        "BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Pay\\, rent\r\nDESCRIPTION:a\\nb\r\n"
        "DUE;TZID=Asia/Seoul:20240510T080000\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:t2\r\nDUE;VALUE=DATE:20240601\r\nSTATUS:completed\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:t3\r\nDUE:20240510T233000Z\r\nCOMPLETED:20240502T043000Z\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:t4\r\nDUE:20240510T003000\r\nEND:VTODO\r\n"
        "END:VCALENDAR\r\n");
    ASSERT_EQ(cal.tasks.size(), 4u);
    EXPECT_EQ(cal.tasks[0].remoteId, "t1");
    EXPECT_EQ(cal.tasks[0].title, "Pay, rent");
    EXPECT_EQ(cal.tasks[0].notes, "a\nb");
    // A due time is reduced to its date as written, stored as midnight UTC. 08:00 in Seoul is
    // 23:00 UTC on the 9th, so taking the day from the UTC instant would put the task one day
    // early.
    EXPECT_EQ(cal.tasks[0].due, T("2024-05-10"));  // a Seoul morning stays on its own day
    EXPECT_FALSE(cal.tasks[0].done);
    EXPECT_EQ(cal.tasks[1].due, T("2024-06-01"));
    EXPECT_TRUE(cal.tasks[1].done);
    // STATUS alone marks a task done, with 0 for the unknown time. The next task shows the
    // reverse: COMPLETED without any STATUS is enough too.
    EXPECT_EQ(cal.tasks[1].completedAt, 0);
    EXPECT_EQ(cal.tasks[2].due, T("2024-05-10"));
    EXPECT_TRUE(cal.tasks[2].done);
    EXPECT_EQ(cal.tasks[2].completedAt, T("2024-05-02T04:30:00Z"));
    EXPECT_EQ(cal.tasks[3].due, T("2024-05-10"));  // floating: its wall date, whatever the system zone
    EXPECT_NE(cal.tasks[0].id, cal.tasks[1].id);
}

TEST(IcsCalendarTest, EnvelopeNamesColoursAndNonCalendars) {
    IcsCalendar cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\nNAME:Fallback\r\nX-WR-CALNAME:Work\\, main\r\nX-WR-CALDESC:Desc\r\n"
        "COLOR:#00FF00\r\nX-APPLE-CALENDAR-COLOR:#FF2968FF\r\nEND:VCALENDAR\r\n");
    // X-WR-CALNAME wins although NAME comes first in the text. The Apple colour likewise wins over
    // the earlier COLOR, and its last two digits are cut off here, while an event's COLOR keeps
    // all eight.
    EXPECT_EQ(cal.name, "Work, main");
    EXPECT_EQ(cal.description, "Desc");
    EXPECT_EQ(cal.color, "#FF2968");

    cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\nNAME:Named\r\nX-APPLE-CALENDAR-COLOR:javascript:1\r\nCOLOR:#00ff00\r\n"
        "END:VCALENDAR\r\n");
    EXPECT_EQ(cal.name, "Named");
    // An unusable Apple colour does not block COLOR, which is then taken.
    EXPECT_EQ(cal.color, "#00ff00");

    cal = IcsParseCalendar("BEGIN:VCALENDAR\r\nCOLOR:#00ff00\" onload=\"x\r\nEND:VCALENDAR\r\n");
    // Text after valid digits spoils the whole value, the same rule as for event colours.
    EXPECT_EQ(cal.color, "");

    // Only VEVENT/VTODO directly inside a top-level, terminated VCALENDAR.
    for (const char* text : {
             "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240510T000000Z\r\nEND:VEVENT\r\n",
             "hello world",
             "",
             "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240510T000000Z\r\nEND:VEVENT\r\n",
             "BEGIN:VCALENDAR\r\nBEGIN:X-WRAP\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240510T000000Z\r\n"
             "END:VEVENT\r\nEND:X-WRAP\r\nEND:VCALENDAR\r\n",
         }) {
        SCOPED_TRACE(text);
        cal = IcsParseCalendar(text);
        EXPECT_TRUE(cal.events.empty());
        EXPECT_TRUE(cal.name.empty());
    }
}

TEST(IcsCalendarTest, LaterCalendarsOverwriteAndAppend) {
    IcsCalendar cal = IcsParseCalendar(
        "BEGIN:VCALENDAR\r\nX-WR-CALNAME:One\r\nX-WR-TIMEZONE:Asia/Seoul\r\n"
        "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240510T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
        "BEGIN:VCALENDAR\r\nNAME:Ignored\r\n"
        "BEGIN:VEVENT\r\nUID:2\r\nDTSTART:20240510T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
        // never ends: its events, to-dos, skips and name are not taken
        "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Three\r\nBEGIN:VEVENT\r\nUID:3\r\nDTSTART:20240510T090000Z\r\n"
        "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:4\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\n");
    // The second calendar's NAME does not replace a name already set, since NAME only fills an
    // empty one. The third's X-WR-CALNAME would have replaced it had that calendar ended.
    EXPECT_EQ(cal.name, "One");
    EXPECT_TRUE(cal.tasks.empty());
    // Event 4 has no DTSTART and would count as skipped if its calendar had ended. Counts, like
    // events, are taken over only when a calendar closes.
    EXPECT_EQ(cal.skippedEvents, 0);
    ASSERT_EQ(cal.events.size(), 2u);
    // The second calendar names no zone: the first one's still applies.
    EXPECT_EQ(cal.events[1].start, T("2024-05-10T00:00:00Z"));
}

// The calendar as the component tree describes it, built the slow way; the
// streaming reader must agree with it.
IcsCalendar CalendarFromTree(const std::string& text) {
    IcsCalendar cal;
    for (const IcsComponent& top : IcsParseComponents(text)) {
        if (top.name != "VCALENDAR") continue;
        // Gives the first property of that name, or null when there is none, so of two
        // X-WR-TIMEZONE lines the earlier one counts.
        auto first = [&](const char* name) -> const IcsProperty* {
            auto found = top.FindProperties(name);
            return found.empty() ? nullptr : found[0];
        };
        // X-WR-CALNAME overwrites the name from an earlier calendar, while NAME is used only if no
        // name is set yet.
        if (const IcsProperty* p = first("X-WR-CALNAME")) cal.name = IcsUnescapeText(p->value);
        else if (const IcsProperty* n = first("NAME"); n && cal.name.empty()) cal.name = IcsUnescapeText(n->value);
        // Read before the children, so an event gets the zone wherever the line stands in the
        // calendar. When the line is absent the value is left alone, and the zone of an earlier
        // calendar carries over.
        if (const IcsProperty* p = first("X-WR-TIMEZONE")) cal.timeZone = Trim(p->value);
        for (const IcsComponent& child : top.children) {
            if (child.name == "VTODO") cal.tasks.push_back(IcsTaskFromVtodo(child));
            if (child.name != "VEVENT") continue;
            bool readable = false;
            auto starts = child.FindProperties("DTSTART");
            // Called for the readable flag alone. The returned time is not used, as 0 could be an
            // error or the epoch, and the zone plays no part in whether the text can be read.
            if (!starts.empty()) IcsParseDateTime(*starts[0], nullptr, nullptr, "", &readable);
            if (readable) cal.events.push_back(IcsEventFromVevent(child, cal.timeZone));
            else ++cal.skippedEvents;
        }
    }
    return cal;
}

TEST(IcsCalendarTest, StreamingAgreesWithTheTree) {
    std::vector<std::string> texts = {Fixture("google_export.ics"), Fixture("outlook_invitation.ics"),
                                      Fixture("apple_calendar.ics"), Fixture("lunar_rules.ics")};
    // Gathers the cases where reading in one pass could go wrong. Event a comes before its zone:
    // 09:00 in New York is 13:00 UTC, so its fixed alarm at 00:00 UTC is 780 minutes ahead, which
    // can be known only after the zone is. Event b has its own TZID and must not shift. The second
    // zone line is ignored, d is skipped, e takes the zone of the calendar before it, and the last
    // calendar never ends, so its zone must not leak out.
    texts.push_back(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20240510T090000\nRECURRENCE-ID:20240509T090000\n"
        "BEGIN:VALARM\nTRIGGER;VALUE=DATE-TIME:20240510T000000Z\nEND:VALARM\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:b\nDTSTART;TZID=Asia/Tokyo:20240510T090000\nEND:VEVENT\n"
        "X-WR-TIMEZONE:America/New_York\nX-WR-TIMEZONE:Europe/Paris\n"
        "BEGIN:VEVENT\nUID:c\nDTSTART:20240510T090000\nEXDATE:20240511T090000\nEND:VEVENT\n"
        "BEGIN:VTODO\nUID:t\nDUE:20240510\nEND:VTODO\nBEGIN:VEVENT\nUID:d\nEND:VEVENT\n"
        "END:VCALENDAR\n"
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:e\nDTSTART:20240510T090000\nEND:VEVENT\nEND:VCALENDAR\n"
        "BEGIN:VCALENDAR\nX-WR-TIMEZONE:Asia/Seoul\nBEGIN:VEVENT\nUID:f\nDTSTART:20240510T090000\nEND:VEVENT\n");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        IcsCalendar want = CalendarFromTree(text);
        IcsCalendar got = IcsParseCalendar(text);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.timeZone, want.timeZone);
        EXPECT_EQ(got.skippedEvents, want.skippedEvents);
        EXPECT_EQ(got.tasks.size(), want.tasks.size());
        // Must stop the test on a mismatch, since the loop below indexes both vectors by the same
        // position.
        ASSERT_EQ(got.events.size(), want.events.size());
        for (size_t i = 0; i < want.events.size(); ++i) {
            SCOPED_TRACE(want.events[i].uid);
            EXPECT_EQ(got.events[i].uid, want.events[i].uid);
            EXPECT_EQ(got.events[i].start, want.events[i].start);
            EXPECT_EQ(got.events[i].end, want.events[i].end);
            EXPECT_EQ(got.events[i].tz, want.events[i].tz);
            EXPECT_EQ(got.events[i].exdates, want.events[i].exdates);
            EXPECT_EQ(got.events[i].originalStart, want.events[i].originalStart);
            EXPECT_EQ(got.events[i].reminders, want.events[i].reminders);
            EXPECT_EQ(got.events[i].attendees.size(), want.events[i].attendees.size());
        }
    }
}

TEST(IcsFixtures, GoogleExport) {
    IcsCalendar cal = IcsParseCalendar(Fixture("google_export.ics"));
    EXPECT_EQ(cal.name, "팀 일정");
    EXPECT_EQ(cal.description, "Team calendar, shared");
    EXPECT_EQ(cal.timeZone, "Asia/Seoul");
    ASSERT_EQ(cal.events.size(), 4u);
    const Event& standup = cal.events[0];
    EXPECT_EQ(standup.uid, "weekly-standup@google.com");
    EXPECT_EQ(standup.start, T("2024-05-06T01:00:00Z"));
    EXPECT_EQ(standup.end, T("2024-05-06T01:30:00Z"));
    EXPECT_EQ(standup.tz, "Asia/Seoul");
    // The rule is kept as text, parts in their original order. UNTIL is in UTC: 14:59:59 there is
    // 23:59:59 in Seoul on 24 June, so that Monday's meeting is still included.
    EXPECT_EQ(standup.rrule, "FREQ=WEEKLY;WKST=SU;UNTIL=20240624T145959Z;BYDAY=MO");
    // 20 May is a Monday, two weeks after the first meeting and at the same 01:00 UTC, so the
    // exception names a real occurrence of the weekly rule.
    EXPECT_EQ(standup.exdates, std::vector<int64_t>{T("2024-05-20T01:00:00Z")});
    EXPECT_EQ(standup.description,
              "Weekly standup.\nJoin with Google Meet: https://meet.google.com/abc-defg-hij\n\n"
              "Agenda: status; blockers, plans");
    EXPECT_EQ(standup.organizer, "team@example.org");
    ASSERT_EQ(standup.attendees.size(), 2u);
    EXPECT_EQ(standup.attendees[0].name, "Kim Min-jun");
    EXPECT_EQ(standup.attendees[0].response, "accepted");
    EXPECT_TRUE(standup.attendees[1].organizer);
    EXPECT_EQ(standup.reminders, std::vector<int32_t>{10});
    EXPECT_EQ(standup.updated, T("2024-05-02T03:15:00Z"));
    // The moved meeting is an event of its own, tied to the series by masterId. It replaces the
    // 01:00 UTC occurrence of 13 May and starts an hour later.
    const Event& moved = cal.events[1];
    EXPECT_EQ(moved.masterId, "weekly-standup@google.com");
    EXPECT_EQ(moved.originalStart, T("2024-05-13T01:00:00Z"));
    EXPECT_EQ(moved.start, T("2024-05-13T02:00:00Z"));
    const Event& holiday = cal.events[2];
    EXPECT_TRUE(holiday.allDay);
    EXPECT_EQ(holiday.title, "어린이날");
    EXPECT_EQ(holiday.start, T("2024-05-05"));
    EXPECT_EQ(holiday.end, T("2024-05-06"));
    EXPECT_EQ(holiday.showAs, "free");
    EXPECT_EQ(holiday.visibility, "public");
    const Event& lunch = cal.events[3];
    EXPECT_TRUE(lunch.cancelled);
    EXPECT_EQ(lunch.visibility, "private");
    EXPECT_EQ(lunch.location, "Gangnam, Seoul");
    EXPECT_EQ(lunch.tz, "");
}

TEST(IcsFixtures, OutlookInvitationWithWindowsZone) {
    IcsCalendar cal = IcsParseCalendar(Fixture("outlook_invitation.ics"));
    ASSERT_EQ(cal.events.size(), 1u);
    const Event& e = cal.events[0];
    // Adjacent literals form one string, so the uid must come back in one piece.
    EXPECT_EQ(e.uid,
              "040000008200E00074C5B7101A82E0080000000050A1B2C3D4E5F601000000000000000010000000ABCDEF"
              "0123456789ABCDEF01234567");
    EXPECT_EQ(e.title, "분기 검토");
    EXPECT_EQ(e.start, T("2024-05-10T00:00:00Z"));
    EXPECT_EQ(e.end, T("2024-05-10T01:00:00Z"));
    EXPECT_EQ(e.tz, "Asia/Seoul");
    EXPECT_EQ(e.location, "Microsoft Teams 모임");
    // Only the start of the join link is compared, with find, because more text follows it in the
    // description.
    EXPECT_NE(e.description.find("Microsoft Teams meeting\nJoin: https://teams.microsoft.com/l/meetup-join/"),
              std::string::npos);
    EXPECT_EQ(e.showAs, "tentative");
    EXPECT_EQ(e.visibility, "public");
    EXPECT_EQ(e.reminders, std::vector<int32_t>{15});
    EXPECT_EQ(e.organizer, "JiWoo.Park@example.com");
    ASSERT_EQ(e.attendees.size(), 3u);
    EXPECT_EQ(e.attendees[1].name, "Choi, Do-hyun; Ops");
    EXPECT_EQ(e.attendees[1].email, "dohyun@example.com");
    EXPECT_FALSE(e.attendees[1].required);
    EXPECT_EQ(e.attendees[2].response, "accepted");
    EXPECT_TRUE(e.attendees[2].organizer);
}

TEST(IcsFixtures, AppleCalendarWithColour) {
    IcsCalendar cal = IcsParseCalendar(Fixture("apple_calendar.ics"));
    EXPECT_EQ(cal.name, "Home");
    EXPECT_EQ(cal.color, "#FF2968");
    ASSERT_EQ(cal.events.size(), 2u);
    const Event& dinner = cal.events[0];
    EXPECT_EQ(dinner.start, T("2024-05-11T09:00:00Z"));
    EXPECT_EQ(dinner.end, T("2024-05-11T10:00:00Z"));
    EXPECT_EQ(dinner.location, "Itaewon\nSeoul");
    // A meeting link on a known service is kept, in contrast to the plain example.org page in
    // PropertiesAndAttendees, which leaves meetingUrl empty.
    EXPECT_EQ(dinner.meetingUrl, "https://us02web.zoom.us/j/81234567890");
    EXPECT_EQ(dinner.color, "#1BADF8");
    EXPECT_EQ(dinner.reminders, std::vector<int32_t>{30});
    const Event& tennis = cal.events[1];
    EXPECT_EQ(tennis.end, T("2024-05-12T02:30:00Z"));
    EXPECT_EQ(tennis.color, "");
    EXPECT_EQ(tennis.categories, (std::vector<std::string>{"Sport", "Weekend", "Outdoor"}));
    ASSERT_EQ(cal.tasks.size(), 2u);
    EXPECT_EQ(cal.tasks[0].title, "Book tickets");
    EXPECT_EQ(cal.tasks[0].notes, "Two seats, aisle");
    EXPECT_EQ(cal.tasks[0].due, T("2024-05-10"));
    EXPECT_TRUE(cal.tasks[1].done);
    EXPECT_EQ(cal.tasks[1].completedAt, T("2024-05-02T04:30:00Z"));
}

TEST(IcsFixtures, LunarRules) {
    IcsCalendar cal = IcsParseCalendar(Fixture("lunar_rules.ics"));
    EXPECT_EQ(cal.name, "음력 기념일");
    ASSERT_EQ(cal.events.size(), 4u);
    // Listed in the order of the events in the fixture. DANGI and KOREAN both parse to the Korean
    // scale, and a rule without SKIP behaves like SKIP=OMIT.
    const struct {
        const char* rrule;
        int32_t rscale;
        int32_t skip;
        int32_t freq;
    } kRules[] = {
        {"RSCALE=CHINESE;FREQ=YEARLY", kRscaleChinese, kSkipOmit, kFreqYearly},
        {"RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD", kRscaleKorean, kSkipForward, kFreqYearly},
        {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=5L;BYMONTHDAY=3;SKIP=BACKWARD", kRscaleChinese, kSkipBackward,
         kFreqYearly},
        {"RSCALE=KOREAN;FREQ=MONTHLY;COUNT=12;SKIP=OMIT", kRscaleKorean, kSkipOmit, kFreqMonthly},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kRules[i].rrule);
        EXPECT_EQ(cal.events[i].rrule, kRules[i].rrule);  // kept as written
        // The event holds the rule as text, so it is parsed here to show that the kept spelling is
        // also one RecurrenceRule accepts. The check after it must stop the test, because the
        // optional is dereferenced next.
        std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(cal.events[i].rrule);
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->rscale, kRules[i].rscale);
        EXPECT_EQ(rule->skip, kRules[i].skip);
        EXPECT_EQ(rule->freq, kRules[i].freq);
    }
    EXPECT_TRUE(cal.events[1].allDay);
    EXPECT_EQ(cal.events[3].start, T("2024-01-09T22:00:00Z"));
    EXPECT_EQ(cal.events[3].end, T("2024-01-09T22:30:00Z"));
}

}  // namespace
}  // namespace qv
