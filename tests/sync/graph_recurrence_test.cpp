// tests/sync/graph_recurrence_test.cpp - RRULE to Graph's patterned
// recurrence and back: weekly, relative monthly with the last index,
// absolute monthly, yearly, ranges, and rules or patterns without a
// counterpart. The system zone is set through TZ.

#include "sync/graph_recurrence.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::Utc;

// Tests the translation between RRULE strings and Graph's recurrence object. ToGraphRecurrence
// takes a whole event, since start, zone and the all-day flag fill in what the rule leaves open,
// and gives a pattern and a range, or null when Graph has no such form. FromGraphRecurrence needs
// nothing but the object and gives a rule string, empty when there is no usable pattern. Tables
// cover each direction, and a further test feeds the output of one into the other. Series builds
// the events, one hour long, in Seoul time unless told otherwise.
Event Series(const char* rrule, int64_t start, const char* tz = "Asia/Seoul", bool allDay = false) {
    Event e;
    e.rrule = rrule;
    e.start = start;
    e.end = start + 3600;
    e.tz = tz;
    e.allDay = allDay;
    return e;
}

TEST(GraphRecurrence, Names) {
    // Looks up each of the seven names and expects its own position, which ties the lookup to the
    // order of the table.
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(GraphDayIndex(kGraphDayNames[i]), i);
    // Names are matched in full and by exact case; anything else falls back to index 1 and raises
    // no error.
    for (const char* other : {"Sunday", "", "sun", "funday"}) EXPECT_EQ(GraphDayIndex(other), 1) << other;
    // Graph has five index words, so ordinals are folded into them: negatives become "last", 0 and
    // 1 "first", and 4 or more "fourth". The folding loses detail, as -3 and -1 end up the same.
    const struct { int32_t ordinal; const char* name; } kIndex[] = {
        {-1, "last"}, {-3, "last"}, {0, "first"}, {1, "first"}, {2, "second"},
        {3, "third"}, {4, "fourth"}, {5, "fourth"}, {53, "fourth"}};
    for (const auto& c : kIndex) EXPECT_EQ(GraphWeekIndexName(c.ordinal), c.name) << c.ordinal;
    // Reading back, "last" is -1, and a missing, unknown or differently cased index counts as 1.
    const struct { json pattern; int32_t ordinal; } kRead[] = {
        {json::object(), 1}, {{{"index", "last"}}, -1}, {{{"index", "third"}}, 3},
        {{{"index", "fourth"}}, 4}, {{{"index", "Last"}}, 1}, {{{"index", "fifth"}}, 1}};
    for (const auto& c : kRead) EXPECT_EQ(FromGraphWeekIndex(c.pattern), c.ordinal) << c.pattern;
}

// 2024-03-13 is a Wednesday in Seoul; at 23:30 UTC on the 12th it is still
// Tuesday in UTC.
const int64_t kWednesdaySeoul = Utc(2024, 3, 12, 23, 30);

TEST(GraphRecurrence, Outgoing) {
    // The system zone differs from the series' zone, so the table can show which one is used:
    // timed series name their own zone, and the all-day series names this one.
    ScopedEnv tz("TZ", "Europe/Berlin");
    // Dates are taken in the series' zone. 23:30 UTC on 12 March is 08:30 on the 13th in Seoul, so
    // the start date is the 13th and a missing weekday becomes Wednesday. An UNTIL of 20:00 UTC on
    // 31 March is 05:00 on 1 April there, but the all-day series keeps 31 March.
    const struct {
        const char* name;
        Event event;
        // A monthly or yearly pattern has one index for all its days. With 2MO,FR,3TU,WE the
        // ordinals 2 and 3 compete and the later one gives "third", and BYSETPOS=-1 gives "last".
        // BYMONTHDAY and BYMONTH lists keep their first entry.
        json pattern;
        // The type follows from the rule: COUNT makes it "numbered" even beside an UNTIL, UNTIL
        // alone makes it "endDate", and neither makes it "noEnd". Start date and zone name are
        // present in each case.
        json range;
    } kCases[] = {
        {"weekly without BYDAY takes the weekday in its own zone", Series("FREQ=WEEKLY", kWednesdaySeoul),
         {{"type", "weekly"}, {"interval", 1}, {"daysOfWeek", {"wednesday"}}, {"firstDayOfWeek", "monday"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"weekly days in list order, ordinals dropped, WKST",
         Series("FREQ=WEEKLY;INTERVAL=2;BYDAY=FR,1MO;WKST=SU;COUNT=10", kWednesdaySeoul),
         {{"type", "weekly"}, {"interval", 2}, {"daysOfWeek", {"friday", "monday"}}, {"firstDayOfWeek", "sunday"}},
         {{"type", "numbered"}, {"numberOfOccurrences", 10}, {"startDate", "2024-03-13"},
          {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"daily carries no BY parts", Series("FREQ=DAILY;INTERVAL=3;BYDAY=MO;BYMONTH=4", kWednesdaySeoul),
         {{"type", "daily"}, {"interval", 3}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"last Friday", Series("FREQ=MONTHLY;BYDAY=-1FR", kWednesdaySeoul),
         {{"type", "relativeMonthly"}, {"interval", 1}, {"daysOfWeek", {"friday"}}, {"index", "last"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"last weekday through BYSETPOS", Series("FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", kWednesdaySeoul),
         {{"type", "relativeMonthly"}, {"interval", 1},
          {"daysOfWeek", {"monday", "tuesday", "wednesday", "thursday", "friday"}}, {"index", "last"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"fifth Friday is sent as the fourth", Series("FREQ=MONTHLY;BYDAY=5FR", kWednesdaySeoul),
         {{"type", "relativeMonthly"}, {"interval", 1}, {"daysOfWeek", {"friday"}}, {"index", "fourth"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"Friday without ordinal is the first", Series("FREQ=MONTHLY;BYDAY=FR", kWednesdaySeoul),
         {{"type", "relativeMonthly"}, {"interval", 1}, {"daysOfWeek", {"friday"}}, {"index", "first"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"last non-zero ordinal wins", Series("FREQ=MONTHLY;BYDAY=2MO,FR,3TU,WE", kWednesdaySeoul),
         {{"type", "relativeMonthly"}, {"interval", 1},
          {"daysOfWeek", {"monday", "friday", "tuesday", "wednesday"}}, {"index", "third"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"two month days: the first only", Series("FREQ=MONTHLY;BYMONTHDAY=1,15", kWednesdaySeoul),
         {{"type", "absoluteMonthly"}, {"interval", 1}, {"dayOfMonth", 1}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"month day from the anchor", Series("FREQ=MONTHLY", kWednesdaySeoul),
         {{"type", "absoluteMonthly"}, {"interval", 1}, {"dayOfMonth", 13}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"yearly from the anchor", Series("FREQ=YEARLY", kWednesdaySeoul),
         {{"type", "absoluteYearly"}, {"interval", 1}, {"month", 3}, {"dayOfMonth", 13}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"yearly on the second Sunday of May", Series("FREQ=YEARLY;BYMONTH=5,6;BYDAY=2SU", kWednesdaySeoul),
         {{"type", "relativeYearly"}, {"interval", 1}, {"month", 5}, {"daysOfWeek", {"sunday"}}, {"index", "second"}},
         {{"type", "noEnd"}, {"startDate", "2024-03-13"}, {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"COUNT wins over UTC UNTIL", Series("FREQ=DAILY;COUNT=5;UNTIL=20240401T000000Z", kWednesdaySeoul),
         {{"type", "daily"}, {"interval", 1}},
         {{"type", "numbered"}, {"numberOfOccurrences", 5}, {"startDate", "2024-03-13"},
          {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"UTC UNTIL names the day in the series zone", Series("FREQ=DAILY;UNTIL=20240331T200000Z", kWednesdaySeoul),
         {{"type", "daily"}, {"interval", 1}},
         {{"type", "endDate"}, {"endDate", "2024-04-01"}, {"startDate", "2024-03-13"},
          {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"date UNTIL as stored", Series("FREQ=DAILY;UNTIL=20240331", kWednesdaySeoul),
         {{"type", "daily"}, {"interval", 1}},
         {{"type", "endDate"}, {"endDate", "2024-03-31"}, {"startDate", "2024-03-13"},
          {"recurrenceTimeZone", "Korea Standard Time"}}},
        {"all-day: no zone shift, the local zone's name",
         Series("FREQ=WEEKLY;UNTIL=20240331T200000Z", Utc(2024, 3, 12), "Asia/Seoul", true),
         {{"type", "weekly"}, {"interval", 1}, {"daysOfWeek", {"tuesday"}}, {"firstDayOfWeek", "monday"}},
         {{"type", "endDate"}, {"endDate", "2024-03-31"}, {"startDate", "2024-03-12"},
          {"recurrenceTimeZone", "W. Europe Standard Time"}}},
        {"a zone without a Windows name is sent as its id", Series("FREQ=DAILY", Utc(2024, 3, 12), "Mars/Olympus_Mons"),
         {{"type", "daily"}, {"interval", 1}},
         {{"type", "noEnd"}, {"startDate", "2024-03-12"}, {"recurrenceTimeZone", "Mars/Olympus_Mons"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Whole objects are compared, so a leftover member fails too, such as a daysOfWeek on a
        // daily rule that had BYDAY.
        EXPECT_EQ(ToGraphRecurrence(c.event), (json{{"pattern", c.pattern}, {"range", c.range}}));
    }
}

TEST(GraphRecurrence, RulesWithoutGraphForm) {
    // Frequencies below a day have no Graph pattern, with or without COUNT, and a rule without
    // FREQ counts as none. ToGraphEvent passes this null on as the value of "recurrence".
    for (const char* rrule : {"", "FREQ=HOURLY", "FREQ=SECONDLY;COUNT=3", "BYDAY=MO", "garbage"}) {
        EXPECT_TRUE(ToGraphRecurrence(Series(rrule, kWednesdaySeoul)).is_null()) << rrule;
    }
}

TEST(GraphRecurrence, Incoming) {
    // An index on one day becomes a prefix such as -1FR, and so it does on each of two days,
    // 4MO,4TH. The monthly row with five days uses BYSETPOS=-1 instead. A missing firstDayOfWeek
    // means Sunday and is written as WKST=SU, while Monday is the RRULE default and is left out.
    // An interval below 2 is not written.
    const struct {
        const char* name;
        json recurrence;
        // Compared as text, so the order of the parts matters as well. An empty string stands for
        // no rule: an unknown pattern type, no pattern, or a value that is not an object.
        const char* rrule;
    } kCases[] = {
        {"last Friday", {{"pattern", {{"type", "relativeMonthly"}, {"interval", 1}, {"daysOfWeek", {"friday"}},
                                      {"index", "last"}}}},
         "FREQ=MONTHLY;BYDAY=-1FR"},
        {"five days: BYSETPOS",
         {{"pattern", {{"type", "relativeMonthly"}, {"interval", 1},
                       {"daysOfWeek", {"monday", "tuesday", "wednesday", "thursday", "friday"}}, {"index", "last"}}}},
         "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        {"relative yearly puts the index on every day",
         {{"pattern", {{"type", "relativeYearly"}, {"month", 11}, {"daysOfWeek", {"monday", "thursday"}},
                       {"index", "fourth"}}}},
         "FREQ=YEARLY;BYDAY=4MO,4TH;BYMONTH=11"},
        {"weekly without firstDayOfWeek starts on Sunday",
         {{"pattern", {{"type", "weekly"}, {"interval", 2}, {"daysOfWeek", {"tuesday", "thursday"}}}}},
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU"},
        {"weekly with a Monday week start",
         {{"pattern", {{"type", "weekly"}, {"daysOfWeek", {"monday"}}, {"firstDayOfWeek", "monday"}}}},
         "FREQ=WEEKLY;BYDAY=MO"},
        {"daily, interval below 1, numbered",
         {{"pattern", {{"type", "daily"}, {"interval", 0}}}, {"range", {{"type", "numbered"}, {"numberOfOccurrences", 7}}}},
         "FREQ=DAILY;COUNT=7"},
        {"end date is a date UNTIL on that day",
         {{"pattern", {{"type", "absoluteMonthly"}, {"dayOfMonth", 31}}},
          {"range", {{"type", "endDate"}, {"endDate", "2024-12-31"}, {"startDate", "2024-01-31"}}}},
         "FREQ=MONTHLY;UNTIL=20241231;BYMONTHDAY=31"},
        {"unparsable end date: no end",
         {{"pattern", {{"type", "daily"}}}, {"range", {{"type", "endDate"}, {"endDate", "soon"}}}}, "FREQ=DAILY"},
        {"absolute monthly and yearly defaults",
         {{"pattern", {{"type", "absoluteYearly"}}}, {"range", {{"type", "noEnd"}}}},
         "FREQ=YEARLY;BYMONTHDAY=1;BYMONTH=1"},
        {"unknown pattern type", {{"pattern", {{"type", "hourly"}}}}, ""},
        {"no pattern", json::object(), ""},
        {"not an object", json::array({1}), ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // No zone is set for this test because an end date is copied as a calendar day: 2024-12-31
        // becomes UNTIL=20241231 without any shift.
        EXPECT_EQ(FromGraphRecurrence(c.recurrence), c.rrule);
    }
}

TEST(GraphRecurrence, RoundTripKeepsWhatGraphCarries) {
    ScopedEnv tz("TZ", "Asia/Seoul");
    // The rules are ones that Graph can hold in full and are spelled as the reader writes them.
    // Others would change on the way: 5FR is sent as "fourth" and would return as 4FR, and
    // BYMONTHDAY=1,15 would return as 1.
    for (const char* rrule : {"FREQ=DAILY;INTERVAL=2;COUNT=4", "FREQ=WEEKLY;BYDAY=MO,WE,FR",
                              "FREQ=MONTHLY;BYDAY=-1FR", "FREQ=MONTHLY;UNTIL=20241231;BYDAY=2TU",
                              "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "FREQ=MONTHLY;BYMONTHDAY=15",
                              "FREQ=YEARLY;BYMONTHDAY=13;BYMONTH=3", "FREQ=YEARLY;BYDAY=4TH;BYMONTH=11"}) {
        SCOPED_TRACE(rrule);
        // Each rule names its own days or month, so the anchor adds nothing to it. A bare
        // FREQ=MONTHLY would come back with BYMONTHDAY=13, the day of the start in Seoul.
        EXPECT_EQ(FromGraphRecurrence(ToGraphRecurrence(Series(rrule, kWednesdaySeoul))), rrule);
    }
}

TEST(GraphRecurrence, MembersOfTheWrongTypeAreTheLibrarysError) {
    // Each row has one member of the wrong JSON type inside an otherwise readable object. This
    // differs from a missing pattern or a recurrence that is not an object, both of which simply
    // give an empty rule.
    const json kCases[] = {
        {{"pattern", "weekly"}},
        {{"pattern", {{"type", 3}}}},
        {{"pattern", {{"type", "daily"}, {"interval", "2"}}}},
        {{"pattern", {{"type", "weekly"}, {"daysOfWeek", {1}}}}},
        {{"pattern", {{"type", "relativeMonthly"}, {"daysOfWeek", {"monday"}}, {"index", 2}}}},
        {{"pattern", {{"type", "daily"}}}, {"range", {{"type", "numbered"}, {"numberOfOccurrences", "3"}}}},
        {{"pattern", {{"type", "daily"}}}, {"range", 5}},
    };
    // Callers must be ready for this exception: a number sent as a string, such as an interval of
    // "2", is neither converted nor replaced by a default.
    for (const json& c : kCases) EXPECT_THROW(FromGraphRecurrence(c), json::type_error) << c;
}

}  // namespace
}  // namespace qv
