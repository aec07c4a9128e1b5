// calendar/lunar.cpp - table lookups and the astronomical lunisolar method.

#include "calendar/lunar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calendar/lunar_month_table.h"
#include "foundation/civil_time.h"
#include "foundation/text.h"

namespace qv {
namespace {

constexpr int64_t kTableFirstDay = -25567;  // 1900-01-01
constexpr int64_t kTableLastDay = 29596;    // 2051-01-12: last row start + 29
constexpr int64_t kJulianDayOf1970 = 2440588;

// Beyond this distance from 1970 (about 2.7 million years) the truncated
// series are meaningless; staying inside it also keeps every double -> int64
// conversion and every year in range.
constexpr int64_t kMaxAstronomicalDays = 1'000'000'000;
constexpr int64_t kMaxAstronomicalYear = 2'700'000;

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kSynodicMonth = 29.530588853;

double SinDeg(double degrees) { return std::sin(degrees * kDegree); }

// floor() into int64 without undefined behaviour for values no caller should
// produce (NaN, or magnitudes beyond 2^62).
int64_t FloorToInt64(double x) {
    constexpr double kLimit = 4.6e18;
    if (!(x == x)) return 0;
    double f = std::floor(x);
    if (f > kLimit) return static_cast<int64_t>(kLimit);
    if (f < -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(f);
}

int64_t LocalNewMoonDay(int64_t k, double offsetHours) {
    return FloorToInt64(NewMoonDay(k) + 0.5 + offsetHours / 24.0);
}

int64_t JulianDayFromCivil(int64_t year, int64_t month, int64_t day) {
    return DaysFromCivil(year, month, day) + kJulianDayOf1970;
}

// Offset (in months after month 11) of the leap month in the lunar year whose
// month 11 begins on a11: the first month without a principal solar term.
int64_t LeapMonthOffset(int64_t a11, double offsetHours) {
    int64_t k = FloorToInt64((a11 - 2415021.076998695) / kSynodicMonth + 0.5);
    int64_t i = 1;
    int32_t arc = SunLongitudeSector(LocalNewMoonDay(k + i, offsetHours), offsetHours);
    int32_t last = 0;
    do {
        last = arc;
        ++i;
        arc = SunLongitudeSector(LocalNewMoonDay(k + i, offsetHours), offsetHours);
    } while (arc != last && i < 14);
    return i - 1;
}

LunarDate TableLookup(int64_t day, bool& found) {
    found = false;
    const LunarMonthRow* begin = kLunarMonthTable;
    const LunarMonthRow* end = kLunarMonthTable + kLunarMonthTableSize;
    // Last row whose firstDay is not after `day`.
    const LunarMonthRow* next = std::upper_bound(
        begin, end, day, [](int64_t d, const LunarMonthRow& row) { return d < row.firstDay; });
    if (next == begin) return {};
    const LunarMonthRow& row = *(next - 1);
    int64_t offset = day - row.firstDay;
    if (offset > 29) return {};
    found = true;
    return {row.year, row.month, static_cast<int32_t>(offset + 1), row.leap != 0};
}

}  // namespace

double LunarKindOffsetHours(LunarKind kind) {
    switch (kind) {
        case kLunarChinese: return 8.0;
        case kLunarVietnamese: return 7.0;
        default: return 9.0;
    }
}

double NewMoonDay(int64_t k) {
    const double kk = static_cast<double>(k);
    const double t = kk / 1236.85;
    const double t2 = t * t;
    const double t3 = t2 * t;
    double jd = 2415020.75933 + 29.53058868 * kk + 0.0001178 * t2 - 0.000000155 * t3;
    jd += 0.00033 * SinDeg(166.56 + 132.87 * t - 0.009173 * t2);
    const double m = 359.2242 + 29.10535608 * kk - 0.0000333 * t2 - 0.00000347 * t3;
    const double mpr = 306.0253 + 385.81691806 * kk + 0.0107306 * t2 + 0.00001236 * t3;
    const double f = 21.2964 + 390.67050646 * kk - 0.0016528 * t2 - 0.00000239 * t3;
    double c1 = (0.1734 - 0.000393 * t) * SinDeg(m) + 0.0021 * SinDeg(2 * m);
    c1 = c1 - 0.4068 * SinDeg(mpr) + 0.0161 * SinDeg(2 * mpr);
    c1 = c1 - 0.0004 * SinDeg(3 * mpr);
    c1 = c1 + 0.0104 * SinDeg(2 * f) - 0.0051 * SinDeg(m + mpr);
    c1 = c1 - 0.0074 * SinDeg(m - mpr) + 0.0004 * SinDeg(2 * f + m);
    c1 = c1 - 0.0004 * SinDeg(2 * f - m) - 0.0006 * SinDeg(2 * f + mpr);
    c1 = c1 + 0.0010 * SinDeg(2 * f - mpr) + 0.0005 * SinDeg(2 * mpr + m);
    double deltaT;
    if (t < -11) {
        deltaT = 0.001 + 0.000839 * t + 0.0002261 * t2 - 0.00000845 * t3 - 0.000000081 * t * t3;
    } else {
        deltaT = -0.000278 + 0.000265 * t + 0.000262 * t2;
    }
    return jd + c1 - deltaT;
}

int32_t SunLongitudeSector(int64_t jdn, double offsetHours) {
    const double t = (static_cast<double>(jdn) - 2451545.5 - offsetHours / 24.0) / 36525.0;
    const double t2 = t * t;
    const double m = 357.5291 + 35999.0503 * t - 0.0001559 * t2 - 0.00000048 * t * t2;
    const double l0 = 280.46645 + 36000.76983 * t + 0.0003032 * t2;
    double dl = (1.9146 - 0.004817 * t - 0.000014 * t2) * SinDeg(m);
    dl = dl + (0.019993 - 0.000101 * t) * SinDeg(2 * m) + 0.00029 * SinDeg(3 * m);
    constexpr double kTurn = 2.0 * std::numbers::pi;
    double l = (l0 + dl) * kDegree;
    l = l - kTurn * std::floor(l / kTurn);
    // Rounding can only push a wild input onto the edge; keep the sector valid.
    return static_cast<int32_t>(std::clamp<int64_t>(FloorToInt64(l / std::numbers::pi * 6.0), 0, 11));
}

int64_t LunarMonth11(int64_t year, double offsetHours) {
    year = std::clamp(year, -kMaxAstronomicalYear, kMaxAstronomicalYear);
    const int64_t off = JulianDayFromCivil(year, 12, 31) - 2415021;
    const int64_t k = FloorToInt64(static_cast<double>(off) / kSynodicMonth);
    int64_t nm = LocalNewMoonDay(k, offsetHours);
    if (SunLongitudeSector(nm, offsetHours) >= 9) nm = LocalNewMoonDay(k - 1, offsetHours);
    return nm;
}

LunarDate SolarToLunarAstronomical(int64_t day, double offsetHours) {
    if (day < -kMaxAstronomicalDays || day > kMaxAstronomicalDays) return {};
    const int64_t n = day + kJulianDayOf1970;
    int32_t y = 0, mo = 0, d = 0;
    CivilFromDays(day, y, mo, d);
    int64_t k = FloorToInt64((n - 2415021.076998695) / kSynodicMonth);
    int64_t start = LocalNewMoonDay(k + 1, offsetHours);
    // The mean estimate can run ahead of the true new moons: when both fall
    // after the day, the month holding it began one new moon earlier still
    // (else the day would be day 0 of a month).
    for (int32_t back = 0; start > n && back < 3; ++back) start = LocalNewMoonDay(k--, offsetHours);
    int64_t a11 = LunarMonth11(y, offsetHours);
    int64_t b11 = a11;
    int64_t lunarYear;
    if (a11 >= start) {
        lunarYear = y;
        a11 = LunarMonth11(y - 1, offsetHours);
    } else {
        lunarYear = y + 1;
        b11 = LunarMonth11(y + 1, offsetHours);
    }
    LunarDate out;
    out.day = static_cast<int32_t>(n - start + 1);
    const int64_t diff = FloorToInt64(static_cast<double>(start - a11) / 29.0);
    int64_t month = diff + 11;
    if (b11 - a11 > 365) {
        const int64_t leapOffset = LeapMonthOffset(a11, offsetHours);
        if (diff >= leapOffset) {
            month = diff + 10;
            out.leap = diff == leapOffset;
        }
    }
    if (month > 12) month -= 12;
    if (month >= 11 && diff < 4) lunarYear -= 1;
    out.year = static_cast<int32_t>(lunarYear);
    out.month = static_cast<int32_t>(month);
    return out;
}

LunarDate SolarToLunar(LunarKind kind, int64_t day) {
    if (kind == kLunarKorean && day >= kTableFirstDay && day <= kTableLastDay) {
        bool found = false;
        LunarDate date = TableLookup(day, found);
        if (found) return date;
    }
    return SolarToLunarAstronomical(day, LunarKindOffsetHours(kind));
}

int64_t LunarToSolar(int32_t year, int32_t month, int32_t day, bool leap, LunarKind kind) {
    // No lunar date has these; the search below would only confirm it.
    if (month < 1 || month > 12 || day < 1 || day > 30) return -1;
    if (year < -kMaxAstronomicalYear || year > kMaxAstronomicalYear) return -1;

    if (kind == kLunarKorean) {
        // Rows in chronological order have non-decreasing lunar years, so the
        // year's rows (at most 13) are one run found by binary search.
        const LunarMonthRow* const begin = kLunarMonthTable;
        const LunarMonthRow* const end = kLunarMonthTable + kLunarMonthTableSize;
        const LunarMonthRow* row = std::lower_bound(
            begin, end, year, [](const LunarMonthRow& r, int32_t y) { return r.year < y; });
        for (; row != end && row->year == year; ++row) {
            if (row->month != month || (row->leap != 0) != leap) continue;
            const int64_t length = row + 1 != end ? (row + 1)->firstDay - row->firstDay : 30;
            if (day <= length) return row->firstDay + day - 1;
            break;
        }
    }

    const int64_t first = DaysFromCivil(year, 1, 1) - 10;
    // Inside the table every candidate day converts through the table, which
    // the row scan above has already asked: the search could only agree.
    if (kind == kLunarKorean && first >= kTableFirstDay && first + 449 <= kTableLastDay) return -1;
    for (int64_t d = first; d < first + 450; ++d) {
        const LunarDate l = SolarToLunar(kind, d);
        if (l.year == year && l.month == month && l.day == day && l.leap == leap) return d;
    }
    return -1;
}

LunarKind LunarKindFromText(const std::string& text) {
    if (text.size() < 4) return kLunarKorean;
    const std::string lower = ToLower(text);
    if (lower.find("chin") != std::string::npos) return kLunarChinese;
    if (lower.find("viet") != std::string::npos) return kLunarVietnamese;
    return kLunarKorean;
}

}  // namespace qv
