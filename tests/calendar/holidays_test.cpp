// The South Korean holidays of a year: the fixed and lunar dates, the
// substitute rules and their first years, names through the string table.

#include "calendar/holidays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/scope_exit.h"
#include "foundation/translations.h"

namespace qv {
namespace {

// "2026-03-02*" for a substitute day.
std::vector<std::string> Describe(const std::vector<Holiday>& holidays) {
    std::vector<std::string> out;
    for (const Holiday& h : holidays) out.push_back(FormatDate(h.day * 86400) + (h.substitute ? "*" : ""));
    return out;
}

TEST(KoreanHolidays, WholeYearsWithTheirSubstitutes) {
    const struct {
        int year;
        std::vector<std::string> days;
    } kCases[] = {
        // 1 March on a Sunday; Buddha on a Sunday; 6 June a Saturday (no
        // substitute); 15 August a Saturday; a Saturday inside Chuseok gives
        // nothing; 3 October a Saturday.
        {2026,
         {"2026-01-01", "2026-02-16", "2026-02-17", "2026-02-18", "2026-03-01", "2026-03-02*",
          "2026-05-05", "2026-05-24", "2026-05-25*", "2026-06-06", "2026-08-15", "2026-08-17*",
          "2026-09-24", "2026-09-25", "2026-09-26", "2026-10-03", "2026-10-05*", "2026-10-09",
          "2026-12-25"}},
        // Children's Day and Buddha share 5 May: one substitute; 1 March a
        // Saturday; a Sunday inside Chuseok.
        {2025,
         {"2025-01-01", "2025-01-28", "2025-01-29", "2025-01-30", "2025-03-01", "2025-03-03*",
          "2025-05-05", "2025-05-05", "2025-05-06*", "2025-06-06", "2025-08-15", "2025-10-03",
          "2025-10-05", "2025-10-06", "2025-10-07", "2025-10-08*", "2025-10-09", "2025-12-25"}},
        // Seollal ends on a Sunday; 5 May a Sunday.
        {2024,
         {"2024-01-01", "2024-02-09", "2024-02-10", "2024-02-11", "2024-02-12*", "2024-03-01",
          "2024-05-05", "2024-05-06*", "2024-05-15", "2024-06-06", "2024-08-15", "2024-09-16",
          "2024-09-17", "2024-09-18", "2024-10-03", "2024-10-09", "2024-12-25"}},
        // 15 August a Saturday, a year before its substitutes began.
        {2020,
         {"2020-01-01", "2020-01-24", "2020-01-25", "2020-01-26", "2020-01-27*", "2020-03-01",
          "2020-04-30", "2020-05-05", "2020-06-06", "2020-08-15", "2020-09-30", "2020-10-01",
          "2020-10-02", "2020-10-03", "2020-10-09", "2020-12-25"}},
        // Before 2014 no substitutes at all (Seollal 2013 holds a Sunday);
        // Hangul Day is back from 2013.
        {2013,
         {"2013-01-01", "2013-02-09", "2013-02-10", "2013-02-11", "2013-03-01", "2013-05-05",
          "2013-05-17", "2013-06-06", "2013-08-15", "2013-09-18", "2013-09-19", "2013-09-20",
          "2013-10-03", "2013-10-09", "2013-12-25"}},
        {2012,
         {"2012-01-01", "2012-01-22", "2012-01-23", "2012-01-24", "2012-03-01", "2012-05-05",
          "2012-05-28", "2012-06-06", "2012-08-15", "2012-09-29", "2012-09-30", "2012-10-01",
          "2012-10-03", "2012-12-25"}},
        // Chuseok 2028 shares 3 October: the block's substitute skips its own
        // last day, and the fixed day inside the block gives nothing more.
        {2028,
         {"2028-01-01", "2028-01-26", "2028-01-27", "2028-01-28", "2028-03-01", "2028-05-02",
          "2028-05-05", "2028-06-06", "2028-08-15", "2028-10-02", "2028-10-03", "2028-10-03",
          "2028-10-04", "2028-10-05*", "2028-10-09", "2028-12-25"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("year " + std::to_string(c.year));
        std::vector<std::string> got = Describe(KoreanHolidays(c.year));
        EXPECT_EQ(got, c.days);
    }
}

TEST(KoreanHolidays, SubstitutesAvoidEachOtherAndEarlierHolidays) {
    // Chuseok 2017 (3-5 October) shares 3 October with National Foundation
    // Day; Chuseok 2014 and Seollal 2016 begin on a Sunday; 2029 gives
    // Children's Day (Saturday), Buddha (Sunday) and Chuseok each their own.
    const struct {
        int year;
        const char* substitute;
    } kCases[] = {{2017, "2017-10-06"}, {2014, "2014-09-10"}, {2016, "2016-02-10"},
                  {2029, "2029-05-07"}, {2029, "2029-05-21"}, {2029, "2029-09-24"},
                  {2027, "2027-12-27"}, {2022, "2022-10-10"}, {2021, "2021-08-16"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.substitute);
        bool found = false;
        for (const Holiday& h : KoreanHolidays(c.year)) {
            if (FormatDate(h.day * 86400) == c.substitute) found = found || h.substitute;
        }
        EXPECT_TRUE(found);
    }
}

TEST(KoreanHolidays, SortedAndInsideTheYear) {
    for (int year = 1950; year <= 2100; ++year) {
        SCOPED_TRACE(year);
        std::vector<Holiday> holidays = KoreanHolidays(year);
        ASSERT_GE(holidays.size(), 14u);
        for (size_t i = 0; i < holidays.size(); ++i) {
            int32_t y = 0, m = 0, d = 0;
            CivilFromDays(holidays[i].day, y, m, d);
            EXPECT_EQ(y, year);
            if (i > 0) {
                EXPECT_LE(holidays[i - 1].day, holidays[i].day);
            }
            if (holidays[i].substitute) {
                int weekday = WeekdayFromDays(holidays[i].day);
                EXPECT_TRUE(weekday != 0 && weekday != 6) << FormatDate(holidays[i].day * 86400);
            }
        }
    }
}

TEST(KoreanHolidays, LunarHolidaysLeftOutWhereTheCalendarEnds) {
    // Far outside what the lunisolar calendar converts: only fixed dates.
    std::vector<Holiday> holidays = KoreanHolidays(3'000'000);
    ASSERT_EQ(holidays.size(), 8u);  // 6 fixed dates, Hangul Day, Christmas
    for (const Holiday& h : holidays) {
        EXPECT_NE(h.name, "Seollal (Lunar New Year)");
        EXPECT_NE(h.name, "Chuseok");
        EXPECT_NE(h.name, "Buddha's Birthday");
    }
}

TEST(KoreanHolidays, NamesComeFromTheStringTableAtCallTime) {
    std::vector<Holiday> english = KoreanHolidays(2024);
    EXPECT_EQ(english[0].name, "New Year's Day");
    EXPECT_EQ(english[1].name, "Seollal holiday");
    EXPECT_EQ(english[2].name, "Seollal (Lunar New Year)");
    EXPECT_EQ(english[4].name, "Substitute holiday");

    SetTranslations({{"holiday.newYear", "신정"}, {"holiday.substitute", "대체공휴일"},
                     {"holiday.seollal", ""}});
    ScopeExit reset([] { SetTranslations(nlohmann::json::object()); });
    std::vector<Holiday> korean = KoreanHolidays(2024);
    EXPECT_EQ(korean[0].name, "신정");
    EXPECT_EQ(korean[2].name, "Seollal (Lunar New Year)");  // empty entry: the fallback
    EXPECT_EQ(korean[4].name, "대체공휴일");
}

}  // namespace
}  // namespace qv
