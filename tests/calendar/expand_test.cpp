// ExpandEvent, GenerateOccurrences and TruncateRuleBefore: zones, month ends,
// BY parts, COUNT/UNTIL, caps, overrides, lunar SKIP and hostile rules.

#include "calendar/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "calendar/lunar.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "support/scoped_env.h"

namespace qv {
namespace {

int64_t T(const std::string& text) {
    std::optional<int64_t> t = ParseDateTime(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(0);
}

Event Timed(const std::string& startUtc, int64_t seconds, const std::string& tz, const std::string& rrule) {
    Event e;
    e.id = "e1";
    e.start = T(startUtc);
    e.end = e.start + seconds;
    e.tz = tz;
    e.rrule = rrule;
    return e;
}

Event AllDay(const std::string& date, const std::string& rrule) {
    Event e;
    e.id = "a1";
    e.allDay = true;
    e.start = T(date);
    e.end = e.start + 86400;
    e.rrule = rrule;
    return e;
}

std::vector<std::string> Starts(const std::vector<Occurrence>& list) {
    std::vector<std::string> out;
    for (const Occurrence& o : list) out.push_back(FormatUtcDateTime(o.start));
    return out;
}

std::vector<std::string> Dates(const std::vector<Occurrence>& list) {
    std::vector<std::string> out;
    for (const Occurrence& o : list) out.push_back(FormatDate(o.start));
    return out;
}

// All-day windows are read in the system zone; pin it so dates are exact.
class ExpandTest : public ::testing::Test {
private:
    test::ScopedEnv tz_{"TZ", "UTC"};
};

TEST_F(ExpandTest, TimedSeriesKeepTheirWallClockAcrossDaylightSaving) {
    // Weekly Monday 09:00 in Seoul: always 00:00 UTC.
    Event seoul = Timed("2024-03-04T00:00:00Z", 3600, "Asia/Seoul", "FREQ=WEEKLY;BYDAY=MO");
    EXPECT_EQ(Starts(ExpandEvent(seoul, {}, T("2024-03-01T00:00:00Z"), T("2024-04-01T00:00:00Z"))),
              (std::vector<std::string>{"2024-03-04T00:00:00Z", "2024-03-11T00:00:00Z",
                                        "2024-03-18T00:00:00Z", "2024-03-25T00:00:00Z"}));

    // The same meeting in New York moves by an hour in UTC on 10 March.
    Event ny = Timed("2024-03-04T14:00:00Z", 3600, "America/New_York", "FREQ=WEEKLY;BYDAY=MO");
    const std::vector<Occurrence> list = ExpandEvent(ny, {}, T("2024-03-01T00:00:00Z"), T("2024-04-01T00:00:00Z"));
    EXPECT_EQ(Starts(list), (std::vector<std::string>{"2024-03-04T14:00:00Z", "2024-03-11T13:00:00Z",
                                                      "2024-03-18T13:00:00Z", "2024-03-25T13:00:00Z"}));
    for (const Occurrence& o : list) {
        SCOPED_TRACE(FormatUtcDateTime(o.start));
        EXPECT_EQ(SecondsToCivil(UtcToLocal("America/New_York", o.start)).hour, 9);
        EXPECT_EQ(o.end - o.start, 3600);
        EXPECT_EQ(o.originalStart, o.start);
        EXPECT_EQ(o.event, &ny);
    }
}

TEST_F(ExpandTest, RulePatterns) {
    const struct {
        const char* name;
        const char* dtstart;  // all-day date
        const char* rrule;
        const char* from;
        const char* to;
        std::vector<std::string> dates;
    } kCases[] = {
        {"29 February only in leap years", "2024-02-29", "FREQ=YEARLY", "2024-01-01", "2033-01-01",
         {"2024-02-29", "2028-02-29", "2032-02-29"}},
        {"31st skips short months", "2024-01-31", "FREQ=MONTHLY", "2024-01-01", "2024-09-01",
         {"2024-01-31", "2024-03-31", "2024-05-31", "2024-07-31", "2024-08-31"}},
        {"last Friday", "2024-01-26", "FREQ=MONTHLY;BYDAY=-1FR", "2024-01-01", "2024-05-01",
         {"2024-01-26", "2024-02-23", "2024-03-29", "2024-04-26"}},
        {"20th Monday of the year", "1997-05-19", "FREQ=YEARLY;BYDAY=20MO", "1997-01-01", "2000-01-01",
         {"1997-05-19", "1998-05-18", "1999-05-17"}},
        {"Friday the 13th", "2024-09-13", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "2024-01-01", "2026-01-01",
         {"2024-09-13", "2024-12-13", "2025-06-13"}},
        {"last weekday of the month", "2024-01-31", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
         "2024-01-01", "2024-07-01",
         {"2024-01-31", "2024-02-29", "2024-03-29", "2024-04-30", "2024-05-31", "2024-06-28"}},
        {"second-to-last day, negative month day", "2024-01-30", "FREQ=MONTHLY;BYMONTHDAY=-2", "2024-01-01",
         "2024-04-01", {"2024-01-30", "2024-02-28", "2024-03-30"}},
        {"every other week Tuesday and Thursday, COUNT", "2024-01-02", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=5",
         "2024-01-01", "2025-01-01", {"2024-01-02", "2024-01-04", "2024-01-16", "2024-01-18", "2024-01-30"}},
        {"DTSTART not matching is not an instance", "2024-01-01", "FREQ=WEEKLY;BYDAY=FR;COUNT=2", "2024-01-01",
         "2025-01-01", {"2024-01-05", "2024-01-12"}},
        {"daily in BYMONTH only", "2024-01-30", "FREQ=DAILY;BYMONTH=2;COUNT=3", "2024-01-01", "2025-01-01",
         {"2024-02-01", "2024-02-02", "2024-02-03"}},
        {"yearly day 60 and last day", "2023-03-01", "FREQ=YEARLY;BYYEARDAY=60,-1", "2023-01-01", "2025-01-01",
         {"2023-03-01", "2023-12-31", "2024-02-29", "2024-12-31"}},
        {"yearly month days in every month", "2024-01-15", "FREQ=YEARLY;BYMONTHDAY=15;COUNT=3", "2024-01-01",
         "2025-01-01", {"2024-01-15", "2024-02-15", "2024-03-15"}},
        {"UNTIL equal to an instance keeps it", "2024-01-01", "FREQ=DAILY;UNTIL=20240103", "2024-01-01",
         "2024-02-01", {"2024-01-01", "2024-01-02", "2024-01-03"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Event e = AllDay(c.dtstart, c.rrule);
        EXPECT_EQ(Dates(ExpandEvent(e, {}, T(c.from), T(c.to))), c.dates);
    }
}

TEST_F(ExpandTest, CountCountsInstancesBeforeTheWindowAndExdatesDoNotGiveThemBack) {
    Event e = Timed("2024-01-01T09:00:00Z", 1800, "UTC", "FREQ=DAILY;COUNT=10");
    EXPECT_EQ(Dates(ExpandEvent(e, {}, T("2024-01-06"), T("2024-02-01"))),
              (std::vector<std::string>{"2024-01-06", "2024-01-07", "2024-01-08", "2024-01-09", "2024-01-10"}));
    e.exdates = {T("2024-01-03T09:00:00Z")};
    const std::vector<Occurrence> all = ExpandEvent(e, {}, T("2024-01-01"), T("2024-02-01"));
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(FormatDate(all.back().start), "2024-01-10");
}

TEST_F(ExpandTest, UntilInUtcAndInTheZone) {
    // 09:00 in Seoul is 00:00Z. A UTC UNTIL of 00:00Z on the 3rd keeps the
    // 3rd; a floating UNTIL is wall clock, so 08:59 on the 3rd drops it.
    const struct {
        const char* rrule;
        size_t count;
    } kCases[] = {
        {"FREQ=DAILY;UNTIL=20240103T000000Z", 3},
        {"FREQ=DAILY;UNTIL=20240102T235959Z", 2},
        {"FREQ=DAILY;UNTIL=20240103T090000", 3},
        {"FREQ=DAILY;UNTIL=20240103T085959", 2},
        {"FREQ=DAILY;UNTIL=20240103", 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rrule);
        const Event e = Timed("2024-01-01T00:00:00Z", 3600, "Asia/Seoul", c.rrule);
        EXPECT_EQ(ExpandEvent(e, {}, T("2023-12-01"), T("2024-02-01")).size(), c.count);
    }
}

TEST_F(ExpandTest, WindowEdges) {
    // A one-hour event at 09:00 UTC every day.
    const Event e = Timed("2024-01-01T09:00:00Z", 3600, "UTC", "FREQ=DAILY");
    // Overlap, not containment: the one running at `from` is listed, the one starting at `to` is not.
    EXPECT_EQ(Starts(ExpandEvent(e, {}, T("2024-01-02T09:30:00Z"), T("2024-01-03T09:00:00Z"))),
              (std::vector<std::string>{"2024-01-02T09:00:00Z"}));
    EXPECT_TRUE(ExpandEvent(e, {}, T("2024-01-02T10:00:00Z"), T("2024-01-03T09:00:00Z")).empty());
    // A zero-length instance counts when it starts at `from`.
    Event point = e;
    point.end = point.start;
    EXPECT_EQ(Starts(ExpandEvent(point, {}, T("2024-01-02T09:00:00Z"), T("2024-01-02T09:00:01Z"))),
              (std::vector<std::string>{"2024-01-02T09:00:00Z"}));
    // Far from UTC the wall time and the instant fall on different days: a
    // series at 23:00 in UTC-11 starts at 10:00 UTC the next day, and one at
    // 01:00 in UTC+14 at 11:00 UTC the day before; a week-long one in UTC-11
    // that began six days before the window still runs into it.
    const Event west = Timed("2024-01-01T10:00:00Z", 3600, "Pacific/Pago_Pago", "FREQ=WEEKLY;COUNT=3");
    EXPECT_EQ(Starts(ExpandEvent(west, {}, T("2024-01-08T09:30:00Z"), T("2024-01-08T12:00:00Z"))),
              (std::vector<std::string>{"2024-01-08T10:00:00Z"}));
    const Event east = Timed("2023-12-31T11:00:00Z", 3600, "Pacific/Kiritimati", "FREQ=WEEKLY;COUNT=3");
    EXPECT_EQ(Starts(ExpandEvent(east, {}, T("2024-01-07T11:30:00Z"), T("2024-01-07T12:00:00Z"))),
              (std::vector<std::string>{"2024-01-07T11:00:00Z"}));
    const Event longWest = Timed("2024-01-01T10:00:00Z", 7 * 86400, "Pacific/Pago_Pago", "FREQ=MONTHLY;COUNT=3");
    EXPECT_EQ(Starts(ExpandEvent(longWest, {}, T("2024-02-07T09:00:00Z"), T("2024-02-07T10:00:00Z"))),
              (std::vector<std::string>{"2024-02-01T10:00:00Z"}));
    // Empty and reversed windows list nothing.
    EXPECT_TRUE(ExpandEvent(e, {}, T("2024-01-05"), T("2024-01-05")).empty());
    EXPECT_TRUE(ExpandEvent(e, {}, T("2024-01-06"), T("2024-01-05")).empty());
}

TEST_F(ExpandTest, LongRunningSeriesAndTheCaps) {
    // 100 years of a daily series: skip-ahead reaches the window.
    Event old = Timed("1924-05-01T09:00:00Z", 3600, "UTC", "FREQ=DAILY");
    EXPECT_EQ(ExpandEvent(old, {}, T("2024-05-01"), T("2024-06-01")).size(), 31u);
    // 600 years is more than 200000 periods: nothing at all.
    old.start = T("1424-05-01T09:00:00Z");
    old.end = old.start + 3600;
    EXPECT_TRUE(ExpandEvent(old, {}, T("2024-05-01"), T("2024-06-01")).empty());
    // The same walk with COUNT, which cannot skip ahead, also stops at 200000 periods.
    old.rrule = "FREQ=DAILY;COUNT=300000";
    EXPECT_TRUE(ExpandEvent(old, {}, T("2024-05-01"), T("2024-06-01")).empty());
    // At most 5000 generated instances, plus the overrides that overlap.
    Event daily = Timed("2000-01-01T09:00:00Z", 3600, "UTC", "FREQ=DAILY");
    Event moved;
    moved.id = "o1";
    moved.originalStart = T("2035-01-01T09:00:00Z");  // beyond the 5000 generated
    moved.start = T("2030-01-01T09:00:00Z");
    moved.end = moved.start + 3600;
    const std::vector<Event> overrides = {moved};
    const std::vector<Occurrence> list = ExpandEvent(daily, overrides, T("2000-01-01"), T("2040-01-01"));
    ASSERT_EQ(list.size(), kMaxGeneratedOccurrences + 1);
    EXPECT_EQ(list.back().event, &overrides[0]);
}

TEST_F(ExpandTest, OverridesReplaceExcludeAndFollowTheirOwnFlags) {
    const Event master = Timed("2024-01-01T09:00:00Z", 3600, "UTC", "FREQ=DAILY;COUNT=5");
    std::vector<Event> overrides(5);
    // Moved to another day, with an earlier duplicate for the same instance.
    overrides[0].id = "stale";
    overrides[0].originalStart = T("2024-01-02T09:00:00Z");
    overrides[0].start = T("2024-01-02T12:00:00Z");
    overrides[0].end = overrides[0].start + 60;
    overrides[1].id = "moved";
    overrides[1].originalStart = T("2024-01-02T09:00:00Z");
    overrides[1].start = T("2024-01-07T12:00:00Z");
    overrides[1].end = overrides[1].start + 60;
    // Cancelled: the instance is gone and nothing replaces it.
    overrides[2].id = "cancelled";
    overrides[2].originalStart = T("2024-01-03T09:00:00Z");
    overrides[2].start = overrides[2].originalStart;
    overrides[2].end = overrides[2].start + 3600;
    overrides[2].cancelled = true;
    // Deleted: the same.
    overrides[3] = overrides[2];
    overrides[3].id = "deleted";
    overrides[3].originalStart = T("2024-01-04T09:00:00Z");
    overrides[3].cancelled = false;
    overrides[3].deleted = true;
    // No originalStart: neither excludes nor is listed.
    overrides[4].id = "orphan";
    overrides[4].start = T("2024-01-05T12:00:00Z");
    overrides[4].end = overrides[4].start + 60;

    const std::vector<Occurrence> list = ExpandEvent(master, overrides, T("2024-01-01"), T("2024-02-01"));
    ASSERT_EQ(Starts(list), (std::vector<std::string>{"2024-01-01T09:00:00Z", "2024-01-05T09:00:00Z",
                                                      "2024-01-07T12:00:00Z"}));
    EXPECT_EQ(list[2].event, &overrides[1]);
    EXPECT_EQ(list[2].originalStart, T("2024-01-02T09:00:00Z"));
    EXPECT_EQ(list[2].end, list[2].start + 60);

    // An override moved into the window shows even when its instance lies outside it.
    const std::vector<Occurrence> later = ExpandEvent(master, overrides, T("2024-01-07"), T("2024-01-08"));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].event, &overrides[1]);
}

TEST_F(ExpandTest, CancelledEvents) {
    Event single = Timed("2024-01-01T09:00:00Z", 3600, "UTC", "");
    single.cancelled = true;
    EXPECT_TRUE(ExpandEvent(single, {}, T("2024-01-01"), T("2024-01-02")).empty());
    single.cancelled = false;
    const std::vector<Occurrence> one = ExpandEvent(single, {}, T("2024-01-01"), T("2024-01-02"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].originalStart, 0);

    // A cancelled series generates nothing; a live override of it still shows.
    Event master = Timed("2024-01-01T09:00:00Z", 3600, "UTC", "FREQ=DAILY");
    master.cancelled = true;
    std::vector<Event> overrides(1);
    overrides[0].originalStart = T("2024-01-02T09:00:00Z");
    overrides[0].start = T("2024-01-02T10:00:00Z");
    overrides[0].end = overrides[0].start + 3600;
    EXPECT_EQ(Starts(ExpandEvent(master, overrides, T("2024-01-01"), T("2024-01-05"))),
              (std::vector<std::string>{"2024-01-02T10:00:00Z"}));

    // A rule that cannot be read leaves a single occurrence, cancelled or not.
    master.rrule = "FREQ=FORTNIGHTLY";
    EXPECT_EQ(Starts(ExpandEvent(master, {}, T("2024-01-01"), T("2024-01-05"))),
              (std::vector<std::string>{"2024-01-01T09:00:00Z"}));
}

TEST_F(ExpandTest, AllDayDatesAreFloating) {
    // With the system zone at UTC+9, a window of 1-3 March Seoul time starts
    // at 15:00Z on 29 February; the all-day dates still read as 1-2 March.
    setenv("TZ", "Asia/Seoul", 1);
    const Event e = AllDay("2024-02-25", "FREQ=DAILY");
    EXPECT_EQ(Dates(ExpandEvent(e, {}, T("2024-02-29T15:00:00Z"), T("2024-03-02T15:00:00Z"))),
              (std::vector<std::string>{"2024-03-01", "2024-03-02"}));
}

TEST_F(ExpandTest, LunarYearlyWithEachSkip) {
    // Korean lunar 3/30: 2023 and 2025 have it, 2024's third month has 29 days.
    const struct {
        const char* skip;
        std::vector<std::string> dates;
    } kCases[] = {
        {"", {"2023-05-19", "2025-04-27"}},
        {";SKIP=OMIT", {"2023-05-19", "2025-04-27"}},
        {";SKIP=BACKWARD", {"2023-05-19", "2024-05-07", "2025-04-27"}},
        {";SKIP=FORWARD", {"2023-05-19", "2024-05-08", "2025-04-27"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.skip);
        const Event e = AllDay("2023-05-19", std::string("RSCALE=DANGI;FREQ=YEARLY") + c.skip);
        EXPECT_EQ(Dates(ExpandEvent(e, {}, T("2023-01-01"), T("2026-01-01"))), c.dates);
    }
}

TEST_F(ExpandTest, LunarLeapMonthStart) {
    // Leap 2/10 of 2023 (2023-03-31); 2024-2026 have no leap second month.
    const struct {
        const char* rrule;
        std::vector<std::string> dates;
    } kCases[] = {
        {"RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD", {"2023-03-31", "2024-03-19", "2025-03-09", "2026-03-28"}},
        {"RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD;COUNT=2", {"2023-03-31", "2024-04-18"}},
        {"RSCALE=DANGI;FREQ=YEARLY", {"2023-03-31"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rrule);
        const Event e = AllDay("2023-03-31", c.rrule);
        EXPECT_EQ(Dates(ExpandEvent(e, {}, T("2023-01-01"), T("2027-01-01"))), c.dates);
    }
}

// BYMONTH and BYMONTHDAY of a lunar rule name lunar months and days: each
// instance is the date the table gives, or where SKIP moves a date the year
// lacks.
TEST_F(ExpandTest, LunarMonthAndDayListsFollowTheTable) {
    const Event feasts = AllDay("2024-01-01", "RSCALE=DANGI;FREQ=YEARLY;BYMONTH=1,8;BYMONTHDAY=15");
    const std::vector<Occurrence> list = ExpandEvent(feasts, {}, T("2024-01-01"), T("2034-01-01"));
    ASSERT_EQ(list.size(), 20u);
    for (const Occurrence& o : list) {
        const LunarDate l = SolarToLunar(kLunarKorean, FloorDays(o.start));
        EXPECT_TRUE((l.month == 1 || l.month == 8) && l.day == 15 && !l.leap) << FormatDate(o.start);
    }

    // Day 30 of the twelfth month from a start on its 29th: the 30th, else the 29th.
    const Event last = AllDay("2024-02-08", "RSCALE=DANGI;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;SKIP=BACKWARD");
    int32_t years = 0;
    for (const Occurrence& o : ExpandEvent(last, {}, T("2024-01-01"), T("2040-01-01"))) {
        const LunarDate l = SolarToLunar(kLunarKorean, FloorDays(o.start));
        EXPECT_EQ(l.month, 12) << FormatDate(o.start);
        const bool has30 = LunarToSolar(l.year, 12, 30, false, kLunarKorean) != -1;
        EXPECT_EQ(l.day, has30 ? 30 : 29) << FormatDate(o.start);
        ++years;
    }
    EXPECT_EQ(years, 16);  // lunar 2023 to 2038
}

TEST_F(ExpandTest, LunarMonthlyStepsThroughLeapMonths) {
    // From regular 2/10 of 2023: leap 2/10 comes next, then 3/10.
    const Event e = AllDay("2023-03-01", "RSCALE=DANGI;FREQ=MONTHLY;COUNT=3");
    const std::vector<Occurrence> list = ExpandEvent(e, {}, T("2023-01-01"), T("2024-01-01"));
    EXPECT_EQ(Dates(list), (std::vector<std::string>{"2023-03-01", "2023-03-31", "2023-04-29"}));
    // Lunar series end at lunar year 2200 even for an endless rule.
    const Event endless = AllDay("2023-03-01", "RSCALE=DANGI;FREQ=YEARLY");
    EXPECT_TRUE(ExpandEvent(endless, {}, T("2201-06-01"), T("2203-01-01")).empty());
}

TEST_F(ExpandTest, HostileRulesStayBounded) {
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    // Each rule starts on Monday 2024-01-01 00:00 UTC. `count` is what a
    // century-long window lists; the widest window must stay bounded too.
    const struct {
        const char* rrule;
        size_t count;
    } kCases[] = {
        {"FREQ=DAILY;INTERVAL=2147483647", 1},
        {"FREQ=WEEKLY;INTERVAL=2147483647;BYDAY=MO,TU", 2},
        {"FREQ=MONTHLY;INTERVAL=2147483647;BYMONTHDAY=1,-1", 2},
        {"FREQ=YEARLY;INTERVAL=2147483647;BYYEARDAY=1,-1", 2},
        {"RSCALE=DANGI;FREQ=MONTHLY;INTERVAL=2147483647", 1},
        {"RSCALE=CHINESE;FREQ=YEARLY;INTERVAL=2147483647", 1},
        {"FREQ=DAILY;COUNT=2147483647", kMaxGeneratedOccurrences},
        {"FREQ=YEARLY;UNTIL=99991231T235959Z", 101},
        {"FREQ=MONTHLY;BYSETPOS=366,-366;BYMONTHDAY=1", 0},
        {"FREQ=SECONDLY;INTERVAL=2147483647", 2},  // 2024 and 68 years later
        {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", 0},
        {"FREQ=HOURLY;COUNT=2147483647;BYSECOND=0,1,2", kMaxGeneratedOccurrences},
        // 18 years of the century have a week 53 (whose -53 is week 1): 2 days x 8 times.
        {"FREQ=YEARLY;BYWEEKNO=53,-53;BYHOUR=0,23;BYMINUTE=0,59;BYSECOND=0,59", 288},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rrule);
        Event e = Timed("2024-01-01T00:00:00Z", 3600, "UTC", c.rrule);
        EXPECT_EQ(ExpandEvent(e, {}, T("2023-01-01"), T("2125-01-01")).size(), c.count);
        e.end = kMax;  // a duration no window arithmetic may overflow on
        e.tz = "America/New_York";
        const std::vector<Occurrence> list = ExpandEvent(e, {}, kMin, kMax);
        EXPECT_LE(list.size(), kMaxGeneratedOccurrences);
        for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].start, list[i].start);
    }
    // A DTSTART far outside any calendar generates nothing instead of wrapping.
    GenerationInput input;
    input.localStart = kMax - 10;
    input.windowStart = kMin;
    input.windowEnd = kMax;
    EXPECT_TRUE(GenerateOccurrences(input, *RecurrenceRule::Parse("FREQ=DAILY")).empty());
    Event far = Timed("2024-01-01T00:00:00Z", 3600, "UTC", "FREQ=DAILY");
    far.start = kMin + 5;
    EXPECT_TRUE(ExpandEvent(far, {}, kMin, kMax).empty());
}

// Skip-ahead (the walk starts about one period before the window: rules
// without COUNT, and COUNT rules whose periods all hold the same number of
// instances) must give exactly what the walk from DTSTART gives: each rule is
// expanded for every month of 40 years from two years before DTSTART and
// compared with the same range cut out of one long expansion that starts at
// DTSTART and so skips nothing.
TEST(GenerateOccurrences, SkipAheadGivesWhatTheWalkFromTheStartGives) {
    const struct {
        const char* dtstart;  // floating wall clock
        const char* rrule;
        int years = 40;       // beyond the table each lunar conversion is a search
    } kCases[] = {
        {"20000131T093000", "FREQ=DAILY"},
        {"20000131T093000", "FREQ=DAILY;INTERVAL=3;BYMONTH=2,3;BYDAY=MO,FR"},
        {"20000131T093000", "FREQ=DAILY;INTERVAL=11;UNTIL=20200101T093000"},
        {"20000102T000000", "FREQ=WEEKLY;BYDAY=MO,WE,FR"},
        {"20000105T093000", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=SU"},
        {"20000105T093000", "FREQ=WEEKLY;INTERVAL=5;BYMONTH=1,7"},
        {"20000131T093000", "FREQ=MONTHLY"},
        {"20000131T093000", "FREQ=MONTHLY;INTERVAL=5"},
        {"20001130T093000", "FREQ=MONTHLY;INTERVAL=13;BYMONTHDAY=1,15,-1"},
        {"20000128T093000", "FREQ=MONTHLY;BYDAY=-1FR"},
        {"20000131T093000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1,1"},
        {"20000111T093000", "FREQ=MONTHLY;INTERVAL=7;BYDAY=2TU;BYMONTH=1,3,5,8"},
        {"20001013T093000", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13"},
        {"20000131T093000", "FREQ=MONTHLY;BYMONTHDAY=31;UNTIL=20250615"},
        {"20000131T093000", "FREQ=MONTHLY;BYDAY=1MO;COUNT=100"},
        {"20000229T093000", "FREQ=YEARLY"},
        {"20000326T093000", "FREQ=YEARLY;INTERVAL=3;BYMONTH=3,10;BYDAY=-1SU"},
        {"20000101T093000", "FREQ=YEARLY;BYYEARDAY=1,100,-1"},
        {"20000515T093000", "FREQ=YEARLY;BYDAY=20MO,-1TH"},
        {"20000101T093000", "FREQ=YEARLY;BYMONTHDAY=1,-1;BYSETPOS=2,-2"},
        {"20000101T093000", "FREQ=YEARLY;INTERVAL=2;BYMONTHDAY=29;UNTIL=20301231T235959"},
        {"20000229T093000", "FREQ=YEARLY;COUNT=12"},
        // COUNT with periods that all hold the same number of instances,
        // ending inside the 40 years, and some whose periods differ.
        {"20000131T093000", "FREQ=DAILY;COUNT=5000"},
        {"20000131T093000", "FREQ=DAILY;INTERVAL=4;COUNT=2000;UNTIL=20180101"},
        {"20000105T093000", "FREQ=WEEKLY;BYDAY=MO,WE,FR,MO;COUNT=900"},
        {"20000105T093000", "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU,SA,TU;WKST=SU;COUNT=400"},
        {"20000105T093000", "FREQ=WEEKLY;COUNT=1000"},
        {"20000105T093000", "FREQ=WEEKLY;BYMONTH=1,2;COUNT=100"},
        {"20000228T093000", "FREQ=MONTHLY;COUNT=200"},
        {"20000131T093000", "FREQ=MONTHLY;INTERVAL=2;COUNT=100"},
        {"20000301T093000", "FREQ=YEARLY;COUNT=30"},
        {"20000301T093000", "FREQ=YEARLY;INTERVAL=3;COUNT=8;UNTIL=20150101"},
        // Lunar: 3/30 of 1997 (1997-05-06; many later third months are
        // short), 12/30 of 1996 (1997-02-07; later instances fall in the next
        // solar year), leap 4/10 of 2001 (2001-06-01) and leap 11/1 of 2033
        // (2033-12-22, reaching beyond the table), with each SKIP.
        {"19970506T000000", "RSCALE=DANGI;FREQ=YEARLY"},
        {"19970506T000000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD"},
        {"19970506T000000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD;INTERVAL=3"},
        {"20010601T080000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD"},
        {"20010601T080000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD;UNTIL=20300101"},
        {"20010601T080000", "RSCALE=DANGI;FREQ=YEARLY"},
        {"20010601T080000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD;COUNT=20"},
        {"19970207T090000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD"},
        {"19970207T090000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD;INTERVAL=2"},
        {"20331222T090000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD", 22},
        {"20331222T090000", "RSCALE=DANGI;FREQ=YEARLY;SKIP=BACKWARD", 22},
        {"19970506T000000", "RSCALE=DANGI;FREQ=MONTHLY;SKIP=BACKWARD"},
        {"19970207T090000", "RSCALE=DANGI;FREQ=MONTHLY;SKIP=FORWARD"},
        {"19970506T000000", "RSCALE=DANGI;FREQ=MONTHLY;SKIP=FORWARD;INTERVAL=5"},
        {"20010601T080000", "RSCALE=DANGI;FREQ=MONTHLY;INTERVAL=2"},
        {"20030201T120000", "RSCALE=CHINESE;FREQ=YEARLY;SKIP=FORWARD"},
        {"20240208T000000", "RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;SKIP=FORWARD", 20},
        {"19970506T000000", "RSCALE=DANGI;FREQ=YEARLY;BYMONTH=1,8;BYMONTHDAY=15,-1"},
        {"19970506T000000", "RSCALE=DANGI;FREQ=MONTHLY;BYMONTH=3,4L;BYMONTHDAY=1,30;SKIP=BACKWARD"},
        // Week numbers, times of day, SKIP in the Gregorian calendar.
        {"20000101T093000", "FREQ=YEARLY;BYWEEKNO=1,-1,53;BYDAY=MO,SU"},
        {"20000101T093000", "FREQ=YEARLY;INTERVAL=2;BYWEEKNO=20;BYMONTH=5;COUNT=15"},
        {"20000101T093000", "FREQ=DAILY;BYHOUR=8,20;BYMINUTE=15"},
        {"20000101T093000", "FREQ=DAILY;BYHOUR=8,20;BYMINUTE=15,45;COUNT=9000"},
        {"20000103T093000", "FREQ=WEEKLY;BYDAY=MO,TH;BYHOUR=7,19;COUNT=3000"},
        {"20000131T093000", "RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=FORWARD;COUNT=300"},
        {"20000131T093000", "RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=1,31;SKIP=FORWARD"},
        {"20000229T093000", "RSCALE=GREGORIAN;FREQ=YEARLY;SKIP=BACKWARD;COUNT=30"},
        // Steps shorter than a day (here in UTC; walks from DTSTART stay
        // under the period limit).
        {"20000131T093000", "FREQ=HOURLY;INTERVAL=3"},
        {"20000131T093000", "FREQ=HOURLY;COUNT=150000"},
        {"20000131T093000", "FREQ=HOURLY;INTERVAL=5;BYMONTH=2,3;BYDAY=MO,FR;BYMINUTE=0,30"},
        {"20000131T093000", "FREQ=MINUTELY;INTERVAL=127;BYHOUR=9,17"},
        {"20000131T093000", "FREQ=MINUTELY;INTERVAL=1000;BYSECOND=0,15;COUNT=5000"},
        {"20000131T093000", "FREQ=SECONDLY;INTERVAL=7;BYMONTHDAY=1;BYHOUR=12;BYMINUTE=0", 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.dtstart) + " " + c.rrule);
        const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(c.rrule);
        ASSERT_TRUE(rule);
        GenerationInput input;
        input.localStart = T(c.dtstart);
        if (rule->hasUntil) {
            input.hasUntil = true;
            input.until = rule->until;
        }
        int32_t year = 0, month = 0, day = 0;
        CivilFromDays(FloorDays(input.localStart), year, month, day);
        const int firstYear = year - 2, lastYear = firstYear + c.years;

        GenerationInput whole = input;
        whole.windowStart = input.localStart;
        whole.windowEnd = DaysFromCivil(lastYear + 2, 1, 1) * 86400;
        whole.cap = 1'000'000;
        const std::vector<int64_t> all = GenerateOccurrences(whole, *rule);
        ASSERT_FALSE(all.empty());

        // Window starts on the month's midnight, a widened one, one on an
        // instance's time of day and one a second after it.
        const int64_t kStartShifts[] = {0, -86400 - 3600, 9 * 3600 + 1800, 9 * 3600 + 1801};
        int shift = 0;
        for (int y = firstYear; y <= lastYear; ++y) {
            for (int m = 1; m <= 12; ++m) {
                input.windowStart = DaysFromCivil(y, m, 1) * 86400 + kStartShifts[shift++ % 4];
                input.windowEnd = DaysFromCivil(y, m + 1, 1) * 86400 + 86400;
                const auto from = std::lower_bound(all.begin(), all.end(), input.windowStart);
                const auto to = std::lower_bound(all.begin(), all.end(), input.windowEnd);
                ASSERT_EQ(GenerateOccurrences(input, *rule), std::vector<int64_t>(from, to))
                    << FormatUtcDateTime(input.windowStart);
            }
        }
    }
}

// Steps shorter than a day reach a window far from DTSTART at once, list at
// most the cap, and jump over what their BY parts rule out.
TEST_F(ExpandTest, ShortStepsStayFastAndBounded) {
    const Event secondly = Timed("2020-01-01T00:00:00Z", 0, "Europe/Berlin", "FREQ=SECONDLY");
    const std::vector<Occurrence> year = ExpandEvent(secondly, {}, T("2024-01-01"), T("2025-01-01"));
    ASSERT_EQ(year.size(), kMaxGeneratedOccurrences);
    EXPECT_EQ(year.front().start, T("2024-01-01"));
    EXPECT_EQ(year.back().start, T("2024-01-01") + 4999);

    const struct {
        const char* rrule;
        const char* tz;
        const char* to;  // the window begins with the series
        std::vector<std::string> starts;
    } kCases[] = {
        // One second a day in December only, from a January start.
        {"FREQ=SECONDLY;BYMONTH=12;BYMONTHDAY=1,31;BYHOUR=9;BYMINUTE=0;BYSECOND=0", "Asia/Seoul", "2025-01-01",
         {"2024-12-01T00:00:00Z", "2024-12-31T00:00:00Z"}},
        {"FREQ=MINUTELY;INTERVAL=30;BYDAY=SA;BYHOUR=23", "UTC", "2024-01-15",
         {"2024-01-06T23:00:00Z", "2024-01-06T23:30:00Z", "2024-01-13T23:00:00Z", "2024-01-13T23:30:00Z"}},
        // Elapsed hours read in the wall clock: on 31 March 02:00 does not
        // exist in Berlin, and the hour after 01:00 CET is 03:00 CEST.
        {"FREQ=HOURLY;BYHOUR=1,2,4;BYMONTH=3;BYMONTHDAY=31", "Europe/Berlin", "2025-01-01",
         {"2024-03-31T00:00:00Z", "2024-03-31T02:00:00Z"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rrule);
        const Event e = Timed("2024-01-01T00:00:00Z", 0, c.tz, c.rrule);
        EXPECT_EQ(Starts(ExpandEvent(e, {}, T("2024-01-01"), T(c.to))), c.starts);
    }

    // Floating dates have no hours: such a rule leaves a single occurrence.
    const Event allDay = AllDay("2024-01-01", "FREQ=HOURLY");
    EXPECT_EQ(Dates(ExpandEvent(allDay, {}, T("2024-01-01"), T("2024-02-01"))),
              std::vector<std::string>{"2024-01-01"});
}

TEST(CountInstancesBefore, CountsAsCountDoes) {
    test::ScopedEnv tz("TZ", "UTC");
    const struct {
        const char* rrule;
        bool allDay;
        const char* cut;
        int64_t before;
    } kCases[] = {
        {"FREQ=DAILY;COUNT=10", false, "2024-01-04T09:00:00Z", 3},
        {"FREQ=WEEKLY;BYDAY=TU,TH", false, "2024-01-16T09:00:00Z", 4},  // DTSTART (a Monday) is no instance
        {"FREQ=HOURLY;INTERVAL=6", false, "2024-01-02T09:00:00Z", 4},
        {"FREQ=MONTHLY;BYMONTHDAY=31;COUNT=5", true, "2024-06-01", 3},
        {"FREQ=DAILY", false, "2024-01-01T09:00:00Z", 0},
        {"FREQ=FORTNIGHTLY", false, "2024-06-01T09:00:00Z", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rrule);
        Event e = c.allDay ? AllDay("2024-01-01", c.rrule) : Timed("2024-01-01T09:00:00Z", 3600, "Asia/Seoul", c.rrule);
        e.exdates = {e.start + 86400};  // EXDATEs still count
        EXPECT_EQ(CountInstancesBefore(e, T(c.cut)), c.before);
    }
}

TEST(TruncateRuleBefore, EndsTheSeriesBeforeTheInstance) {
    Event timed;
    timed.rrule = "FREQ=DAILY;COUNT=30";
    timed.start = ParseDateTime("20240501T090000Z").value();
    EXPECT_EQ(TruncateRuleBefore(timed, ParseDateTime("20240510T090000Z").value()),
              "FREQ=DAILY;UNTIL=20240510T085959Z");

    Event allDay;
    allDay.allDay = true;
    allDay.rrule = "FREQ=WEEKLY;BYDAY=FR;UNTIL=20250101";
    EXPECT_EQ(TruncateRuleBefore(allDay, ParseDateTime("20240510").value()),
              "FREQ=WEEKLY;UNTIL=20240509;BYDAY=FR");

    Event lunar = allDay;
    lunar.rrule = "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD;COUNT=5";
    EXPECT_EQ(TruncateRuleBefore(lunar, ParseDateTime("20300101").value()),
              "RSCALE=DANGI;FREQ=YEARLY;SKIP=FORWARD;UNTIL=20291231");
    // A Gregorian SKIP and the parts of a day survive the cut.
    Event gregorian = allDay;
    gregorian.allDay = false;
    gregorian.rrule = "FREQ=MONTHLY;SKIP=BACKWARD;BYHOUR=9,18;COUNT=12";
    EXPECT_EQ(TruncateRuleBefore(gregorian, ParseDateTime("20240510T090000Z").value()),
              "RSCALE=GREGORIAN;FREQ=MONTHLY;SKIP=BACKWARD;UNTIL=20240510T085959Z;BYHOUR=9,18");

    // The cut series really ends before the instance and keeps what came before.
    timed.end = timed.start + 3600;
    timed.tz = "UTC";
    timed.rrule = TruncateRuleBefore(timed, ParseDateTime("20240510T090000Z").value());
    EXPECT_EQ(ExpandEvent(timed, {}, timed.start, timed.start + 86400 * 40).size(), 9u);

    Event unreadable;
    unreadable.rrule = "FREQ=FORTNIGHTLY;COUNT=3";
    EXPECT_EQ(TruncateRuleBefore(unreadable, 0), "FREQ=FORTNIGHTLY;COUNT=3");
}

TEST(ExpandInner, WeekdaysInRangeAndSetPos) {
    const int64_t jan1 = DaysFromCivil(2024, 1, 1);  // a Monday
    const struct {
        int32_t ordinal, weekday;
        std::vector<int64_t> offsets;  // days after 1 January
    } kCases[] = {
        {0, 1, {0, 7, 14, 21, 28}}, {1, 1, {0}},  {-1, 1, {28}}, {5, 1, {28}},
        {6, 1, {}},                 {-6, 1, {}},  {2, 0, {13}},  {-1, 3, {30}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.ordinal) + kWeekdayCodes[c.weekday]);
        std::vector<int64_t> out;
        WeekdaysInRange(c.ordinal, c.weekday, jan1, jan1 + 30, out);
        std::vector<int64_t> expected;
        for (int64_t o : c.offsets) expected.push_back(jan1 + o);
        EXPECT_EQ(out, expected);
    }

    std::vector<int64_t> days = {5, 3, 3, 9, 1};
    ApplySetPos({-1, 1, 1, 9, -9}, days);
    EXPECT_EQ(days, (std::vector<int64_t>{1, 9}));
}

}  // namespace
}  // namespace qv
