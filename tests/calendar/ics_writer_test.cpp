// Writing iCalendar documents: folding, escaping, dates and zones, the VEVENT
// body, series blocks, the envelope, and reading written files back.

#include "calendar/ics_writer.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "calendar/ics_reader.h"
#include "foundation/civil_time.h"
#include "foundation/text.h"
#include "support/fixture_file.h"

namespace qv {
namespace {

// Dereferences the parse result unchecked, so the literal must be one ParseDateTime accepts. The
// tests pass both full UTC times and bare dates, the latter for all-day events.
int64_t T(const char* text) { return *ParseDateTime(text); }

// The name is relative to calendar/fixtures/.
std::string Fixture(const char* name) { return test::ReadFixture(std::string("calendar/fixtures/") + name); }

// The physical lines of CRLF text (without the CRLF); fails on a bare LF or CR.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning
        // void. The break below is therefore what ends the loop when no CRLF is left: npos + 2
        // wraps round to 1 and the scan would start over without end.
        size_t crlf = text.find("\r\n", pos);
        EXPECT_NE(crlf, std::string::npos) << "text does not end in CRLF";
        if (crlf == std::string::npos) break;
        std::string line = text.substr(pos, crlf - pos);
        // The line was cut at the first CRLF, so a CR or LF still inside it has no partner.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
        lines.push_back(line);
        pos = crlf + 2;
    }
    return lines;
}

// Unfolded lines that start with a prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    // Unfolds before splitting, since a fold is CRLF plus one space and only the first piece
    // carries the property name. A long ATTENDEE line thus comes back whole and can be compared as
    // one string.
    for (const std::string& line : Lines(ReplaceAll(text, "\r\n ", "")))
        if (StartsWith(line, prefix)) out.push_back(line);
    return out;
}

// Checks lead bytes and the continuation bytes that follow them, which is what a fold placed
// inside a character would break on both sides of the cut.
bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is
        // 14, so 3; 0xF0 >> 3 is 30, so 4. A continuation byte such as 0x80 matches none of these
        // and gives 0, which the next line rejects, as it does a character cut off by the end of
        // the string.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// The base event of most tests: one hour from midnight UTC on Friday 10 May 2024. That is 09:00
// the same day in Seoul and 20:00 on 9 May in New York, so the expected strings show at once
// whether a time was written in UTC or in local time.
Event Timed(const char* tz, const char* rrule = "") {
    Event e;
    e.id = "0123456789abcdef0123456789abcdef";
    e.uid = "uid-1@example.org";
    e.title = "Meeting";
    e.start = T("2024-05-10T00:00:00Z");
    e.end = T("2024-05-10T01:00:00Z");
    e.tz = tz;
    e.rrule = rrule;
    return e;
}

TEST(IcsFold, AsciiKoreanEmojiAndBrokenUtf8) {
    // 12 bytes of name and colon plus 188 letters make 200. The first line takes 73 of them. Each
    // continuation starts with a space that counts towards its size, so the next two carry 72 and
    // 55: 73 + 72 + 55 = 200.
    std::string ascii = "DESCRIPTION:" + std::string(188, 'a');
    ASSERT_EQ(ascii.size(), 200u);
    std::vector<std::string> lines = Lines(IcsFoldLine(ascii));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 73u);
    EXPECT_EQ(lines[1].size(), 73u);
    EXPECT_EQ(lines[2].size(), 56u);
    EXPECT_EQ(lines[1][0], ' ');

    std::string korean = "DESCRIPTION:";
    for (int i = 0; i < 60; ++i) korean += "한";
    lines = Lines(IcsFoldLine(korean));
    // 12 bytes plus 21 syllables of 3 bytes is exactly 75. A line may therefore run past the 73 of
    // the ASCII case to finish a character, but not past 75.
    EXPECT_EQ(lines[0].size(), 75u);

    // The repeating units are 3, 5 and 6 bytes long and mix character widths, so the limit falls
    // at different places inside a character from one line to the next.
    const struct {
        const char* what;
        std::string line;
    } kCases[] = {
        {"korean", korean},
        {"emoji", "SUMMARY:" + [] { std::string s; for (int i = 0; i < 80; ++i) s += "x\xF0\x9F\x8E\x89"; return s; }()},
        {"mixed", "X:" + [] { std::string s; for (int i = 0; i < 50; ++i) s += "a\xC3\xA9\xE2\x82\xAC"; return s; }()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string folded = IcsFoldLine(c.line);
        for (const std::string& l : Lines(folded)) {
            EXPECT_LE(l.size(), 75u);
            EXPECT_TRUE(IsValidUtf8(l)) << l;
        }
        // Removing the folds must give back the input plus one closing CRLF: folding adds the line
        // end itself and neither loses nor changes a byte.
        EXPECT_EQ(ReplaceAll(folded, "\r\n ", ""), c.line + "\r\n");
    }

    // Stray continuation bytes (not UTF-8 at all) still fold within 75 octets.
    std::string broken = "SUMMARY:" + std::string(300, '\x80');
    for (const std::string& l : Lines(IcsFoldLine(broken))) EXPECT_LE(l.size(), 75u);
}

TEST(IcsEscape, TextValues) {
    // Comma, semicolon and backslash each gain a backslash. The CRLF becomes one \n escape, not
    // two, because the CR is dropped.
    EXPECT_EQ(IcsEscapeText("a,b;c\\d\r\ne"), "a\\,b\\;c\\\\d\\ne");
    Event e = Timed("");
    e.title = "Plan, review; ship\\now\nthen";
    std::string body;
    IcsVeventBody(body, e);
    EXPECT_EQ(LinesStarting(body, "SUMMARY:"), std::vector<std::string>{"SUMMARY:Plan\\, review\\; ship\\\\now\\nthen"});
}

TEST(IcsDates, ZonesOfTimedAllDayAndSeries) {
    // A single event needs only its instant, so it goes out in UTC. A series, or an instance of
    // one (masterId set), keeps its zone, because a repeating event has to hold its local hour
    // when the zone's offset changes. New York is four hours behind UTC in May, hence 20:00 on the
    // day before.
    const struct {
        const char* what;
        Event event;
        const char* dtstart;
    } kCases[] = {
        {"single in Seoul: UTC", Timed("Asia/Seoul"), "DTSTART:20240510T000000Z"},
        {"weekly in Seoul: local with TZID", Timed("Asia/Seoul", "FREQ=WEEKLY"),
         "DTSTART;TZID=Asia/Seoul:20240510T090000"},
        {"Windows name translated", Timed("Korea Standard Time", "FREQ=WEEKLY"),
         "DTSTART;TZID=Asia/Seoul:20240510T090000"},
        {"Windows name without IANA id: UTC", Timed("Made Up Standard Time", "FREQ=WEEKLY"),
         "DTSTART:20240510T000000Z"},
        {"instance: local with TZID",
         [] { Event e = Timed("America/New_York"); e.masterId = "m"; return e; }(),
         "DTSTART;TZID=America/New_York:20240509T200000"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh string for each case, as IcsVeventBody writes into the one it is given.
        // Comparing whole vectors also proves that there is exactly one DTSTART line.
        std::string body;
        IcsVeventBody(body, c.event);
        EXPECT_EQ(LinesStarting(body, "DTSTART"), std::vector<std::string>{c.dtstart});
    }

    // All-day values are plain dates, so the zone leaves no trace here. DTEND is exclusive: a
    // one-day event on the 10th ends on the 11th. Each excluded date gets a line of its own, and
    // UNTIL stays a date to match the type of DTSTART.
    Event day = Timed("Asia/Seoul", "FREQ=DAILY;UNTIL=20240520");
    day.allDay = true;
    day.start = T("2024-05-10");
    day.end = T("2024-05-11");
    day.exdates = {T("2024-05-12"), T("2024-05-13")};
    std::string body;
    IcsVeventBody(body, day);
    EXPECT_EQ(LinesStarting(body, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20240510"});
    EXPECT_EQ(LinesStarting(body, "DTEND"), std::vector<std::string>{"DTEND;VALUE=DATE:20240511"});
    EXPECT_EQ(LinesStarting(body, "EXDATE"),
              (std::vector<std::string>{"EXDATE;VALUE=DATE:20240512", "EXDATE;VALUE=DATE:20240513"}));
    EXPECT_EQ(LinesStarting(body, "RRULE"), std::vector<std::string>{"RRULE:FREQ=DAILY;UNTIL=20240520"});
}

TEST(IcsDates, UntilBesideAZonedStartIsUtc) {
    // iCalendar wants UNTIL in UTC when DTSTART has a zone. 09:00 in Seoul becomes 00:00Z. A bare
    // date means the end of that local day, so 23:59:59 in Seoul becomes 14:59:59Z. A value that
    // already ends in Z is kept, a lower-case name is written in capitals, and the other rule
    // parts keep their order.
    const struct {
        const char* tz;
        const char* rrule;
        const char* written;
    } kCases[] = {
        {"Asia/Seoul", "FREQ=WEEKLY;UNTIL=20240630T090000;BYDAY=MO", "RRULE:FREQ=WEEKLY;UNTIL=20240630T000000Z;BYDAY=MO"},
        {"Asia/Seoul", "FREQ=WEEKLY;until=20240630", "RRULE:FREQ=WEEKLY;UNTIL=20240630T145959Z"},
        {"Asia/Seoul", "FREQ=WEEKLY;UNTIL=20240630T000000Z", "RRULE:FREQ=WEEKLY;UNTIL=20240630T000000Z"},
        {"UTC", "FREQ=DAILY;COUNT=3;UNTIL=20240630T090000", "RRULE:FREQ=DAILY;COUNT=3;UNTIL=20240630T090000Z"},
        {"Asia/Seoul", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD", "RRULE:RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rrule);
        std::string body;
        IcsVeventBody(body, Timed(c.tz, c.rrule));
        EXPECT_EQ(LinesStarting(body, "RRULE"), std::vector<std::string>{c.written});
    }
}

TEST(IcsBody, OrderRemindersAttendeesAndFlags) {
    Event e = Timed("Asia/Seoul");
    e.location = "Room 1";
    e.description = "Notes";
    e.showAs = "free";
    e.visibility = "confidential";
    e.cancelled = true;
    e.categories = {"Work", "Q2,2024"};
    e.meetingUrl = "https://meet.google.com/abc-defg-hij";
    e.organizer = "boss@example.org";
    // Minutes before the start, so a negative number means after it: 10 gives -PT10M and -5 gives
    // PT5M. Zero takes the "before" form, -PT0M.
    e.reminders = {10, -5, 0};
    Attendee a;
    a.email = "kim@example.org";
    // A quoted parameter value cannot hold a double quote, so the inner quotes are dropped and the
    // whole name is wrapped in a pair of its own.
    a.name = "Kim \"MJ\" Min-jun";
    a.required = false;
    e.attendees.push_back(a);
    // Resets the variable so that the second attendee does not inherit the name or required =
    // false. It then shows the defaults: no CN and REQ-PARTICIPANT. Having answered, it gets no
    // RSVP either, unlike the first, whose empty response is written as NEEDS-ACTION with
    // RSVP=TRUE.
    a = Attendee{};
    a.email = "lee@example.org";
    a.response = "accepted";
    e.attendees.push_back(a);

    std::string body;
    IcsVeventBody(body, e);
    std::vector<std::string> names;
    // Unfolding comes first here because the first ATTENDEE line is longer than 75 bytes; its
    // continuation would otherwise be listed as a property. The body starts at UID: the BEGIN and
    // END of the event itself are not part of it, while those of the three alarms are.
    for (const std::string& line : Lines(ReplaceAll(body, "\r\n ", ""))) names.push_back(line.substr(0, line.find_first_of(":;")));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "UID", "DTSTAMP", "DTSTART", "DTEND", "SUMMARY", "LOCATION", "DESCRIPTION", "TRANSP",
                         "CLASS", "STATUS", "CATEGORIES", "URL", "ORGANIZER", "ATTENDEE", "ATTENDEE",
                         "BEGIN", "ACTION", "DESCRIPTION", "TRIGGER", "END",
                         "BEGIN", "ACTION", "DESCRIPTION", "TRIGGER", "END",
                         "BEGIN", "ACTION", "DESCRIPTION", "TRIGGER", "END"}));
    EXPECT_EQ(LinesStarting(body, "TRIGGER"),
              (std::vector<std::string>{"TRIGGER:-PT10M", "TRIGGER:PT5M", "TRIGGER:-PT0M"}));
    EXPECT_EQ(LinesStarting(body, "ATTENDEE"),
              (std::vector<std::string>{
                  "ATTENDEE;PARTSTAT=NEEDS-ACTION;ROLE=OPT-PARTICIPANT;RSVP=TRUE;CN=\"Kim MJ Min-jun\":mailto:kim@example.org",
                  "ATTENDEE;PARTSTAT=ACCEPTED;ROLE=REQ-PARTICIPANT:mailto:lee@example.org"}));
    // A bare comma separates categories and an escaped one belongs to a name, so these are two
    // categories, not three.
    EXPECT_EQ(LinesStarting(body, "CATEGORIES"), std::vector<std::string>{"CATEGORIES:Work,Q2\\,2024"});
    EXPECT_EQ(LinesStarting(body, "CLASS"), std::vector<std::string>{"CLASS:CONFIDENTIAL"});

    Event plain = Timed("");
    // An empty title still writes its SUMMARY line, whereas unset showAs and visibility write
    // nothing.
    plain.title = "";
    body.clear();
    IcsVeventBody(body, plain);
    EXPECT_EQ(LinesStarting(body, "SUMMARY"), std::vector<std::string>{"SUMMARY:"});
    EXPECT_TRUE(LinesStarting(body, "TRANSP").empty());
    EXPECT_TRUE(LinesStarting(body, "CLASS").empty());
    // Without a UID the event's own id takes its place, so a UID line is written either way.
    plain.uid = "";
    body.clear();
    IcsVeventBody(body, plain);
    EXPECT_EQ(LinesStarting(body, "UID"), std::vector<std::string>{"UID:" + plain.id});
}

TEST(IcsBody, ControlCharactersCannotAddLines) {
    Event e = Timed("Asia/Seoul\r\nX-INJECTED:1", "FREQ=WEEKLY\r\nATTENDEE:mailto:evil@example.org");
    e.tz = "Evil/Zone\r\nX-INJECTED:1";
    e.uid = "uid\r\nATTENDEE:mailto:evil@example.org";
    e.meetingUrl = "https://zoom.us/j/1\nX-INJECTED:1";
    e.organizer = "boss@example.org\r\nX-INJECTED:1";
    Attendee a;
    a.email = "kim@example.org\r\nX-INJECTED:1";
    a.name = "Kim\"\r\nX-INJECTED:1;CN=\"x";
    e.attendees.push_back(a);
    e.title = "Title\r\nX-INJECTED:1";
    // The calendar name and the method come from the caller too, so they carry line breaks here
    // like the event's own members.
    std::string doc = IcsCalendarDocument(IcsEventBlocks(e, {}), "Cal\r\nX-INJECTED:1", "REQUEST\r\nX-INJECTED:1");
    // Looks at the physical lines, not the unfolded ones. A continuation starts with a space, so a
    // line that starts with X-INJECTED could only be a property of its own.
    for (const std::string& line : Lines(doc)) {
        EXPECT_FALSE(StartsWith(line, "X-INJECTED")) << line;
        // None of the inputs holds 0x1F, so it must not turn up in the output either.
        EXPECT_EQ(line.find('\x1f'), std::string::npos);
    }
    EXPECT_EQ(LinesStarting(doc, "ATTENDEE").size(), 1u);
    IcsCalendar cal = IcsParseCalendar(doc);
    ASSERT_EQ(cal.events.size(), 1u);
    EXPECT_EQ(cal.events[0].attendees.size(), 1u);
    // Text values can express a line break, so the title keeps its own as an escape and only the
    // CR is lost. In the attendee name below, CR, LF and quotes are dropped, while the colon and
    // semicolon survive because the value is quoted.
    EXPECT_EQ(cal.events[0].title, "Title\nX-INJECTED:1");
    EXPECT_EQ(cal.events[0].attendees[0].name, "KimX-INJECTED:1;CN=x");

    // A zone that needs quoting as a parameter value is quoted.
    Event odd = Timed("Odd;Zone:Name/Here", "FREQ=DAILY");
    std::string body;
    IcsVeventBody(body, odd);
    // Compares only the first 35 characters, up to the first digit of the year, so the test does
    // not depend on the local time worked out for a zone that does not exist.
    EXPECT_EQ(LinesStarting(body, "DTSTART")[0].substr(0, 35), "DTSTART;TZID=\"Odd;Zone:Name/Here\":2");
}

TEST(IcsBlocks, SeriesWithOverridesAndInvitation) {
    Event master = Timed("Asia/Seoul", "FREQ=WEEKLY;BYDAY=FR");
    // Given a zone, rule and UID that differ from the master's, to show that the block takes the
    // UID and zone of the series and writes no rule for an override.
    Event moved = Timed("", "FREQ=WEEKLY");
    moved.id = "override-1";
    moved.uid = "something-else";
    moved.originalStart = T("2024-05-17T00:00:00Z");
    moved.start = T("2024-05-17T02:00:00Z");
    moved.end = T("2024-05-17T03:00:00Z");
    // Replaces the same occurrence as moved but is marked deleted, so it must leave no block. That
    // makes three: the master, moved and cancelled.
    Event gone = moved;
    gone.id = "override-2";
    gone.deleted = true;
    Event cancelled = moved;
    cancelled.id = "override-3";
    cancelled.originalStart = T("2024-05-24T00:00:00Z");
    cancelled.cancelled = true;

    std::string blocks = IcsEventBlocks(master, {moved, gone, cancelled});
    EXPECT_EQ(LinesStarting(blocks, "BEGIN:VEVENT").size(), 3u);
    EXPECT_EQ(LinesStarting(blocks, "UID:"), std::vector<std::string>(3, "UID:uid-1@example.org"));
    EXPECT_EQ(LinesStarting(blocks, "RRULE:").size(), 1u);
    // RECURRENCE-ID names the occurrence being replaced, not the new start, and is written in the
    // master's zone: 00:00Z on 17 May is 09:00 in Seoul.
    EXPECT_EQ(LinesStarting(blocks, "RECURRENCE-ID"),
              (std::vector<std::string>{"RECURRENCE-ID;TZID=Asia/Seoul:20240517T090000",
                                        "RECURRENCE-ID;TZID=Asia/Seoul:20240524T090000"}));
    EXPECT_EQ(LinesStarting(blocks, "STATUS:CANCELLED").size(), 1u);

    std::string invitation = IcsCalendarDocument(blocks, "", "REQUEST");
    std::vector<std::string> lines = Lines(invitation);
    // Guards the iterator range and lines[5] below, which need at least six lines.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Quorvanta//Quorvanta 1.0//KO",
                                        "CALSCALE:GREGORIAN", "METHOD:REQUEST"}));
    EXPECT_EQ(lines[5], "BEGIN:VEVENT");
    EXPECT_EQ(lines.back(), "END:VCALENDAR");
    EXPECT_TRUE(LinesStarting(invitation, "X-WR-CALNAME").empty());

    // The reverse of the invitation: with a name and no method, X-WR-CALNAME is written, its comma
    // escaped, and METHOD is left out. An empty argument means no line.
    std::string exported = IcsCalendarDocument(blocks, "Work, main", "");
    EXPECT_TRUE(LinesStarting(exported, "METHOD").empty());
    EXPECT_EQ(LinesStarting(exported, "X-WR-CALNAME"), std::vector<std::string>{"X-WR-CALNAME:Work\\, main"});

    // The single-event document has to be as long as the same blocks in an envelope with neither
    // name nor method. Lengths are compared, not text.
    EXPECT_EQ(IcsSingleEventDocument(master, {moved}).size(), IcsCalendarDocument(IcsEventBlocks(master, {moved}), "", "").size());
}

// What of an event survives writing and reading back.
void ExpectSameEvent(const Event& want, const Event& got) {
    EXPECT_EQ(got.uid, want.uid.empty() ? want.id : want.uid);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.location, want.location);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.allDay, want.allDay);
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.end, want.end);
    if (!want.allDay && (!want.rrule.empty() || !want.masterId.empty())) {
        EXPECT_EQ(got.tz, want.tz);  // single events are written in UTC and come back without a zone
    }
    // An instance is written without a rule, so none is expected back even if the event in memory
    // has one.
    EXPECT_EQ(got.rrule, want.masterId.empty() ? want.rrule : "");
    EXPECT_EQ(got.exdates, want.exdates);
    EXPECT_EQ(got.originalStart, want.originalStart);
    EXPECT_EQ(got.cancelled, want.cancelled);
    EXPECT_EQ(got.reminders, want.reminders);
    EXPECT_EQ(got.organizer, want.organizer);
    EXPECT_EQ(got.meetingUrl, want.meetingUrl);
    EXPECT_EQ(got.showAs, want.showAs);
    EXPECT_EQ(got.visibility, want.visibility);
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.updated, want.updated);
    EXPECT_EQ(got.categories, want.categories);
    // Stops this helper before the loop indexes past a shorter list.
    ASSERT_EQ(got.attendees.size(), want.attendees.size());
    for (size_t i = 0; i < want.attendees.size(); ++i) {
        EXPECT_EQ(got.attendees[i].email, want.attendees[i].email);
        EXPECT_EQ(got.attendees[i].name, want.attendees[i].name);
        EXPECT_EQ(got.attendees[i].response, want.attendees[i].response);
        EXPECT_EQ(got.attendees[i].required, want.attendees[i].required);
    }
}

TEST(IcsRoundTrip, WrittenEventsReadBack) {
    // UNTIL is already in UTC here. A local or date-only value would be rewritten on the way out,
    // and the rule would not read back as the same string.
    Event series = Timed("Asia/Seoul", "FREQ=WEEKLY;UNTIL=20240701T000000Z;BYDAY=FR");
    // Holds every character that needs escaping, a line break, and multi-byte text long enough to
    // fold, so unfolding and unescaping both have to work, in the right order.
    series.title = "주간 회의, 팀; \\ 전체\n두 번째 줄 " + std::string(120, 'x');
    series.location = "Seoul";
    series.description = "Line one\nLine two, with; marks";
    series.exdates = {T("2024-05-24T00:00:00Z")};
    series.reminders = {10, -5, 1440};
    series.categories = {"Work", "Q2,2024", "a\\b"};
    series.organizer = "boss@example.org";
    series.meetingUrl = "https://teams.microsoft.com/l/meetup-join/abc";
    Attendee a;
    a.email = "kim@example.org";
    a.name = "Kim, Min-jun; Ops";
    a.response = "tentative";
    a.required = false;
    series.attendees = {a};
    Event moved = series;
    moved.id = "o1";
    // The copy must lose the rule and excluded dates of the series, since an override carries
    // neither and they would not come back.
    moved.rrule = "";
    moved.exdates = {};
    moved.originalStart = T("2024-05-17T00:00:00Z");
    moved.start = T("2024-05-17T05:00:00Z");
    moved.end = T("2024-05-17T06:00:00Z");
    moved.cancelled = true;

    Event day;
    // No UID is set, so this event is expected back with "day-1" as its UID.
    day.id = "day-1";
    day.allDay = true;
    day.title = "어린이날";
    day.start = T("2024-05-05");
    day.end = T("2024-05-06");
    day.showAs = "free";
    day.visibility = "private";
    day.rrule = "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD";
    day.exdates = {T("2025-05-05")};

    Event single = Timed("America/New_York");
    single.uid = "single@example.org";

    // Blocks are read back in the order written, with an override straight after its series. The
    // indexes below rely on it: series 0, override 1, all-day 2, single 3.
    std::string blocks = IcsEventBlocks(series, {moved}) + IcsEventBlocks(day, {}) + IcsEventBlocks(single, {});
    IcsCalendar cal = IcsParseCalendar(IcsCalendarDocument(blocks, "내 캘린더", ""));
    EXPECT_EQ(cal.name, "내 캘린더");
    ASSERT_EQ(cal.events.size(), 4u);
    {
        SCOPED_TRACE("series");
        ExpectSameEvent(series, cal.events[0]);
    }
    {
        SCOPED_TRACE("override");
        Event want = moved;
        want.uid = series.uid;
        // A set masterId also makes ExpectSameEvent check the zone and expect an empty rule.
        want.masterId = series.uid;  // read back as the series UID
        ExpectSameEvent(want, cal.events[1]);
        EXPECT_EQ(cal.events[1].masterId, series.uid);
    }
    {
        SCOPED_TRACE("all-day");
        ExpectSameEvent(day, cal.events[2]);
    }
    {
        SCOPED_TRACE("single");
        ExpectSameEvent(single, cal.events[3]);
    }
}

TEST(IcsRoundTrip, EveryMemberTheReaderReadsComesBack) {
    const struct {
        const char* member;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(Event&);
    } kCases[] = {
        {"title", [](Event& e) { e.title = "Plan, review; ship\\"; }},
        {"location", [](Event& e) { e.location = "Room 1"; }},
        {"description", [](Event& e) { e.description = "one\ntwo"; }},
        {"all-day", [](Event& e) {
             e.allDay = true;
             e.start = T("2024-05-10");
             e.end = T("2024-05-12");
         }},
        {"rule", [](Event& e) { e.rrule = "FREQ=WEEKLY;BYDAY=FR"; }},
        {"exdates", [](Event& e) {
             // Excluded dates belong to a repeating event, so this case sets a rule as well.
             e.rrule = "FREQ=DAILY";
             e.exdates = {T("2024-05-11T00:00:00Z")};
         }},
        {"cancelled", [](Event& e) { e.cancelled = true; }},
        {"reminders", [](Event& e) { e.reminders = {0, 15, -5}; }},
        {"organizer", [](Event& e) { e.organizer = "boss@example.org"; }},
        {"meeting link", [](Event& e) { e.meetingUrl = "https://meet.google.com/abc-defg-hij"; }},
        {"categories", [](Event& e) { e.categories = {"Work", "a,b"}; }},
        {"attendee", [](Event& e) {
             Attendee a;
             a.email = "kim@example.org";
             // In parameter values a caret can begin an escape (RFC 6868), so a lone one has to
             // come back as it was.
             a.name = "Kim ^ Min-jun";
             a.response = "declined";
             a.required = false;
             e.attendees = {a};
         }},
        {"free", [](Event& e) { e.showAs = "free"; }},
        {"tentative", [](Event& e) { e.showAs = "tentative"; }},
        {"out of office", [](Event& e) { e.showAs = "oof"; }},
        {"public", [](Event& e) { e.visibility = "public"; }},
        {"private", [](Event& e) { e.visibility = "private"; }},
        {"confidential", [](Event& e) { e.visibility = "confidential"; }},
        {"colour", [](Event& e) { e.color = "#12AB34"; }},
        {"last change", [](Event& e) { e.updated = T("2024-05-01T12:00:00Z"); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.member);
        // Each case starts from a new event, so a failure points at the one member named in the
        // trace.
        Event e = Timed("Asia/Seoul");
        c.set(e);
        const IcsCalendar cal = IcsParseCalendar(IcsSingleEventDocument(e, {}));
        ASSERT_EQ(cal.events.size(), 1u);
        if (e.rrule.empty()) e.tz = "";  // single events are written in UTC
        ExpectSameEvent(e, cal.events[0]);
    }
}

TEST(IcsBody, TextsThatComeToNothingWriteNoLine) {
    // CRs are dropped from texts and controls from rules, so these would be
    // written empty and read back as nothing: a second writing would differ.
    Event e = Timed("Asia/Seoul");
    e.location = "\r";
    e.description = "\r\r";
    // An entry that comes to nothing goes together with its separator: the line reads "Work", not
    // ",Work".
    e.categories = {"\r", "Work"};
    const std::string doc = IcsSingleEventDocument(e, {});
    EXPECT_TRUE(LinesStarting(doc, "LOCATION").empty());
    EXPECT_TRUE(LinesStarting(doc, "DESCRIPTION").empty());
    EXPECT_EQ(LinesStarting(doc, "CATEGORIES"), std::vector<std::string>{"CATEGORIES:Work"});
    // Nor does a rule of nothing but control characters.
    EXPECT_TRUE(LinesStarting(IcsSingleEventDocument(Timed("Asia/Seoul", "\x01"), {}), "RRULE").empty());
}

TEST(IcsRoundTrip, InstanceWithoutSeriesStaysASingleEvent) {
    // No UID; a UID but a start replaced that cannot be read.
    for (const char* lines : {"RECURRENCE-ID:20240509T090000Z\r\n", "UID:u-1\r\nRECURRENCE-ID:soon\r\n"}) {
        SCOPED_TRACE(lines);
        const std::string read = std::string("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240510T090000Z\r\n") +
                                 lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        const IcsCalendar first = IcsParseCalendar(read);
        ASSERT_EQ(first.events.size(), 1u);
        // Zero stands for "replaces no occurrence". Together with an empty masterId it makes the
        // event an ordinary one, although the input had a RECURRENCE-ID line.
        EXPECT_EQ(first.events[0].originalStart, 0);
        EXPECT_EQ(first.events[0].masterId, "");

        // The second reading shows that the writer did not bring the link to a series back, and
        // that the start is still the same instant.
        const IcsCalendar second = IcsParseCalendar(IcsSingleEventDocument(first.events[0], {}));
        ASSERT_EQ(second.events.size(), 1u);
        EXPECT_EQ(second.events[0].start, T("2024-05-10T09:00:00Z"));
        EXPECT_EQ(second.events[0].originalStart, 0);
        EXPECT_EQ(second.events[0].masterId, "");
    }

    // Nor does the writer name a replaced start for an event outside a series.
    Event stray = Timed("Asia/Seoul");
    // Only originalStart is set, not masterId, and the latter is what makes an event an instance.
    stray.originalStart = T("2024-05-09T00:00:00Z");
    EXPECT_TRUE(LinesStarting(IcsSingleEventDocument(stray, {}), "RECURRENCE-ID").empty());
}

TEST(IcsRoundTrip, FixturesSurviveRewriting) {
    for (const char* name : {"google_export.ics", "outlook_invitation.ics", "apple_calendar.ics", "lunar_rules.ics"}) {
        SCOPED_TRACE(name);
        IcsCalendar first = IcsParseCalendar(Fixture(name));
        // An empty result would let the loops below pass without comparing anything.
        ASSERT_FALSE(first.events.empty());
        std::string blocks;
        // Each event is written by itself with no override list, so an override from the file has
        // to be written from its own masterId and originalStart.
        for (const Event& e : first.events) blocks += IcsEventBlocks(e, {});
        IcsCalendar second = IcsParseCalendar(IcsCalendarDocument(blocks, first.name, ""));
        EXPECT_EQ(second.name, first.name);
        // Events are compared by position, so both readings must give the same number in the same
        // order.
        ASSERT_EQ(second.events.size(), first.events.size());
        for (size_t i = 0; i < first.events.size(); ++i) {
            SCOPED_TRACE(first.events[i].uid);
            Event want = first.events[i];
            // The reader gives overrides the series UID as master id; written
            // alone they stay instances of that UID.
            ExpectSameEvent(want, second.events[i]);
            EXPECT_EQ(second.events[i].masterId, want.masterId);
        }
    }
}

}  // namespace
}  // namespace qv
