/*
 * Checks the conversions between Unix seconds, day numbers and calendar fields, and the text forms
 * written and parsed on top of them. The tests share only one constant, a midnight to which times
 * of day are added, and keep no state between them. Parsing is driven by tables that pair a text
 * with its expected seconds, or with nothing when it must be rejected. Formatting is compared with
 * printf output, and day numbers are converted to dates and back.
 */
#include "foundation/civil_time.h"

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Exactly 19797 days of 86400 seconds, so a time of day can simply be added to it.
constexpr int64_t kMarch15 = 1710460800;  // 2024-03-15T00:00:00Z

TEST(CivilTime, Arithmetic) {
    // Division must round down, not towards zero: second -1 belongs to day -1, while plain integer
    // division would give day 0.
    EXPECT_EQ(FloorDays(-1), -1);
    EXPECT_EQ(FloorDays(86399), 0);
    EXPECT_EQ(FloorDays(-86400), -1);
    EXPECT_EQ(FloorDays(-86401), -2);
    // Weekdays count from Sunday as 0. Day 0, 1970-01-01, was a Thursday, hence 4; day -7 is a
    // Thursday too, so a negative remainder has to be brought back into 0 to 6.
    EXPECT_EQ(WeekdayFromDays(0), 4);
    EXPECT_EQ(WeekdayFromDays(-1), 3);
    EXPECT_EQ(WeekdayFromDays(-7), 4);
    const CivilTime t = SecondsToCivil(-1);
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::vector<int>{1969, 12, 31, 23, 59, 59}));
    // The time of day at the 64-bit limits, without overflow on the way.
    const CivilTime first = SecondsToCivil(INT64_MIN), last = SecondsToCivil(INT64_MAX);
    // Only the time of day is compared, since a year of about 292 billion does not fit an int. The
    // two times add up to 86399 seconds, as they must because INT64_MIN + INT64_MAX is -1.
    EXPECT_EQ((std::vector<int>{first.hour, first.minute, first.second, last.hour, last.minute, last.second}),
              (std::vector<int>{8, 29, 52, 15, 30, 7}));
    EXPECT_EQ(DaysFromCivil(2024, 3, 15) * 86400, kMarch15);
    EXPECT_EQ(DaysFromCivil(2024, 13, 1), DaysFromCivil(2025, 1, 1));  // months enter unchanged
    // Century years are leap years only when divisible by 400, so 2000 is one and 1900 is not.
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
}

// Steps of 997 days land on changing days, months and weekdays. A million days either way is about
// 2738 years, which crosses several 400-year cycles on both sides of 1970.
TEST(CivilTime, DaysRoundTripAcrossEras) {
    for (int64_t days = -1000000; days <= 1000000; days += 997) {
        int32_t y, m, d;
        CivilFromDays(days, y, m, d);
        // ASSERT ends the loop at the first mismatch, instead of reporting up to 2000 of them.
        ASSERT_EQ(DaysFromCivil(y, m, d), days) << y << "-" << m << "-" << d;
    }
}

TEST(CivilTime, Formats) {
    EXPECT_EQ(FormatUtcDateTime(kMarch15 + 9 * 3600 + 30 * 60), "2024-03-15T09:30:00Z");
    EXPECT_EQ(FormatUtcDateTime(-1), "1969-12-31T23:59:59Z");
    // The last second of a day still has that day's date.
    EXPECT_EQ(FormatDate(kMarch15 + 86399), "2024-03-15");

    // Years 0-9999 are written digit by digit, the rest by printf: both
    // must give printf's "%04d" form on either side of each edge.
    const int64_t kYear0 = DaysFromCivil(0, 1, 1) * 86400;
    const int64_t kYear10000 = DaysFromCivil(10000, 1, 1) * 86400;
    // The first four values sit one second apart around the two edges. In year -1 printf writes
    // "-001", and from year 10000 on it writes five digits.
    for (int64_t t : {kYear0 - 1, kYear0, kYear10000 - 1, kYear10000, int64_t{0}, int64_t{951782400},
                      int64_t{4102444799}, DaysFromCivil(-12345, 6, 7) * 86400 + 3723,
                      DaysFromCivil(123456, 12, 31) * 86400 + 86399}) {
        // The fields come from SecondsToCivil, so this loop compares formatting only; the
        // conversion itself is tested above.
        const CivilTime c = SecondsToCivil(t);
        char dateTime[64], date[32];
        std::snprintf(dateTime, sizeof dateTime, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day,
                      c.hour, c.minute, c.second);
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.year, c.month, c.day);
        SCOPED_TRACE(dateTime);
        EXPECT_EQ(FormatUtcDateTime(t), dateTime);
        EXPECT_EQ(FormatDate(t), date);
    }
}

TEST(ParseDateTime, Forms) {
    const int64_t nineThirty = kMarch15 + 9 * 3600 + 30 * 60;
    // The two flags count only in rows that have seconds. An applied offset makes the result UTC:
    // 09:30 at +09:00 is 00:30Z, which is kMarch15 plus 30 minutes.
    const struct {
        const char* text;
        std::optional<int64_t> seconds;
        bool isDate, isUtc;
    } kCases[] = {
        {"20240315", kMarch15, true, false},
        {" 20240315T093000Z ", nineThirty, false, true},
        {"20240315t093000", nineThirty, false, false},
        {"20240315T093000+0900", nineThirty, false, false},  // basic-form offsets are not applied
        {"20240315X093000", std::nullopt, false, false},
        {"20240315T0930", std::nullopt, false, false},       // too short for a basic date-time
        {"2024-03-15", kMarch15, true, false},
        {"2024-03-15T09:30:00+09:00", kMarch15 + 30 * 60, false, true},
        {"2024-03-15T09:30:00+0900", kMarch15 + 30 * 60, false, true},
        {"2024-03-15T09:30:00-05:30", nineThirty + 5 * 3600 + 30 * 60, false, true},
        {"2024-03-15 09:30", nineThirty, false, false},
        {"2024-03-15T09:30:00+9", nineThirty, false, false},  // one digit: ignored
        {"2024-03-15T09:30:00Z", nineThirty, false, true},
        {"2024-03-15T09:30:00.250Z", nineThirty, false, true},
        {"2024-03-1", std::nullopt, false, false},
        {"2024-03-15T", std::nullopt, false, false},
        {"2024-03-15T09", std::nullopt, false, false},
        {"", std::nullopt, false, false},
        {"yesterday!", std::nullopt, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // Both flags start as true, so a row expecting false passes only if the parser really
        // wrote them.
        bool isDate = true, isUtc = true;
        EXPECT_EQ(ParseDateTime(c.text, &isDate, &isUtc), c.seconds);
        if (c.seconds) {
            EXPECT_EQ(isDate, c.isDate);
            EXPECT_EQ(isUtc, c.isUtc);
        }
    }
    EXPECT_EQ(ParseDateTime("20240315"), kMarch15);  // the flags are optional
}

TEST(ParseHttpDate, Forms) {
    // The weekday may be missing, but month names and the zone are case-sensitive, and a time
    // before 1970 is refused. The accepted rows are 9084 days plus 29551 seconds (08:12:31). The
    // long year does not fit 32 bits and must fail instead of wrapping round.
    const struct {
        const char* text;
        std::optional<int64_t> seconds;
    } kCases[] = {
        {"Tue, 15 Nov 1994 08:12:31 GMT", 784887151},
        {"15 Nov 1994 08:12:31 UTC", 784887151},
        {"Tue, 15 Nov 1994 08:12:31 gmt", std::nullopt},
        {"Tue, 15 Nov 1994 08:12:31 +0000", std::nullopt},
        {"Tue, 15 nov 1994 08:12:31 GMT", std::nullopt},
        {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
        {"Tue, 32 Nov 1994 08:12:31 GMT", std::nullopt},
        {"Tue, 15 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Tue, 15 Nov 1994 08:12 GMT", std::nullopt},
        {"Tue, 15 Nov 99999999999 08:12:31 GMT", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHttpDate(c.text), c.seconds);
    }
}

}  // namespace
}  // namespace qv
