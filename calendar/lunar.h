// calendar/lunar.h - conversion between Gregorian days and East Asian
// lunisolar dates (Korean, Chinese, Vietnamese).
//
// Korean dates of 1900-01-01 .. 2051-01-12 come from the built-in month table
// (calendar/lunar_month_table.h); everything else is computed astronomically
// (new moons and solar terms) at the kind's standard time offset. Pure
// computation: no state, no locks, never throws. The only failure is a lunar
// date that does not exist, which LunarToSolar answers with -1.
//
// A "day" is a signed count of days since 1970-01-01 (FloorDays of a time).
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct LunarDate {
    int32_t year = 0;   // the Gregorian year in which the lunar year begins
    int32_t month = 1;  // 1-12
    int32_t day = 1;    // 1-30
    bool leap = false;  // the intercalary month that follows `month`
};

// 0 Korean, 1 Chinese, 2 Vietnamese; any other number behaves as Korean in
// the astronomical method (UTC+9) but never uses the Korean table.
using LunarKind = int32_t;
inline constexpr LunarKind kLunarKorean = 0;
inline constexpr LunarKind kLunarChinese = 1;
inline constexpr LunarKind kLunarVietnamese = 2;

// Korean UTC+9, Chinese UTC+8, Vietnamese UTC+7, anything else UTC+9.
double LunarKindOffsetHours(LunarKind kind);

// Always succeeds. Days beyond about +-2.7 million years from 1970 (where the
// series mean nothing and the arithmetic would overflow) give LunarDate{}.
LunarDate SolarToLunar(LunarKind kind, int64_t day);

// The day of that lunar date, or -1 when it does not exist: a leap month the
// year lacks, day 30 of a 29-day month, a month or day out of range, or a year
// far outside any data. Note that -1 is also 1969-12-31; callers treat it as
// "no such date".
int64_t LunarToSolar(int32_t year, int32_t month, int32_t day, bool leap, LunarKind kind);

// ASCII lower-cased text containing "chin" -> Chinese, else containing
// "viet" -> Vietnamese, else Korean. Texts shorter than four bytes: Korean.
LunarKind LunarKindFromText(const std::string& text);

// --- The astronomical method (Ho Ngoc Duc's lunar calendar algorithm, with
// its truncated series). Offsets are in hours east of UTC.

// Julian date (fractional, UTC) of new moon k; k = 0 is the new moon of
// 1900-01-01.
double NewMoonDay(int64_t k);

// The sun's apparent longitude at local midnight starting Julian day number
// jdn, as a sector 0-11 of 30 degrees.
int32_t SunLongitudeSector(int64_t jdn, double offsetHours);

// Julian day number on which the lunar month holding the winter solstice of
// Gregorian `year` (month 11) begins.
int64_t LunarMonth11(int64_t year, double offsetHours);

LunarDate SolarToLunarAstronomical(int64_t day, double offsetHours);

}  // namespace qv
