// Second opinion on RRULE reading: well-formed rules read the same here and
// in libical, and what we write reads back in libical to the same fields.

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <cstdlib>

#include "calendar/recurrence_rule.h"
#include "foundation/civil_time.h"

namespace qv {
namespace {

// Each rule text is read by RecurrenceRule::Parse and by libical, and the two results are compared
// field by field; the text written by ToString then goes through the same comparison. libical
// keeps its lists in fixed arrays closed by a marker value, so Shorts copies the used part into a
// vector, stopping at the marker or at the array's size when the array is full.
std::vector<int32_t> Shorts(const short* values, int size) {
    std::vector<int32_t> out;
    for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(values[i]);
    return out;
}

void ExpectSameAsLibical(const RecurrenceRule& ours, const std::string& text) {
    // The returned struct owns its rscale string, which is released at the end.
    icalrecurrencetype theirs = icalrecurrencetype_from_string(text.c_str());
    ASSERT_NE(theirs.freq, ICAL_NO_RECURRENCE) << text;
    // Frequencies are matched by name because the two enums number them differently. Anything
    // outside these four becomes -1 and fails the comparison.
    const int freq = theirs.freq == ICAL_DAILY_RECURRENCE     ? kFreqDaily
                     : theirs.freq == ICAL_WEEKLY_RECURRENCE  ? kFreqWeekly
                     : theirs.freq == ICAL_MONTHLY_RECURRENCE ? kFreqMonthly
                     : theirs.freq == ICAL_YEARLY_RECURRENCE  ? kFreqYearly
                                                              : -1;
    EXPECT_EQ(ours.freq, freq);
    EXPECT_EQ(ours.interval, theirs.interval);
    EXPECT_EQ(ours.count, theirs.count);
    // libical counts weekdays from Sunday as 1, while here Sunday is 0, so Monday is 2 - 1 = 1.
    EXPECT_EQ(ours.wkst, static_cast<int>(theirs.week_start) - 1);
    EXPECT_EQ(ours.hasUntil, !icaltime_is_null_time(theirs.until));
    // One side holds seconds and the other separate fields, so ours is split for the comparison.
    // For a plain date the clock is left out, since ours stands at the last second of that day.
    if (ours.hasUntil) {
        const CivilTime c = SecondsToCivil(ours.until);
        EXPECT_EQ(c.year, theirs.until.year);
        EXPECT_EQ(c.month, theirs.until.month);
        EXPECT_EQ(c.day, theirs.until.day);
        EXPECT_EQ(ours.untilDate, theirs.until.is_date != 0);
        if (!ours.untilDate) {
            EXPECT_EQ(c.hour, theirs.until.hour);
            EXPECT_EQ(c.minute, theirs.until.minute);
            EXPECT_EQ(c.second, theirs.until.second);
            EXPECT_EQ(ours.untilUtc, icaltime_is_utc(theirs.until) != 0);
        }
    }
    std::vector<WeekdayNum> days;
    // libical packs ordinal and weekday into one short: 2TU is 2 * 8 + 3 = 19, which unpacks to
    // position 2 and day 3, here {2, 2}.
    for (int32_t v : Shorts(theirs.by_day, ICAL_BY_DAY_SIZE)) {
        days.push_back({icalrecurrencetype_day_position(static_cast<short>(v)),
                        static_cast<int32_t>(icalrecurrencetype_day_day_of_week(static_cast<short>(v))) - 1});
    }
    EXPECT_EQ(ours.byDay, days);
    EXPECT_EQ(ours.byMonthDay, Shorts(theirs.by_month_day, ICAL_BY_MONTHDAY_SIZE));
    EXPECT_EQ(ours.byMonth, Shorts(theirs.by_month, ICAL_BY_MONTH_SIZE));
    EXPECT_EQ(ours.byYearDay, Shorts(theirs.by_year_day, ICAL_BY_YEARDAY_SIZE));
    EXPECT_EQ(ours.byWeekNo, Shorts(theirs.by_week_no, ICAL_BY_WEEKNO_SIZE));
    EXPECT_EQ(ours.bySetPos, Shorts(theirs.by_set_pos, ICAL_BY_SETPOS_SIZE));
    // The string may be null, which free accepts.
    std::free(theirs.rscale);
}

TEST(RecurrenceRuleLibical, WellFormedRulesReadAlike) {
    // The table stays with daily to yearly rules, the only frequencies the comparison can map.
    const char* kRules[] = {
        "FREQ=DAILY",
        "FREQ=DAILY;INTERVAL=3;COUNT=10",
        "FREQ=WEEKLY;BYDAY=MO,WE,FR;WKST=SU",
        "FREQ=WEEKLY;UNTIL=20240331T235959Z;BYDAY=TU",
        "FREQ=WEEKLY;UNTIL=20240331;INTERVAL=2",
        "FREQ=MONTHLY;BYDAY=2TU",
        "FREQ=MONTHLY;BYDAY=-1FR",
        "FREQ=MONTHLY;BYMONTHDAY=-1,15",
        "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
        "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
        "FREQ=YEARLY;BYMONTH=2,8;BYMONTHDAY=29",
        "FREQ=YEARLY;BYYEARDAY=1,100,-1",
        "FREQ=YEARLY;BYWEEKNO=20,-1;BYDAY=MO",
        "FREQ=YEARLY;BYDAY=20MO",
        "FREQ=MONTHLY;COUNT=6;BYDAY=1SA,-2SU;WKST=TH",
    };
    for (const char* text : kRules) {
        SCOPED_TRACE(text);
        const std::optional<RecurrenceRule> ours = RecurrenceRule::Parse(text);
        // Without this check an unreadable rule would be dereferenced in the next line.
        ASSERT_TRUE(ours);
        ExpectSameAsLibical(*ours, text);
        // What we write is a rule libical reads to the same fields.
        ExpectSameAsLibical(*ours, ours->ToString());
    }
}

}  // namespace
}  // namespace qv
