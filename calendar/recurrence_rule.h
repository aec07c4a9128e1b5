// calendar/recurrence_rule.h - RecurrenceRule: one RRULE (RFC 5545 with the
// RSCALE and SKIP parts of RFC 7529) as plain data, read from and written
// back to its text form (the value of the property, without "RRULE:").
//
// Parsing never throws: text that cannot be used gives no rule, and a
// malformed item or out-of-range value inside a usable rule is dropped or
// clamped. Numbers are outside input: any digit string reads without
// overflow, clamped to the int32 range. Expansion lives elsewhere; this file
// knows nothing of time zones or occurrences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Indexed by weekday number, 0 = Sunday .. 6 = Saturday.
inline constexpr const char* kWeekdayCodes[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
// Indexed by RecurrenceRule::freq; index 0 is a rule still being read.
inline constexpr const char* kFrequencyNames[8] = {"",       "DAILY",  "WEEKLY",   "MONTHLY",
                                                   "YEARLY", "HOURLY", "MINUTELY", "SECONDLY"};

inline constexpr int32_t kFreqDaily = 1;
inline constexpr int32_t kFreqWeekly = 2;
inline constexpr int32_t kFreqMonthly = 3;
inline constexpr int32_t kFreqYearly = 4;
// Steps shorter than a day, numbered after the older four so that stored
// numbers keep their meaning.
inline constexpr int32_t kFreqHourly = 5;
inline constexpr int32_t kFreqMinutely = 6;
inline constexpr int32_t kFreqSecondly = 7;

inline constexpr int32_t kRscaleGregorian = 0;
inline constexpr int32_t kRscaleKorean = 1;   // written "DANGI"
inline constexpr int32_t kRscaleChinese = 2;

inline constexpr int32_t kSkipOmit = 0;
inline constexpr int32_t kSkipBackward = 1;
inline constexpr int32_t kSkipForward = 2;

struct WeekdayNum {
    int32_t ordinal = 0;  // -53..53; 0 = every such weekday of the period
    int32_t weekday = 0;  // 0 = SU .. 6 = SA
    bool operator==(const WeekdayNum&) const = default;
};

struct RecurrenceRule {
    int32_t rscale = kRscaleGregorian;  // 0 Gregorian, 1 Korean, 2 Chinese lunisolar
    int32_t skip = kSkipOmit;           // missing lunar dates: 0 OMIT, 1 BACKWARD, 2 FORWARD
    int32_t freq = 0;                   // 1-7 (kFreq*); 0 only while reading
    int32_t interval = 1;               // at least 1
    int32_t count = 0;                  // 0 = unlimited
    int64_t until = 0;                  // last allowed start, seconds; a date UNTIL is 23:59:59 of it
    bool hasUntil = false;
    bool untilUtc = false;              // written with "Z"
    bool untilDate = false;             // a date without time
    std::vector<WeekdayNum> byDay;
    std::vector<int32_t> byMonthDay;    // -31..31, no 0
    std::vector<int32_t> byMonth;       // 1..12; in a lunar rule -m is leap month m (written "mL")
    std::vector<int32_t> bySetPos;      // -366..366, no 0
    std::vector<int32_t> byYearDay;     // -366..366, no 0
    std::vector<int32_t> byWeekNo;      // -53..53, no 0
    std::vector<int32_t> byHour;        // 0..23
    std::vector<int32_t> byMinute;      // 0..59
    std::vector<int32_t> bySecond;      // 0..59
    int32_t wkst = 1;                   // week start weekday; Monday

    bool operator==(const RecurrenceRule&) const = default;

    // Empty for empty text, a missing FREQ, or a FREQ or RSCALE value this
    // program does not know. An "RRULE:" prefix (any case) is accepted.
    static std::optional<RecurrenceRule> Parse(const std::string& text);

    // The text in a fixed order: RSCALE, FREQ, SKIP, INTERVAL, COUNT, UNTIL,
    // BYDAY, BYMONTHDAY, BYMONTH, BYYEARDAY, BYWEEKNO, BYSETPOS, BYHOUR,
    // BYMINUTE, BYSECOND, WKST; defaults are left out. A Gregorian rule with
    // SKIP is written with RSCALE=GREGORIAN, which RFC 7529 asks of SKIP.
    // Parse(ToString()) gives the rule back.
    std::string ToString() const;
};

// 0-6 for exactly "SU".."SA" (upper case, nothing around it), else -1.
int32_t WeekdayFromCode(std::string_view code);

// The integers of a comma-separated list: items trimmed, empty items skipped,
// each read like atoi (leading sign, digits up to the first other character,
// 0 when there are none), but saturating at the int32 range instead of
// overflowing.
std::vector<int32_t> ParseIntList(std::string_view text);

// Keeps, in order, the values that are not 0 and lie within -limit..limit.
std::vector<int32_t> FilterIntList(const std::vector<int32_t>& list, int32_t limit);

// "1,-1,15"
std::string JoinIntList(const std::vector<int32_t>& list);

// One decimal integer as ParseIntList reads each item.
int32_t ParseLeadingInt(std::string_view text);

}  // namespace qv
