// Second opinion on expansion: the same series expanded by ExpandEvent and by
// libical (icalrecur_iterator plus its own zone conversion) give the same
// instances in the same window. Where our rules knowingly differ, the case
// says why and pins what we give.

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

struct Case {
    const char* name;
    const char* zone;     // "" for an all-day series
    const char* dtstart;  // wall clock in `zone` ("19970902T090000") or a date ("20240131")
    const char* rrule;
    const char* from;     // window, UTC
    const char* to;
    std::vector<const char*> exdates = {};  // same form as dtstart
    // Set where our rules knowingly differ from libical's: why, and the
    // starts we give (UTC "YYYYMMDDTHHMMSSZ", or dates for all-day).
    const char* differs = nullptr;
    std::vector<const char*> ours = {};
};

int64_t Utc(const std::string& text) {
    std::optional<int64_t> t = ParseDateTime(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(0);
}

bool IsAllDay(const Case& c) { return c.zone[0] == '\0'; }

// A wall-clock or date text of the case, as a stored instant.
int64_t Stored(const Case& c, const char* text) {
    const int64_t wall = Utc(text);
    return IsAllDay(c) ? wall : LocalToUtc(c.zone, wall);
}

std::string Text(const Case& c, int64_t t) {
    const CivilTime v = SecondsToCivil(t);
    char buffer[32];
    if (IsAllDay(c)) {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", v.year, v.month, v.day);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", v.year, v.month, v.day, v.hour,
                      v.minute, v.second);
    }
    return buffer;
}

std::vector<std::string> Ours(const Case& c) {
    Event e;
    e.id = "x";
    e.allDay = IsAllDay(c);
    e.tz = c.zone;
    e.start = Stored(c, c.dtstart);
    e.end = e.start + (e.allDay ? 86400 : 3600);
    e.rrule = c.rrule;
    for (const char* x : c.exdates) e.exdates.push_back(Stored(c, x));
    std::vector<std::string> out;
    for (const Occurrence& o : ExpandEvent(e, {}, Utc(c.from), Utc(c.to))) out.push_back(Text(c, o.start));
    return out;
}

std::vector<std::string> Theirs(const Case& c) {
    icaltimezone* zone = nullptr;
    if (!IsAllDay(c)) {
        zone = IsUtcZoneName(c.zone) ? icaltimezone_get_utc_timezone()
                                     : icaltimezone_get_builtin_timezone(c.zone);
        EXPECT_NE(zone, nullptr) << c.zone;
    }
    icaltimetype dtstart = icaltime_from_string(c.dtstart);
    if (zone) dtstart = icaltime_set_timezone(&dtstart, zone);
    icalrecurrencetype rule = icalrecurrencetype_from_string(c.rrule);
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    std::free(rule.rscale);
    std::vector<std::string> out;
    if (!it) return out;
    std::vector<int64_t> excluded;
    for (const char* x : c.exdates) excluded.push_back(Stored(c, x));
    const int64_t from = Utc(c.from), to = Utc(c.to);
    const int64_t duration = IsAllDay(c) ? 86400 : 3600;
    for (int n = 0; n < 100000; ++n) {
        const icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t)) break;
        const int64_t start = IsAllDay(c) ? icaltime_as_timet(t) : icaltime_as_timet_with_zone(t, zone);
        if (start >= to) break;
        if (std::find(excluded.begin(), excluded.end(), start) != excluded.end()) continue;
        if (start + duration > from) out.push_back(Text(c, start));
    }
    icalrecur_iterator_free(it);
    return out;
}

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

TEST(ExpandLibical, SameInstancesAsLibical) {
    ASSERT_GE(std::size(kCases), 40u);
    setenv("TZ", "UTC", 1);  // all-day windows are read in the system zone
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.rrule);
        const std::vector<std::string> ours = Ours(c);
        const std::vector<std::string> theirs = Theirs(c);
        EXPECT_FALSE(ours.empty());
        if (!c.differs) {
            EXPECT_EQ(ours, theirs);
            continue;
        }
        EXPECT_NE(ours, theirs) << "no longer differs: " << c.differs;
        EXPECT_EQ(ours, std::vector<std::string>(c.ours.begin(), c.ours.end())) << c.differs;
    }
}

}  // namespace
}  // namespace qv
