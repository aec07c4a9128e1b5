// Lunisolar conversions: the Korean table, its reverse, the astronomical
// method for the three kinds, and the kind names.

#include "calendar/lunar.h"

#include <gtest/gtest.h>

#include <string>

#include "calendar/lunar_month_table.h"
#include "foundation/civil_time.h"

namespace qv {
namespace {

int64_t Day(int y, int m, int d) { return DaysFromCivil(y, m, d); }


std::string Describe(const LunarDate& l) {
    return std::to_string(l.year) + "-" + std::to_string(l.month) + (l.leap ? "L" : "") + "-" +
           std::to_string(l.day);
}

void ExpectLunar(const LunarDate& got, int year, int month, int day, bool leap) {
    EXPECT_EQ(got.year, year) << Describe(got);
    EXPECT_EQ(got.month, month) << Describe(got);
    EXPECT_EQ(got.day, day) << Describe(got);
    EXPECT_EQ(got.leap, leap) << Describe(got);
}

TEST(LunarMonthTable, HoldsTheKnownRows) {
    ASSERT_EQ(kLunarMonthTableSize, 1868u);
    const LunarMonthRow& first = kLunarMonthTable[0];
    EXPECT_EQ(first.firstDay, Day(1900, 1, 1));
    EXPECT_EQ(first.year, 1899);
    EXPECT_EQ(first.month, 12);
    const LunarMonthRow& second = kLunarMonthTable[1];
    EXPECT_EQ(second.firstDay, Day(1900, 1, 31));
    EXPECT_EQ(second.year, 1900);
    EXPECT_EQ(second.month, 1);
    const LunarMonthRow& last = kLunarMonthTable[kLunarMonthTableSize - 1];
    EXPECT_EQ(last.firstDay, Day(2050, 12, 14));
    EXPECT_EQ(last.year, 2050);
    EXPECT_EQ(last.month, 11);

    int leaps = 0;
    for (std::size_t i = 0; i < kLunarMonthTableSize; ++i) {
        const LunarMonthRow& row = kLunarMonthTable[i];
        leaps += row.leap;
        ASSERT_TRUE(row.leap == 0 || row.leap == 1) << i;
        ASSERT_TRUE(row.month >= 1 && row.month <= 12) << i;
        if (i > 0) {
            const int gap = row.firstDay - kLunarMonthTable[i - 1].firstDay;
            ASSERT_TRUE(gap == 29 || gap == 30) << "row " << i << " gap " << gap;
            // The reverse conversion finds a year's rows by binary search.
            ASSERT_LE(kLunarMonthTable[i - 1].year, row.year) << i;
        }
        // Lunar series skip whole years on the strength of this bound.
        ASSERT_GE(row.firstDay, Day(row.year, 1, 1)) << i;
        ASSERT_LT(row.firstDay + 30, Day(row.year + 2, 1, 1)) << i;
    }
    EXPECT_EQ(leaps, 56);
}

TEST(SolarToLunar, KoreanTableDates) {
    const struct {
        int y, m, d;
        int ly, lm, ld;
        bool leap;
    } kCases[] = {
        {1900, 1, 31, 1900, 1, 1, false},   // second row
        {1900, 1, 1, 1899, 12, 1, false},   // first row
        {1900, 9, 24, 1900, 8, 1, true},    // first leap month of the table
        {2020, 5, 23, 2020, 4, 1, true},
        {2023, 3, 22, 2023, 2, 1, true},
        {2023, 4, 19, 2023, 2, 29, true},   // last day of that leap month
        {2023, 4, 20, 2023, 3, 1, false},
        {2025, 7, 25, 2025, 6, 1, true},
        {2024, 2, 10, 2024, 1, 1, false},   // Seollal 2024
        {2050, 12, 14, 2050, 11, 1, false}, // last row
        {2051, 1, 12, 2050, 11, 30, false}, // last day the table answers
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        ExpectLunar(SolarToLunar(kLunarKorean, Day(c.y, c.m, c.d)), c.ly, c.lm, c.ld, c.leap);
    }
}

TEST(SolarToLunar, KoreanOutsideTableIsAstronomicalAtUtc9) {
    for (int64_t day : {Day(1899, 12, 31), Day(1850, 6, 1), Day(2051, 1, 13), Day(2100, 3, 3)}) {
        SCOPED_TRACE(day);
        const LunarDate a = SolarToLunar(kLunarKorean, day);
        const LunarDate b = SolarToLunarAstronomical(day, 9.0);
        ExpectLunar(a, b.year, b.month, b.day, b.leap);
    }
    // The day before the table is the end of lunar 1899 month 11.
    const LunarDate eve = SolarToLunar(kLunarKorean, Day(1899, 12, 31));
    EXPECT_EQ(eve.year, 1899);
    EXPECT_EQ(eve.month, 11);
    EXPECT_GE(eve.day, 29);
    // The day after: lunar 2050 month 12 begins.
    const LunarDate after = SolarToLunar(kLunarKorean, Day(2051, 1, 13));
    EXPECT_EQ(after.year, 2050);
    EXPECT_EQ(after.month, 12);
}

// Month starts of the table for a sample of years agree with the astronomical
// method at UTC+9: the method and the data describe the same calendar.
TEST(SolarToLunarAstronomical, AgreesWithTheKoreanTableOnNewYears) {
    for (std::size_t i = 0; i < kLunarMonthTableSize; ++i) {
        const LunarMonthRow& row = kLunarMonthTable[i];
        if (row.month != 1 || row.leap || row.year < 1990) continue;
        SCOPED_TRACE(row.year);
        ExpectLunar(SolarToLunarAstronomical(row.firstDay, 9.0), row.year, 1, 1, false);
    }
}

TEST(SolarToLunar, NewYearsOfTheOtherKinds) {
    const struct {
        LunarKind kind;
        int y, m, d;  // the day of lunar new year (month 1, day 1)
    } kCases[] = {
        {kLunarVietnamese, 2007, 2, 17}, {kLunarChinese, 2007, 2, 18},  // one day apart
        {kLunarVietnamese, 1985, 1, 21}, {kLunarChinese, 1985, 2, 20},  // a month apart
        {kLunarChinese, 2023, 1, 22},    {kLunarVietnamese, 2023, 1, 22},
        {kLunarChinese, 2024, 2, 10},    {kLunarChinese, 2025, 1, 29},
        {kLunarChinese, 1900, 1, 31},
        {kLunarVietnamese, 2030, 2, 2}, {kLunarChinese, 2030, 2, 3},  // new moon 16:07 UTC
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.kind) + ": " + std::to_string(c.y) + "-" +
                     std::to_string(c.m) + "-" + std::to_string(c.d));
        const int64_t day = Day(c.y, c.m, c.d);
        ExpectLunar(SolarToLunar(c.kind, day), c.y, 1, 1, false);
        const LunarDate eve = SolarToLunar(c.kind, day - 1);
        EXPECT_EQ(eve.year, c.y - 1);
        EXPECT_EQ(eve.month, 12);
        EXPECT_EQ(LunarToSolar(c.y, 1, 1, false, c.kind), day);
    }
}

TEST(SolarToLunar, ChineseLeapMonths) {
    ExpectLunar(SolarToLunar(kLunarChinese, Day(2023, 3, 22)), 2023, 2, 1, true);
    ExpectLunar(SolarToLunar(kLunarChinese, Day(2020, 5, 23)), 2020, 4, 1, true);
    EXPECT_EQ(LunarToSolar(2020, 4, 1, true, kLunarChinese), Day(2020, 5, 23));
    EXPECT_EQ(LunarToSolar(2024, 2, 1, true, kLunarChinese), -1);
}

TEST(LunarToSolar, EveryTableMonthRoundTrips) {
    for (std::size_t i = 0; i < kLunarMonthTableSize; ++i) {
        const LunarMonthRow& row = kLunarMonthTable[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(LunarToSolar(row.year, row.month, 1, row.leap != 0, kLunarKorean), row.firstDay);
        if (i + 1 < kLunarMonthTableSize) {
            const int length = kLunarMonthTable[i + 1].firstDay - row.firstDay;
            ASSERT_EQ(LunarToSolar(row.year, row.month, length, row.leap != 0, kLunarKorean),
                      row.firstDay + length - 1);
            const LunarDate back = SolarToLunar(kLunarKorean, row.firstDay + length - 1);
            ASSERT_EQ(back.day, length);
        }
    }
}

// The Korean reverse conversion as first written: a scan of every row, then
// the day-by-day search.
int64_t LunarToSolarByLinearScan(int32_t year, int32_t month, int32_t day, bool leap) {
    if (month < 1 || month > 12 || day < 1 || day > 30) return -1;
    for (std::size_t i = 0; i < kLunarMonthTableSize; ++i) {
        const LunarMonthRow& row = kLunarMonthTable[i];
        if (row.year != year || row.month != month || (row.leap != 0) != leap) continue;
        const int64_t length =
            i + 1 < kLunarMonthTableSize ? kLunarMonthTable[i + 1].firstDay - row.firstDay : 30;
        if (day <= length) return row.firstDay + day - 1;
        break;
    }
    const int64_t first = DaysFromCivil(year, 1, 1) - 10;
    if (first >= Day(1900, 1, 1) && first + 449 <= Day(2051, 1, 12)) return -1;
    for (int64_t d = first; d < first + 450; ++d) {
        const LunarDate l = SolarToLunar(kLunarKorean, d);
        if (l.year == year && l.month == month && l.day == day && l.leap == leap) return d;
    }
    return -1;
}

TEST(LunarToSolar, KoreanTableSearchAgreesWithALinearScan) {
    // Every row, every day number (0 and 31 included), with and without the
    // leap flag: months the year lacks and days past a month's end too.
    for (std::size_t i = 0; i < kLunarMonthTableSize; ++i) {
        const LunarMonthRow& row = kLunarMonthTable[i];
        for (const bool leap : {false, true}) {
            for (int32_t day = 0; day <= 31; ++day) {
                ASSERT_EQ(LunarToSolar(row.year, row.month, day, leap, kLunarKorean),
                          LunarToSolarByLinearScan(row.year, row.month, day, leap))
                    << "row " << i << ": " << row.year << "/" << int{row.month} << (leap ? "L" : "") << "/"
                    << day;
            }
        }
    }
}

TEST(LunarToSolar, MissingDatesGiveMinusOne) {
    const struct {
        const char* what;
        int32_t year, month, day;
        bool leap;
        LunarKind kind;
    } kCases[] = {
        {"2024 has no leap month 2", 2024, 2, 1, true, kLunarKorean},
        {"2023 leap 2 has 29 days", 2023, 2, 30, true, kLunarKorean},
        {"month 0", 2024, 0, 1, false, kLunarKorean},
        {"month 13", 2024, 13, 1, false, kLunarChinese},
        {"day 0", 2024, 1, 0, false, kLunarKorean},
        {"day 31", 2024, 1, 31, false, kLunarVietnamese},
        {"year far outside any data", 2'000'000'000, 1, 1, false, kLunarKorean},
        {"year far before any data", -2'000'000'000, 1, 1, false, kLunarChinese},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LunarToSolar(c.year, c.month, c.day, c.leap, c.kind), -1);
    }
}

TEST(LunarToSolar, DayThirtyOfAShortMonthIsNotTheNextMonth) {
    // Find every 29-day month of the table: day 30 must not exist.
    int shortMonths = 0;
    for (std::size_t i = 0; i + 1 < kLunarMonthTableSize; ++i) {
        const LunarMonthRow& row = kLunarMonthTable[i];
        if (kLunarMonthTable[i + 1].firstDay - row.firstDay != 29) continue;
        ++shortMonths;
        if (shortMonths % 40 != 1) continue;  // a sample: each miss costs a 450-day search
        SCOPED_TRACE(std::to_string(row.year) + "/" + std::to_string(row.month));
        EXPECT_EQ(LunarToSolar(row.year, row.month, 30, row.leap != 0, kLunarKorean), -1);
    }
    EXPECT_GT(shortMonths, 800);
}

TEST(LunarToSolar, KoreanOutsideTableUsesTheSearch) {
    const int64_t day = Day(2060, 8, 15);
    const LunarDate l = SolarToLunar(kLunarKorean, day);
    EXPECT_EQ(LunarToSolar(l.year, l.month, l.day, l.leap, kLunarKorean), day);
    const int64_t old = Day(1880, 2, 10);
    const LunarDate o = SolarToLunar(kLunarKorean, old);
    EXPECT_EQ(LunarToSolar(o.year, o.month, o.day, o.leap, kLunarKorean), old);
}

// Near some new moons both estimates of the astronomical method fell after
// the day, which then read as day 0 and made the month's 30th unreachable.
TEST(SolarToLunar, NoDayZeroAndMonthEndsConvertBack) {
    const struct {
        LunarKind kind;
        int y, m, d;
    } kCases[] = {
        {kLunarChinese, 1939, 4, 19}, {kLunarChinese, 1947, 3, 22}, {kLunarChinese, 2009, 3, 26},
        {kLunarChinese, 2054, 5, 7},  {kLunarChinese, 2062, 4, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        const LunarDate l = SolarToLunar(c.kind, Day(c.y, c.m, c.d));
        EXPECT_EQ(l.day, 30) << Describe(l);
        EXPECT_EQ(SolarToLunar(c.kind, Day(c.y, c.m, c.d) + 1).day, 1);
        EXPECT_EQ(LunarToSolar(l.year, l.month, 30, l.leap, c.kind), Day(c.y, c.m, c.d));
    }
    // Every day of 1900-2100 in each kind (the Korean one astronomically past
    // the table) is a day 1-30 that follows the day before, and the last day
    // of every month converts back.
    for (LunarKind kind : {kLunarKorean, kLunarChinese, kLunarVietnamese}) {
        SCOPED_TRACE(kind);
        LunarDate previous = SolarToLunar(kind, Day(1900, 1, 1) - 1);
        for (int64_t day = Day(1900, 1, 1); day <= Day(2100, 12, 31); ++day) {
            const LunarDate l = SolarToLunar(kind, day);
            ASSERT_TRUE(l.day >= 1 && l.day <= 30) << day << " " << Describe(l);
            ASSERT_TRUE(l.day == 1 || l.day == previous.day + 1) << day << " " << Describe(l);
            if (l.day == 1 && day > Day(1900, 1, 1)) {
                EXPECT_EQ(LunarToSolar(previous.year, previous.month, previous.day, previous.leap, kind), day - 1)
                    << Describe(previous);
            }
            previous = l;
        }
    }
}

TEST(SolarToLunar, ExtremeDaysGiveANeutralDate) {
    for (int64_t day : {INT64_MIN, INT64_MAX, int64_t{4'000'000'000}}) {
        SCOPED_TRACE(day);
        const LunarDate l = SolarToLunar(kLunarChinese, day);
        ExpectLunar(l, 0, 1, 1, false);
    }
    // Large but meaningful k and years stay finite and in range.
    EXPECT_GE(SunLongitudeSector(INT64_MAX, 9.0), 0);
    EXPECT_LE(SunLongitudeSector(INT64_MIN, 9.0), 11);
    (void)LunarMonth11(INT64_MAX, 9.0);
    (void)LunarMonth11(INT64_MIN, 9.0);
}

TEST(LunarKindFromText, Names) {
    const struct {
        const char* text;
        LunarKind kind;
    } kCases[] = {
        {"chinese", kLunarChinese}, {"CHINESE", kLunarChinese}, {"xChInx", kLunarChinese},
        {"vietnamese", kLunarVietnamese}, {"Viet", kLunarVietnamese},
        {"chin-viet", kLunarChinese},  // "chin" is looked for first
        {"korean", kLunarKorean}, {"", kLunarKorean}, {"chi", kLunarKorean},
        {"vie", kLunarKorean},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LunarKindFromText(c.text), c.kind);
    }
}

TEST(LunarKindOffsetHours, PerKind) {
    EXPECT_EQ(LunarKindOffsetHours(kLunarKorean), 9.0);
    EXPECT_EQ(LunarKindOffsetHours(kLunarChinese), 8.0);
    EXPECT_EQ(LunarKindOffsetHours(kLunarVietnamese), 7.0);
    EXPECT_EQ(LunarKindOffsetHours(42), 9.0);
}

}  // namespace
}  // namespace qv
