// Every kind of document the writer produces must parse in libical without a
// single error: exports, invitations, series with overrides, hostile values,
// and the client-shaped fixtures read and written again.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <libical/ical.h>

#include "calendar/ics_reader.h"
#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "support/fixture_file.h"

namespace qv {
namespace {

// The parse result is dereferenced unchecked, so only pass text that ParseDateTime accepts.
// Date-only text such as "2024-05-23" is used below for all-day events.
int64_t T(const char* text) { return *ParseDateTime(text); }

std::string Fixture(const char* name) { return test::ReadFixture(std::string("calendar/fixtures/") + name); }

// libical does not reject a document for one bad line; it attaches an X-LIC-ERROR property to the
// component where the line stood. The walk is therefore recursive, as an error inside a VEVENT is
// not visible on the VCALENDAR. Each component holds its own iteration position, so descending
// into a child does not disturb the parent's loop.
void CollectErrors(icalcomponent* c, std::vector<std::string>& out) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        out.push_back(icalproperty_as_ical_string(p));
    for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        CollectErrors(child, out);
}

// Parses with libical and checks: one VCALENDAR, no error properties, the
// expected number of VEVENTs, each with a valid start and a readable rule.
// `tolerated` names the one libical complaint a document may carry: libical
// refuses empty TEXT values, which RFC 5545 allows and the writer keeps for an
// untitled event ("SUMMARY:" is always written).
void ExpectLibicalAccepts(const std::string& document, int events, const char* tolerated = nullptr) {
    icalerror_clear_errno();
    icalcomponent* root = icalparser_parse_string(document.c_str());
    // A failed ASSERT leaves only this helper, not the calling test, so later documents are still
    // checked.
    ASSERT_NE(root, nullptr) << document;
    EXPECT_EQ(icalcomponent_isa(root), ICAL_VCALENDAR_COMPONENT);
    std::vector<std::string> errors;
    CollectErrors(root, errors);
    // Matching is by substring and removes only errors that contain the text; one of another kind
    // still fails the document.
    if (tolerated)
        std::erase_if(errors, [&](const std::string& e) { return e.find(tolerated) != std::string::npos; });
    // The streamed message is evaluated only on failure, when the list has at least one entry, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << document;
    EXPECT_EQ(icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT), events);
    for (icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        EXPECT_FALSE(icaltime_is_null_time(icalcomponent_get_dtstart(ev)));
        // An event without an RRULE passes. One whose rule libical could not read shows up as
        // ICAL_NO_RECURRENCE.
        if (icalproperty* rr = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
            struct icalrecurrencetype rule = icalproperty_get_rrule(rr);
            EXPECT_NE(rule.freq, ICAL_NO_RECURRENCE) << icalproperty_as_ical_string(rr);
        }
    }
    icalcomponent_free(root);
}

// The default hour is 09:00 to 10:00 in Seoul (+09:00) on a Friday, which the weekly BYDAY=FR rule
// below relies on for its first occurrence.
Event Base(const char* id) {
    Event e;
    e.id = id;
    e.uid = std::string(id) + "@example.org";
    e.title = "Event " + std::string(id);
    e.start = T("2024-05-10T00:00:00Z");
    e.end = T("2024-05-10T01:00:00Z");
    e.tz = "Asia/Seoul";
    return e;
}

TEST(IcsWriterLibical, ParameterValuesKeepTheirCarets) {
    Event e = Base("caret");
    Attendee a;
    a.email = "r@example.org";
    // "^n" is the RFC 6868 escape for a line break, but here it is plain text in a name. The value
    // libical hands back must still have the single caret: doubling it would give "R^^nD" to a
    // reader that does not decode the escape.
    a.name = "R^nD";
    e.attendees = {a};
    icalcomponent* root = icalparser_parse_string(IcsSingleEventDocument(e, {}).c_str());
    ASSERT_NE(root, nullptr);
    icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(ev, nullptr);
    icalproperty* attendee = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY);
    ASSERT_NE(attendee, nullptr);
    icalparameter* cn = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER);
    ASSERT_NE(cn, nullptr);
    EXPECT_STREQ(icalparameter_get_cn(cn), "R^nD");
    icalcomponent_free(root);
}

TEST(IcsWriterLibical, WrittenDocumentsParseWithoutErrors) {
    Event series = Base("series");
    // iCalendar requires UNTIL in UTC when DTSTART carries a time zone.
    series.rrule = "FREQ=WEEKLY;UNTIL=20240701T090000;BYDAY=FR";  // floating UNTIL: written in UTC
    // 24 May is a Friday two weeks after the start, so the exclusion names a real occurrence.
    series.exdates = {T("2024-05-24T00:00:00Z")};
    // Comma, semicolon, backslash and line break all need escaping in TEXT, and the long tail
    // pushes the line past the 75-octet folding limit with multi-byte characters in it.
    series.title = "주간 회의, 팀; \\ 전체\n두 번째 줄 🎉 " + std::string(150, 'x');
    series.description = "Line one\nLine two, with; marks\r\n" + std::string(300, 'y');
    series.location = "Seoul";
    series.reminders = {10, -5, 0, 1440};
    // A bare comma separates categories, so the one inside "Q2,2024" has to be escaped to stay a
    // single value.
    series.categories = {"Work", "Q2,2024", "a\\b"};
    series.organizer = "boss@example.org";
    series.meetingUrl = "https://teams.microsoft.com/l/meetup-join/abc";
    series.showAs = "free";
    series.visibility = "private";
    for (const char* response : {"accepted", "declined", "tentative", "needsAction", "delegated"}) {
        Attendee a;
        a.email = std::string(response) + "@example.org";
        a.name = std::string("Name \"quoted\", with; marks: ") + response;
        a.response = response;
        // False for "declined" and "delegated", so required and optional attendees both occur.
        a.required = response[0] != 'd';
        series.attendees.push_back(a);
    }
    Event moved = Base("moved");
    // originalStart names the occurrence being replaced, Friday 17 May; start and end move it
    // three hours later.
    moved.originalStart = T("2024-05-17T00:00:00Z");
    moved.start = T("2024-05-17T03:00:00Z");
    moved.end = T("2024-05-17T04:00:00Z");
    Event cancelled = moved;
    cancelled.originalStart = T("2024-05-31T00:00:00Z");
    cancelled.cancelled = true;
    Event deleted = moved;
    deleted.deleted = true;

    Event lunar = Base("lunar");
    lunar.allDay = true;
    lunar.start = T("2024-05-23");
    // The end of an all-day event is exclusive, so this covers 23 May alone.
    lunar.end = T("2024-05-24");
    lunar.rrule = "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD";
    lunar.exdates = {T("2025-06-11")};
    // The copy keeps the uid and exclusion of the first event, but its rule has no RSCALE and so
    // repeats by the Gregorian calendar. UNTIL is a bare date to match the all-day start.
    Event lunarDate = lunar;
    lunarDate.id = "lunar2";
    lunarDate.rrule = "FREQ=YEARLY;UNTIL=20300101";

    // Three kinds of tz that are not IANA names follow: a Windows name, an invented one and an
    // empty one. Each has a rule, so the zone matters beyond the first start.
    Event windowsZone = Base("windows");
    windowsZone.tz = "Korea Standard Time";
    windowsZone.rrule = "FREQ=DAILY;COUNT=5";
    Event unknownZone = Base("unknown");
    unknownZone.tz = "Made Up Standard Time";
    unknownZone.rrule = "FREQ=MONTHLY;BYMONTHDAY=-1";
    Event noZone = Base("nozone");
    noZone.tz = "";
    noZone.rrule = "FREQ=YEARLY;BYMONTH=5;BYDAY=2SU";

    // Line breaks sit inside single-line fields here; written raw, each would end its property and
    // begin another.
    Event hostile = Base("hostile");
    hostile.uid = "hostile\r\nATTENDEE:mailto:evil@example.org";
    hostile.tz = "Asia/Seoul\r\nX-EVIL:1";
    hostile.rrule = "FREQ=DAILY;COUNT=3\r\n";
    hostile.meetingUrl = "https://zoom.us/j/1\nX-EVIL:1";
    hostile.organizer = "boss@example.org\r\nX-EVIL:1";
    Attendee a;
    a.email = "kim@example.org\nX-EVIL:1";
    a.name = "Kim\"\r\n;X=1";
    hostile.attendees = {a};
    // The space after \x07 also ends the hex escape; a hex digit there would become part of it.
    hostile.title = "tab\there, bell\x07 gone? \x01";

    Event emptyUid = Base("00000000000000000000000000000001");
    emptyUid.uid = "";
    Event untitled = Base("untitled");
    untitled.title = "";
    untitled.reminders = {15};

    struct Doc {
        const char* what;
        std::string text;
        int events;
    };
    // The export expects 9 events: seven masters plus two of the three overrides, so one override
    // adds no VEVENT. "moved" and "deleted" share the same originalStart.
    const std::vector<Doc> docs = {
        {"export", IcsCalendarDocument(IcsEventBlocks(series, {moved, deleted, cancelled}) +
                                           IcsEventBlocks(lunar, {}) + IcsEventBlocks(lunarDate, {}) +
                                           IcsEventBlocks(windowsZone, {}) + IcsEventBlocks(unknownZone, {}) +
                                           IcsEventBlocks(noZone, {}) + IcsEventBlocks(emptyUid, {}),
                                       "내 캘린더, 업무; \\ 공유", ""),
         9},
        {"invitation", IcsCalendarDocument(IcsEventBlocks(series, {}), "", "REQUEST"), 1},
        {"single", IcsSingleEventDocument(Base("single"), {}), 1},
        {"hostile", IcsCalendarDocument(IcsEventBlocks(hostile, {}), "Cal\r\nX-EVIL:1", "REQUEST\nX-EVIL:1"), 1},
        {"empty", IcsCalendarDocument("", "", ""), 0},
    };
    for (const Doc& d : docs) {
        SCOPED_TRACE(d.what);
        ExpectLibicalAccepts(d.text, d.events);
    }
    // Kept out of the table so that the tolerance for empty values applies to this document alone.
    ExpectLibicalAccepts(IcsSingleEventDocument(untitled, {}), 1, "No value for ");
}

TEST(IcsWriterLibical, RewrittenFixturesParseWithoutErrors) {
    for (const char* name : {"google_export.ics", "outlook_invitation.ics", "apple_calendar.ics", "lunar_rules.ics"}) {
        SCOPED_TRACE(name);
        IcsCalendar cal = IcsParseCalendar(Fixture(name));
        // Guards events[0] below, and stops an unread fixture from passing with zero events
        // expected and zero found.
        ASSERT_FALSE(cal.events.empty());
        std::string blocks;
        // Each event is written without overrides, so it gives one VEVENT and the total equals the
        // number read.
        for (const Event& e : cal.events) blocks += IcsEventBlocks(e, {});
        ExpectLibicalAccepts(IcsCalendarDocument(blocks, cal.name, ""), static_cast<int>(cal.events.size()));
        ExpectLibicalAccepts(IcsSingleEventDocument(cal.events[0], {}), 1);
        ExpectLibicalAccepts(IcsCalendarDocument(IcsEventBlocks(cal.events[0], {}), "", "REQUEST"), 1);
    }
}

}  // namespace
}  // namespace qv
