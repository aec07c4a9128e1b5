// Second opinion on expansion: the same series expanded by ExpandEvent and by
// libical (icalrecur_iterator plus its own zone conversion) give the same
// instances in the same window. Where our rules knowingly differ, the case
// says why and pins what we give; where libical is plainly wrong and
// python-dateutil can read the rule, dateutil must agree with what we give.

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/expand.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"

namespace qv {
namespace {

// One row of kCases. The fields are filled by position, so a row that sets `differs` has to give
// exdates as well, if only as {}, and a new field in the middle would shift the values behind it.
// zone decides between the two kinds of series and with that the form of dtstart, exdates and
// ours.
struct Case {
    const char* name;
    const char* zone;     // "" for an all-day series
    const char* dtstart;  // wall clock in `zone` ("19970902T090000") or a date ("20240131")
    const char* rrule;
    // An instance belongs to the window when it starts before `to` and ends after `from`; one that
    // ends exactly at `from` is outside. A timed instance lasts an hour and an all-day one a day,
    // in all three expansions.
    const char* from;     // window, UTC
    const char* to;
    // ExpandEvent gets these with the event, and Theirs takes them out of libical's list by hand.
    // The input for python-dateutil does not carry them, so a row that sets `dateutil` has to
    // leave them empty.
    std::vector<const char*> exdates = {};  // same form as dtstart
    // Set where our rules knowingly differ from libical's: why, and the
    // starts we give (UTC "YYYYMMDDTHHMMSSZ", or dates for all-day).
    const char* differs = nullptr;
    // The whole expected list in ascending order, written as Text writes it. Timed starts are
    // compared in UTC and not in the zone's wall clock: 01:30 in New York on 3 November 2024, read
    // as EDT, is pinned as 20241103T053000Z.
    std::vector<const char*> ours = {};
    // Counts only together with `differs`, because the test leaves a row without it before it
    // looks at python-dateutil's list. The flagged rows share one run of the script, so a rule
    // that rrulestr cannot parse would also end the run for the rows after it.
    bool dateutil = false;  // python-dateutil gives `ours`
};

// Reads the figures of a text as UTC. For the window bounds that is the final value; for a
// wall-clock text it is only the first step, which Stored completes. An unreadable text is
// reported with its wording and goes on as 0, the start of 1970, so the rest of the case still
// runs.
int64_t Utc(const std::string& text) {
    std::optional<int64_t> t = ParseDateTime(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(0);
}

// The empty zone is the only mark of an all-day series; a timed series in UTC has to say "UTC".
// The length, the conversion and the text form all hang on this one answer, which keeps both
// expansions in step.
bool IsAllDay(const Case& c) { return c.zone[0] == '\0'; }

// A wall-clock or date text of the case, as a stored instant.
int64_t Stored(const Case& c, const char* text) {
    // The clock figures are first taken as if they were UTC and then shifted by the zone's offset
    // at that wall time: 19970513T090000 in New York goes through 09:00Z to 13:00Z.
    const int64_t wall = Utc(text);
    // A date is not shifted. It stays at 00:00Z of its day, which Text turns back into the same
    // date.
    return IsAllDay(c) ? wall : LocalToUtc(c.zone, wall);
}

// Gives both expansions the form used by `ours` and by the Python script, so that lists can be
// compared as strings. A timed start comes out in UTC whatever its zone: 09:00 in Seoul on 5
// January 2024 is 20240105T000000Z. A wrong zone offset therefore shows as a different text, even
// where the wall clock would look right.
std::string Text(const Case& c, int64_t t) {
    const CivilTime v = SecondsToCivil(t);
    // The longer form needs 16 characters and the closing zero with a year of four digits.
    char buffer[32];
    if (IsAllDay(c)) {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", v.year, v.month, v.day);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", v.year, v.month, v.day, v.hour,
                      v.minute, v.second);
    }
    return buffer;
}

// The side under test. The start and the exdates are turned into instants here, but the rule and
// the zone name go in as text, so ExpandEvent itself has to read UNTIL and the BY parts and follow
// the zone's clock changes.
std::vector<std::string> Ours(const Case& c) {
    Event e;
    e.id = "x";
    e.allDay = IsAllDay(c);
    e.tz = c.zone;
    e.start = Stored(c, c.dtstart);
    // The same two lengths stand in Theirs and in the Python script. They have to change together,
    // because the length decides whether an instance that began before `from` still reaches into
    // the window.
    e.end = e.start + (e.allDay ? 86400 : 3600);
    e.rrule = c.rrule;
    // Each exdate is converted with the offset of its own day, so that it equals the start it
    // removes. In the New York case, 09:00 on 6 March 2024 is 14:00Z, while 09:00 on 11 March,
    // after the clocks went forward, is 13:00Z.
    for (const char* x : c.exdates) e.exdates.push_back(Stored(c, x));
    std::vector<std::string> out;
    // The list is neither sorted nor freed of repeats here, so the comparison also checks the
    // order that ExpandEvent returns and that it lists no start twice.
    for (const Occurrence& o : ExpandEvent(e, {}, Utc(c.from), Utc(c.to))) out.push_back(Text(c, o.start));
    return out;
}

// The libical side. The iterator knows the rule and DTSTART but neither exdates nor a window, so
// it is walked from the first instance on, and this function drops the excluded starts, converts
// to UTC and cuts to the window. Only then is the list comparable with that of Ours.
std::vector<std::string> Theirs(const Case& c) {
    // Stays null for an all-day series, whose dtstart then remains a plain date with no zone
    // attached.
    icaltimezone* zone = nullptr;
    if (!IsAllDay(c)) {
        // UTC has its own call in libical and is not looked up among the built-in zones. A name
        // that libical does not know is reported by the check below, which does not end the
        // function.
        zone = IsUtcZoneName(c.zone) ? icaltimezone_get_utc_timezone()
                                     : icaltimezone_get_builtin_timezone(c.zone);
        EXPECT_NE(zone, nullptr) << c.zone;
    }
    icaltimetype dtstart = icaltime_from_string(c.dtstart);
    // Attaches the zone without moving the clock: 09:00 stays 09:00. The iterator therefore steps
    // in local time, and the change to UTC happens once for each instance in the loop below.
    if (zone) dtstart = icaltime_set_timezone(&dtstart, zone);
    icalrecurrencetype rule = icalrecurrencetype_from_string(c.rrule);
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    // The rule is held by value, but its rscale text is separate heap memory. Freeing it here,
    // before the check for a null iterator, covers the early return as well as the normal end. For
    // a null pointer free does nothing.
    std::free(rule.rscale);
    std::vector<std::string> out;
    // No iterator means no instances. In a row without `differs` the empty list then fails the
    // comparison as long as ours has entries.
    if (!it) return out;
    // Excluded starts are taken out after the iterator has counted them, so they use up COUNT.
    // "New York with exdates" has COUNT=14 and two exdates and so leaves 12 instances, not 14.
    std::vector<int64_t> excluded;
    for (const char* x : c.exdates) excluded.push_back(Stored(c, x));
    const int64_t from = Utc(c.from), to = Utc(c.to);
    const int64_t duration = IsAllDay(c) ? 86400 : 3600;
    // The cap ends the walk should a rule neither finish nor reach `to`. It has to stay well above
    // the longest walk in the table: "hourly within a day, long after the start" goes in 5-hour
    // steps from 2000 to March 2024, about 42,400 of them, before its window is passed.
    for (int n = 0; n < 100000; ++n) {
        const icaltimetype t = icalrecur_iterator_next(it);
        // A null time is the iterator's end mark, reached when COUNT or UNTIL is used up.
        if (icaltime_is_null_time(t)) break;
        // An all-day time is read as midnight UTC, the same form that Stored gives a date. A timed
        // one goes through libical's own zone data and not through LocalToUtc, so the zone
        // conversion gets a second opinion too.
        const int64_t start = IsAllDay(c) ? icaltime_as_timet(t) : icaltime_as_timet_with_zone(t, zone);
        // Ends the walk of a rule with no COUNT or UNTIL. It relies on the starts coming in
        // ascending order: a start that came later in the walk but lay before `to` would be lost.
        if (start >= to) break;
        if (std::find(excluded.begin(), excluded.end(), start) != excluded.end()) continue;
        // Tests the end and not the start, so an instance already running when the window opens is
        // listed. With `from` at 00:00Z, an hour that starts at 23:30Z the day before counts,
        // while one that starts at 23:00Z ends exactly at `from` and does not.
        if (start + duration > from) out.push_back(Text(c, start));
    }
    // Reached from every way out of the loop, since the loop is left only by break or by its cap.
    icalrecur_iterator_free(it);
    return out;
}

// Each row must give at least one instance inside its window. To work out a row by hand, expand
// the rule from dtstart, take out the exdates and keep what overlaps the window. "all-day weekly
// with exdates" has nine Fridays from 5 January to 1 March 2024; without 19 January and 2
// February, seven dates remain. A row where the two sides disagree needs the reason and the full
// list of starts, and the test then checks that list instead of equality.
const Case kCases[] = {
    // RFC 5545's examples, in New York.
    {"daily, 10", "America/New_York", "19970902T090000", "FREQ=DAILY;COUNT=10", "19970101T000000Z", "19990101T000000Z"},
    {"daily until", "America/New_York", "19970902T090000", "FREQ=DAILY;UNTIL=19971224T000000Z", "19970101T000000Z", "19990101T000000Z"},
    {"every other day", "America/New_York", "19970902T090000", "FREQ=DAILY;INTERVAL=2", "19970101T000000Z", "19980101T000000Z"},
    {"every 10 days, 5", "America/New_York", "19970902T090000", "FREQ=DAILY;INTERVAL=10;COUNT=5", "19970101T000000Z", "19990101T000000Z"},
    {"every day in January, yearly", "America/New_York", "19980101T090000", "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA", "19970101T000000Z", "20010101T000000Z"},
    {"every day in January, daily", "America/New_York", "19980101T090000", "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1", "19970101T000000Z", "20010101T000000Z"},
    {"weekly, 10", "America/New_York", "19970902T090000", "FREQ=WEEKLY;COUNT=10", "19970101T000000Z", "19990101T000000Z"},
    {"weekly until", "America/New_York", "19970902T090000", "FREQ=WEEKLY;UNTIL=19971224T000000Z", "19970101T000000Z", "19990101T000000Z"},
    {"every other week", "America/New_York", "19970902T090000", "FREQ=WEEKLY;INTERVAL=2;WKST=SU", "19970101T000000Z", "19980301T000000Z"},
    {"Tuesday and Thursday for five weeks, until", "America/New_York", "19970902T090000", "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH", "19970101T000000Z", "19990101T000000Z"},
    {"Tuesday and Thursday for five weeks, count", "America/New_York", "19970902T090000", "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH", "19970101T000000Z", "19990101T000000Z"},
    {"every other week MO WE FR", "America/New_York", "19970901T090000", "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR", "19970101T000000Z", "19990101T000000Z"},
    {"every other week TU TH, 8", "America/New_York", "19970902T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH", "19970101T000000Z", "19990101T000000Z"},
    {"first Friday, 10", "America/New_York", "19970905T090000", "FREQ=MONTHLY;COUNT=10;BYDAY=1FR", "19970101T000000Z", "19990101T000000Z"},
    {"first Friday until", "America/New_York", "19970905T090000", "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR", "19970101T000000Z", "19990101T000000Z"},
    {"first and last Sunday every other month", "America/New_York", "19970907T090000", "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU", "19970101T000000Z", "19990101T000000Z"},
    {"second-to-last Monday, 6", "America/New_York", "19970922T090000", "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO", "19970101T000000Z", "19990101T000000Z"},
    {"third-to-last day", "America/New_York", "19970928T090000", "FREQ=MONTHLY;BYMONTHDAY=-3", "19970101T000000Z", "19980401T000000Z"},
    {"2nd and 15th", "America/New_York", "19970902T090000", "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15", "19970101T000000Z", "19990101T000000Z"},
    {"first and last day", "America/New_York", "19970930T090000", "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1", "19970101T000000Z", "19990101T000000Z"},
    {"every 18 months, 10th to 15th", "America/New_York", "19970910T090000", "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15", "19970101T000000Z", "20010101T000000Z"},
    {"Tuesdays every other month", "America/New_York", "19970902T090000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU", "19970101T000000Z", "19980401T000000Z"},
    {"June and July, 10", "America/New_York", "19970610T090000", "FREQ=YEARLY;COUNT=10;BYMONTH=6,7", "19970101T000000Z", "20030101T000000Z"},
    {"January to March every other year", "America/New_York", "19970310T090000", "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3", "19970101T000000Z", "20040101T000000Z"},
    {"year days 1, 100, 200 every third year", "America/New_York", "19970101T090000", "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200", "19970101T000000Z", "20080101T000000Z"},
    {"20th Monday", "America/New_York", "19970519T090000", "FREQ=YEARLY;BYDAY=20MO", "19970101T000000Z", "20000101T000000Z"},
    {"Thursdays in March", "America/New_York", "19970313T090000", "FREQ=YEARLY;BYMONTH=3;BYDAY=TH", "19970101T000000Z", "20000101T000000Z"},
    {"Thursdays in summer", "America/New_York", "19970605T090000", "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8", "19970101T000000Z", "20000101T000000Z"},
    {"Friday the 13th", "America/New_York", "19970902T090000", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "19970101T000000Z", "20010101T000000Z", {"19970902T090000"}},
    {"Saturday after the first Sunday", "America/New_York", "19970913T090000", "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13", "19970101T000000Z", "19980701T000000Z"},
    {"US election day", "America/New_York", "19961105T090000", "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8", "19960101T000000Z", "20100101T000000Z"},
    {"third of TU WE TH, 3", "America/New_York", "19970904T090000", "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", "19970101T000000Z", "19990101T000000Z"},
    {"second-to-last weekday", "America/New_York", "19970929T090000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", "19970101T000000Z", "19980401T000000Z"},
    {"week start Monday", "America/New_York", "19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", "19970101T000000Z", "19990101T000000Z"},
    {"week start Sunday", "America/New_York", "19970805T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", "19970101T000000Z", "19990101T000000Z"},
    {"15th and 30th skip February", "America/New_York", "20070115T090000", "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5", "20070101T000000Z", "20080101T000000Z"},
    {"Monday of week 20", "America/New_York", "19970512T090000", "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "19970501T000000Z", "20050101T000000Z"},

    {"every 3 hours until", "America/New_York", "19970902T090000", "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z", "19970101T000000Z", "19990101T000000Z"},
    {"every 15 minutes, 6", "America/New_York", "19970902T090000", "FREQ=MINUTELY;INTERVAL=15;COUNT=6", "19970101T000000Z", "19990101T000000Z"},
    {"every 90 minutes, 4", "America/New_York", "19970902T090000", "FREQ=MINUTELY;INTERVAL=90;COUNT=4", "19970101T000000Z", "19990101T000000Z"},
    {"every 20 minutes 9-16, daily", "America/New_York", "19970902T090000", "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40", "19970902T000000Z", "19970905T000000Z"},
    {"every 20 minutes 9-16, minutely", "America/New_York", "19970902T090000", "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16", "19970902T000000Z", "19970905T000000Z"},
    {"Monday of week 20, every other year", "America/New_York", "19970512T090000", "FREQ=YEARLY;INTERVAL=2;BYWEEKNO=20;BYDAY=MO,FR;COUNT=6", "19970101T000000Z", "20100101T000000Z"},
    {"week 10 with week start Sunday", "America/New_York", "20240101T090000", "FREQ=YEARLY;BYWEEKNO=10;BYDAY=SU,SA;WKST=SU", "20240101T000000Z", "20300101T000000Z"},
    // libical: a Tuesday (30 December 1997) in week 1.
    {"week 1 Monday", "", "19970101", "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO", "19970101T000000Z", "20030101T000000Z",
     {}, "week 1 of 1998 begins on Monday 29 December 1997; no other day of it is a Monday",
     {"19971229", "19990104", "20000103", "20010101", "20011231", "20021230"}, true},
    // libical: week 53 in years that have only 52 (1997, 2003, 2014).
    {"week 53 Monday", "", "19970101", "FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO", "19970101T000000Z", "20220101T000000Z",
     {}, "only years with 53 ISO weeks have a week 53",
     {"19981228", "20041227", "20091228", "20151228", "20201228"}, true},
    // libical: misses the last week of 1999, 2000 and 2001.
    {"last week Sunday", "", "19970101", "FREQ=YEARLY;BYWEEKNO=-1;BYDAY=SU", "19970101T000000Z", "20030101T000000Z",
     {}, "-1 is the last week of every year, 52nd or 53rd",
     {"19971228", "19990103", "20000102", "20001231", "20011230", "20021229"}, true},
    // libical: nothing; python-dateutil: every day of the week.
    {"week 20 without BYDAY", "America/New_York", "19970513T090000", "FREQ=YEARLY;BYWEEKNO=20;COUNT=3", "19970101T000000Z", "20010101T000000Z",
     {}, "the day within the week comes from DTSTART, as BYMONTH takes its day of the month",
     {"19970513T130000Z", "19980512T130000Z", "19990518T130000Z"}},
    {"weeks 20 in May and June", "", "20240101", "FREQ=YEARLY;BYWEEKNO=22,23;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYMONTH=6", "20240101T000000Z", "20260101T000000Z"},
    {"daily at 10:00", "Asia/Seoul", "20240101T083000", "FREQ=DAILY;BYHOUR=10;COUNT=3", "20231201T000000Z", "20240201T000000Z"},
    {"weekly two times", "Europe/Berlin", "20240101T083000", "FREQ=WEEKLY;BYDAY=MO,TH;BYHOUR=8,18;BYMINUTE=15;COUNT=9", "20231201T000000Z", "20240401T000000Z"},
    // libical: BYSETPOS picks a day and both its hours.
    {"monthly last time of the last weekday", "America/New_York", "20240101T090000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,17;BYSETPOS=-1;COUNT=6", "20231201T000000Z", "20250101T000000Z",
     {}, "BYSETPOS picks among the period's date-times (RFC 5545): the 17:00 of the last weekday",
     {"20240131T220000Z", "20240229T220000Z", "20240329T210000Z", "20240430T210000Z", "20240531T210000Z", "20240628T210000Z"}, true},
    // libical: 11 March at 07:30Z twice (it keeps the spring gap's offset).
    {"daily 02:30 and 03:30 across spring forward", "America/New_York", "20240308T023000", "FREQ=DAILY;BYHOUR=2,3;BYMINUTE=30;COUNT=8", "20240301T000000Z", "20240401T000000Z",
     {}, "02:30 inside the gap takes the offset before it and is the same instant as 03:30, listed once",
     {"20240308T073000Z", "20240308T083000Z", "20240309T073000Z", "20240309T083000Z", "20240310T073000Z",
      "20240311T063000Z", "20240311T073000Z"}},
    // libical: elapsed hours keep their wall-clock hour across the change.
    {"hourly across fall back", "America/New_York", "20241103T000000", "FREQ=HOURLY;COUNT=5", "20241101T000000Z", "20241201T000000Z",
     {}, "hourly steps keep equal elapsed gaps: 01:00 EDT and 01:00 EST both occur",
     {"20241103T040000Z", "20241103T050000Z", "20241103T060000Z", "20241103T070000Z", "20241103T080000Z"}},
    {"every 90 minutes across spring forward", "America/New_York", "20240309T230000", "FREQ=MINUTELY;INTERVAL=90;COUNT=4", "20240301T000000Z", "20240401T000000Z"},
    {"hourly within a day, long after the start", "Europe/Berlin", "20000101T000000", "FREQ=HOURLY;INTERVAL=5", "20240301T000000Z", "20240303T000000Z"},
    {"secondly with seconds and minutes", "UTC", "20240101T000000", "FREQ=SECONDLY;BYSECOND=0,30;BYMINUTE=5;COUNT=6", "20231201T000000Z", "20240201T000000Z"},
    // libical: misses 09:00 of the first Friday.
    {"minutely weekdays at 9", "Asia/Seoul", "20240105T085800", "FREQ=MINUTELY;BYDAY=MO,FR;BYHOUR=9;BYMINUTE=0,1;COUNT=6", "20231201T000000Z", "20240201T000000Z",
     {}, "09:00 on Friday 5 January follows DTSTART (08:58) and matches every part",
     {"20240105T000000Z", "20240105T000100Z", "20240108T000000Z", "20240108T000100Z", "20240112T000000Z", "20240112T000100Z"}, true},
    // libical: no 31 March, and 2025 an hour late. (python-dateutil steps in
    // wall-clock hours; these were checked against its UTC steps read in New York.)
    {"hourly in March days", "America/New_York", "20240101T120000", "FREQ=HOURLY;INTERVAL=12;BYMONTH=3;BYMONTHDAY=1,-1;COUNT=6", "20231201T000000Z", "20260101T000000Z",
     {}, "12-hour steps in elapsed time from 17:00Z, kept on the first and last day of March in New York",
     {"20240301T050000Z", "20240301T170000Z", "20240331T050000Z", "20240331T170000Z", "20250301T050000Z", "20250301T170000Z"}},
    {"31st monthly forward", "America/New_York", "20150131T090000", "RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=FORWARD;COUNT=8", "20150101T000000Z", "20170101T000000Z"},
    {"31st monthly backward", "America/New_York", "20150131T090000", "RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=BACKWARD;COUNT=8", "20150101T000000Z", "20170101T000000Z"},
    {"29 February forward", "", "20160229", "RSCALE=GREGORIAN;FREQ=YEARLY;SKIP=FORWARD", "20160101T000000Z", "20220101T000000Z"},
    {"29 February backward", "", "20160229", "RSCALE=GREGORIAN;FREQ=YEARLY;SKIP=BACKWARD", "20160101T000000Z", "20220101T000000Z"},
    {"month day 31 forward", "", "20150101", "RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=31;SKIP=FORWARD;COUNT=7", "20150101T000000Z", "20170101T000000Z"},
    // libical: 1 March and 1 May twice each.
    {"month days 1 and 31 forward", "", "20150101", "RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=1,31;SKIP=FORWARD;COUNT=9", "20150101T000000Z", "20170101T000000Z",
     {}, "a 31st moved forward onto a 1st that the rule gives anyway is one instance",
     {"20150101", "20150131", "20150201", "20150301", "20150331", "20150401", "20150501", "20150531", "20150601"}},
    {"month day 30 backward in February", "", "20150101", "RSCALE=GREGORIAN;FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;SKIP=BACKWARD", "20150101T000000Z", "20210101T000000Z"},

    // Month ends and leap days, all-day.
    {"31st monthly", "", "20240131", "FREQ=MONTHLY", "20240101T000000Z", "20250101T000000Z"},
    {"29 February yearly", "", "20240229", "FREQ=YEARLY", "20240101T000000Z", "20410101T000000Z"},
    {"last day of February", "", "20230228", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1", "20230101T000000Z", "20300101T000000Z"},
    {"last weekday of the month", "", "20240131", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "20240101T000000Z", "20250101T000000Z"},
    {"last and first weekday", "", "20240101", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1;COUNT=12", "20240101T000000Z", "20260101T000000Z"},
    {"yearly last day of year", "", "20231231", "FREQ=YEARLY;BYYEARDAY=-1", "20230101T000000Z", "20300101T000000Z"},
    {"all-day weekly with exdates", "", "20240105", "FREQ=WEEKLY;BYDAY=FR;UNTIL=20240301", "20240101T000000Z", "20250101T000000Z", {"20240119", "20240202"}},

    // UNTIL in UTC and in the zone, EXDATE, daylight-saving crossings.
    {"Seoul daily, UTC until", "Asia/Seoul", "20240101T090000", "FREQ=DAILY;UNTIL=20240105T000000Z", "20231201T000000Z", "20240201T000000Z"},
    {"Seoul daily, floating until", "Asia/Seoul", "20240101T090000", "FREQ=DAILY;UNTIL=20240105T085959", "20231201T000000Z", "20240201T000000Z"},
    {"New York daily across spring forward", "America/New_York", "20240305T090000", "FREQ=DAILY;COUNT=10", "20240301T000000Z", "20240401T000000Z"},
    {"New York weekly across fall back", "America/New_York", "20241021T183000", "FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20241115T000000Z", "20241001T000000Z", "20241201T000000Z"},
    {"Berlin monthly last Sunday across both changes", "Europe/Berlin", "20240128T103000", "FREQ=MONTHLY;BYDAY=-1SU;COUNT=12", "20240101T000000Z", "20250301T000000Z"},
    {"New York with exdates", "America/New_York", "20240304T090000", "FREQ=DAILY;COUNT=14", "20240301T000000Z", "20240401T000000Z", {"20240306T090000", "20240311T090000"}},
    {"window in the middle of a long series", "America/New_York", "19900115T080000", "FREQ=WEEKLY;BYDAY=MO,WE", "20240101T000000Z", "20240201T000000Z"},
    // libical: 10 March is 03:30 EDT as here, but the days after it stay at
    // 03:30 (07:30Z) instead of going back to 02:30.
    {"New York 02:30 in the spring gap", "America/New_York", "20240308T023000", "FREQ=DAILY;COUNT=4", "20240301T000000Z", "20240401T000000Z",
     {}, "each instance keeps the series' wall clock; only the one inside the gap takes the offset before it",
     {"20240308T073000Z", "20240309T073000Z", "20240310T073000Z", "20240311T063000Z"}},
    // libical: 01:30 on 3 November is the second one, EST (06:30Z).
    {"New York 01:30 in the autumn fold", "America/New_York", "20241101T013000", "FREQ=DAILY;COUNT=4", "20241001T000000Z", "20241201T000000Z",
     {}, "a repeated wall time is its first occurrence (EDT, 05:30Z), as RFC 5545 reads it",
     {"20241101T053000Z", "20241102T053000Z", "20241103T053000Z", "20241104T063000Z"}},
    {"Sydney weekly across the southern change", "Australia/Sydney", "20240401T090000", "FREQ=WEEKLY;COUNT=3", "20240301T000000Z", "20240501T000000Z"},
    {"UTC zone", "UTC", "20240101T120000", "FREQ=MONTHLY;BYMONTHDAY=31;COUNT=4", "20240101T000000Z", "20250101T000000Z"},

    // COUNT where DTSTART does not match the rule.
    {"DTSTART off the rule", "America/New_York", "20240101T090000", "FREQ=WEEKLY;BYDAY=FR;COUNT=3", "20231201T000000Z", "20240301T000000Z"},

    // Lunar yearly rules, Korean: lunar 3/30 (2024's third month has 29 days).
    {"lunar 3/30 omit", "", "20230519", "RSCALE=DANGI;FREQ=YEARLY;SKIP=OMIT", "20230101T000000Z", "20280101T000000Z"},
    {"lunar 3/30 backward", "", "20230519", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD", "20230101T000000Z", "20280101T000000Z"},
    {"lunar 3/30 forward", "", "20230519", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD", "20230101T000000Z", "20280101T000000Z"},
    {"lunar birthday, count", "", "20240217", "RSCALE=DANGI;FREQ=YEARLY;COUNT=5", "20240101T000000Z", "20300101T000000Z"},
    {"lunar leap month start, backward", "", "20230331", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD", "20230101T000000Z", "20270101T000000Z"},
    // libical (through ICU): 2027-02-07, which is the Korean new year (the
    // new moon falls just before midnight at UTC+8, after it at UTC+9), and
    // no instance at all in 2028.
    {"Chinese lunar yearly", "", "20240210", "RSCALE=CHINESE;FREQ=YEARLY", "20240101T000000Z", "20300101T000000Z",
     {}, "Chinese dates are reckoned at UTC+8: new year 2027-02-06 and 2028-01-26",
     {"20240210", "20250129", "20260217", "20270206", "20280126", "20290213"}},
    {"Korean lunar yearly across the same years", "", "20240210", "RSCALE=DANGI;FREQ=YEARLY", "20240101T000000Z", "20300101T000000Z"},
    {"Korean lunar monthly through a leap month", "", "20230301", "RSCALE=DANGI;FREQ=MONTHLY;COUNT=6", "20230101T000000Z", "20240101T000000Z"},
    {"Korean lunar monthly day 30, backward", "", "20230519", "RSCALE=DANGI;FREQ=MONTHLY;SKIP=BACKWARD;COUNT=8", "20230101T000000Z", "20250101T000000Z"},
    // libical: nothing for lunar 2027.
    {"Chinese 12/30 from 12/29, forward", "", "20240208", "RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;SKIP=FORWARD", "20240101T000000Z", "20310101T000000Z",
     {}, "the 30th that the twelfth month of 2027 lacks moves forward to the new year, 2028-01-26",
     {"20240209", "20250129", "20260217", "20270206", "20280126", "20290213", "20300202"}},
    // libical: 2029-02-12 and 2029-02-13 for lunar 2028, nothing for 2029.
    {"Korean 12/30 from 12/29, backward", "", "20240208", "RSCALE=DANGI;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;SKIP=BACKWARD", "20240101T000000Z", "20310101T000000Z",
     {}, "one instance a lunar year, the 30th or the 29th before it; lunar 2029's twelfth month has a 30th (2030-02-02)",
     {"20240209", "20250128", "20260216", "20270206", "20280126", "20290212", "20300202"}},
    {"Korean lunar 1/15 and 8/15", "", "20240101", "RSCALE=DANGI;FREQ=YEARLY;BYMONTH=1,8;BYMONTHDAY=15", "20240101T000000Z", "20280101T000000Z"},
    {"Korean lunar last day monthly", "", "20240101", "RSCALE=DANGI;FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=14", "20240101T000000Z", "20260101T000000Z"},
    {"Korean lunar first of listed months, monthly", "", "20240101", "RSCALE=DANGI;FREQ=MONTHLY;BYMONTH=3,9;BYMONTHDAY=1", "20240101T000000Z", "20270101T000000Z"},
    // libical: 2028-09-19, the first of the eighth month.
    {"Chinese leap month 6", "", "20250101", "RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=6L;BYMONTHDAY=1;SKIP=FORWARD", "20250101T000000Z", "20300101T000000Z",
     {}, "years without a leap sixth month move forward to the seventh month's first (2028-08-20)",
     {"20250725", "20260813", "20270802", "20280820", "20290810"}},

    // More BY part combinations.
    {"weekly inside BYMONTH", "America/New_York", "20240101T090000", "FREQ=WEEKLY;BYDAY=MO;BYMONTH=2,3", "20240101T000000Z", "20250101T000000Z"},
    {"yearly BYSETPOS over two months", "Europe/Berlin", "20240101T100000", "FREQ=YEARLY;BYMONTH=3,10;BYDAY=SU;BYSETPOS=-1,1", "20240101T000000Z", "20270101T000000Z"},
    {"second Sunday of March", "America/New_York", "20070311T120000", "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU", "20070101T000000Z", "20150101T000000Z"},
    {"every third week, long after the start", "Asia/Seoul", "20000103T190000", "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO,SA", "20240101T000000Z", "20240601T000000Z"},
    {"every fifth day since 1980, all-day", "", "19800101", "FREQ=DAILY;INTERVAL=5", "20240101T000000Z", "20240301T000000Z"},
    {"every other month in listed months", "Europe/Berlin", "20240115T090000", "FREQ=MONTHLY;INTERVAL=2;BYMONTH=1,5,9,11;BYMONTHDAY=15", "20240101T000000Z", "20270101T000000Z"},
    // libical drops the negative month day in a DAILY rule (no 31 January,
    // 29 February ...), so its COUNT runs on into May.
    {"daily on month days", "Asia/Seoul", "20240101T073000", "FREQ=DAILY;BYMONTHDAY=1,15,-1;COUNT=9", "20240101T000000Z", "20250101T000000Z",
     {}, "-1 is the last day of each month for every frequency",
     {"20240114T223000Z", "20240130T223000Z", "20240131T223000Z", "20240214T223000Z", "20240228T223000Z",
      "20240229T223000Z", "20240314T223000Z", "20240330T223000Z"}},
    // libical reads a date UNTIL of a timed series as 00:00 of that day and
    // so ends on the 4th. (RFC 5545 wants UNTIL of DTSTART's type; such
    // rules still arrive from peers.)
    {"timed series with a date UNTIL", "America/New_York", "20240101T090000", "FREQ=DAILY;UNTIL=20240105", "20240101T000000Z", "20240201T000000Z",
     {}, "a date UNTIL means the whole of that day, so 5 January is included",
     {"20240101T140000Z", "20240102T140000Z", "20240103T140000Z", "20240104T140000Z", "20240105T140000Z"}},
    // libical ignores BYSETPOS in a WEEKLY rule and lists MO, WE and FR.
    {"weekly BYSETPOS", "UTC", "20240101T080000", "FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=-1;COUNT=4", "20240101T000000Z", "20250101T000000Z",
     {}, "BYSETPOS picks from each week's set, as in RFC 5545: the Friday",
     {"20240105T080000Z", "20240112T080000Z", "20240119T080000Z", "20240126T080000Z"}},
};

// The starts python-dateutil gives for each case, in the same text form; one
// interpreter reads them all (a case a line, tab-separated).
std::vector<std::vector<std::string>> Dateutil(const std::vector<const Case*>& cases) {
    // In a raw string \t reaches Python as two characters, which Python itself reads as a tab.
    // Each line must split into exactly five fields; for an all-day case the first is empty
    // because the line begins with a tab. The break at hi is what ends a rule without COUNT or
    // UNTIL, such as "week 53 Monday", which stops at 2022. The lengths and the overlap test
    // repeat those of Theirs. Each printed line carries the case's index, because one stream holds
    // the starts of all cases.
    static const char* const kScript = R"(
import sys
from datetime import datetime, timezone, timedelta
from dateutil import tz
from dateutil.rrule import rrulestr
utc = lambda t: datetime.strptime(t, "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc)
for index, line in enumerate(open(sys.argv[1]).read().splitlines()):
    zone, dtstart, rule, lo, hi = line.split("\t")
    lo, hi = utc(lo), utc(hi)
    if zone:
        z = timezone.utc if zone == "UTC" else tz.gettz(zone)
        start = datetime.strptime(dtstart, "%Y%m%dT%H%M%S").replace(tzinfo=z)
        length, form = timedelta(hours=1), "%Y%m%dT%H%M%SZ"
    else:
        start = datetime.strptime(dtstart, "%Y%m%d").replace(tzinfo=timezone.utc)
        length, form = timedelta(days=1), "%Y%m%d"
    for t in rrulestr(rule, dtstart=start):
        t = t.astimezone(timezone.utc)
        if t >= hi:
            break
        if t + length > lo:
            print(index, t.strftime(form))
)";
    // GoogleTest's TempDir() ends in a path separator, so the file name is simply appended. Both
    // files have fixed names and are overwritten on each run.
    const std::string script = ::testing::TempDir() + "expand_dateutil.py";
    const std::string input = ::testing::TempDir() + "expand_dateutil.txt";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs(kScript, f);
        // Closing writes out the buffered text, so it has to happen before the interpreter is
        // started below. The same holds for the input file.
        std::fclose(f);
    }
    if (FILE* f = std::fopen(input.c_str(), "w")) {
        // The line number in this file, counted from 0, is the position in `cases` and the only
        // thing that ties the output back to a case. The fields stand in the order in which the
        // script unpacks them.
        for (const Case* c : cases)
            std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", c->zone, c->dtstart, c->rrule, c->from, c->to);
        std::fclose(f);
    }
    // One list for each case from the start, so a case for which the script prints nothing keeps
    // an empty list and the others keep their places.
    std::vector<std::vector<std::string>> out(cases.size());
    const std::string command = "python3 " + script + " " + input;
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe all lists stay empty. The flagged rows then fail in the test, as their own
    // lists have entries.
    if (!pipe) return out;
    std::size_t index = 0;
    char start[32];
    // The width 31 leaves room for the closing zero in start; the longest text expected is 16
    // characters. Reading stops at the end of the output or at the first line that is not a number
    // followed by a word.
    while (std::fscanf(pipe, "%zu %31s", &index, start) == 2) {
        // An index from outside the program is checked before it is used to reach into the vector.
        if (index < out.size()) out[index].push_back(start);
    }
    // pclose waits for the interpreter and returns its exit status. It is 0 only after a normal
    // finish, so a missing python3, a missing dateutil package or an exception partway through is
    // reported here with the command, and not just as lists that are too short.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// Runs in two passes: the flagged rows are collected and given to python-dateutil in one go, then
// every row is expanded by both sides and judged. Checks inside the loop are non-fatal, so one bad
// row does not hide the results of the others.
TEST(ExpandLibical, SameInstancesAsLibical) {
    // Guards against a table that has lost most of its rows, with which the loop would pass while
    // checking little. ASSERT ends the test here.
    ASSERT_GE(std::size(kCases), 40u);
    // The last argument makes this replace a TZ that is already set. It comes before the first
    // call of ExpandEvent, so that an all-day window such as 20240101T000000Z begins at midnight
    // of that day on any machine.
    setenv("TZ", "UTC", 1);  // all-day windows are read in the system zone
    std::vector<const Case*> checked;
    // The reference matters: &c has to be the address of the row in kCases, not of a copy, because
    // the second loop finds a row's place in `checked` by comparing addresses.
    for (const Case& c : kCases) {
        if (c.dateutil) checked.push_back(&c);
    }
    // Entry i belongs to checked[i], not to row i of kCases, so the table's own index cannot be
    // used on it.
    const std::vector<std::vector<std::string>> dateutil = Dateutil(checked);
    for (const Case& c : kCases) {
        // Set before the two expansions, so that failures inside Ours, Theirs and Utc also carry
        // the row's name and rule. It ends with each turn of the loop.
        SCOPED_TRACE(std::string(c.name) + ": " + c.rrule);
        const std::vector<std::string> ours = Ours(c);
        const std::vector<std::string> theirs = Theirs(c);
        // Two empty lists would be equal, and a row whose window misses its series would pass
        // without testing anything.
        EXPECT_FALSE(ours.empty());
        // The usual case: both lists must match in content, order and number, and the row is
        // finished. What follows is only for rows with a known difference.
        if (!c.differs) {
            EXPECT_EQ(ours, theirs);
            continue;
        }
        // Fails as soon as libical comes to the same list as ours, for instance after an upgrade
        // of the library. The row's reason is then out of date, and the row can become a plain
        // comparison.
        EXPECT_NE(ours, theirs) << "no longer differs: " << c.differs;
        // A mere difference from libical would let any wrong result through, so the list is pinned
        // exactly. The literals are copied into strings first, because comparing const char
        // pointers would compare addresses and not text.
        EXPECT_EQ(ours, std::vector<std::string>(c.ours.begin(), c.ours.end())) << c.differs;
        if (c.dateutil) {
            // The search always finds the row, since the first loop put each flagged row into
            // `checked`. For the third flagged row it gives 2, the line number under which the
            // script printed that row's starts.
            const std::size_t i = static_cast<std::size_t>(std::find(checked.begin(), checked.end(), &c) - checked.begin());
            // By now ours has been compared with the pinned list, so this check tells whether an
            // independent implementation reads the rule in the same way.
            EXPECT_EQ(dateutil[i], ours) << "python-dateutil";
        }
    }
}

}  // namespace
}  // namespace qv
