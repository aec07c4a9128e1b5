// foundation/civil_time.h - civil-date arithmetic and the text forms of instants.
// Instants are signed seconds since 1970-01-01T00:00:00Z; day numbers are
// signed days since 1970-01-01. All UTC, proleptic Gregorian, no range checks:
// month 13 or day 0 enter the arithmetic unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

struct CivilTime {
    int32_t year = 1970;
    int32_t month = 1;   // 1-12
    int32_t day = 1;     // 1-31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

int64_t FloorDays(int64_t seconds);                          // rounds toward minus infinity
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
void CivilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day);
CivilTime SecondsToCivil(int64_t seconds);
int WeekdayFromDays(int64_t days);                           // 0 = Sunday .. 6 = Saturday
bool IsLeapYear(int64_t year);

std::string FormatUtcDateTime(int64_t seconds);  // "2024-03-15T09:30:00Z"
std::string FormatDate(int64_t seconds);         // "2024-03-15" (UTC date)
// The same texts written to out, which has room for kMaxTimeTextLength + 1
// bytes; the length written (no terminating zero counted).
inline constexpr std::size_t kMaxTimeTextLength = 63;
std::size_t WriteUtcDateTime(char* out, int64_t seconds);
std::size_t WriteDate(char* out, int64_t seconds);

// iCalendar basic ("20240315", "20240315T093000Z") and ISO 8601 extended
// ("2024-03-15", "2024-03-15T09:30:00+09:00", "2024-03-15 09:30") forms.
// A time without a zone is returned as if it were UTC with isUtc clear
// (a floating time the caller resolves).
std::optional<int64_t> ParseDateTime(const std::string& text, bool* isDate = nullptr,
                                     bool* isUtc = nullptr);

// "Tue, 15 Nov 1994 08:12:31 GMT" (the zone must be GMT or UTC).
std::optional<int64_t> ParseHttpDate(const std::string& text);

}  // namespace qv
