// foundation/civil_time.cpp - civil-date arithmetic (the era algorithm) and
// the two parsers of outside date texts.
#include "foundation/civil_time.h"

#include <cstdio>
#include <cstring>

#include "foundation/text.h"

namespace qv {

// Converts between seconds, day numbers and calendar fields, and between these and text. Writing
// goes from seconds through SecondsToCivil, which splits off the day with FloorDays and turns it
// into a date with CivilFromDays; parsing reads fields from text and joins them in ToSeconds by
// way of DaysFromCivil. Both date conversions count years from March 1, so the leap day falls at
// the end of a year. FloorDays corrects C++ division, which truncates toward zero: second -1
// belongs to day -1, not day 0.
int64_t FloorDays(int64_t seconds) {
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0) --days;
    return days;
}

// 2024-03-15 gives era 5, yearOfEra 24, dayOfYear 14 and dayOfEra 8780, so the result is 5 *
// 146097 + 8780 - 719468 = 19797.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    // Subtracting 399 makes the division round down for negative years: year -1 lies in era -1 as
    // yearOfEra 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;                            // [0, 399]
    const int64_t dayOfYear = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;  // from March 1
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;                                        // [0, 146096]
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, the last
    // term gives 145999 / 365 = 399; without it the result would be 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;                                        // [0, 11]
    day = static_cast<int32_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    // January and February (mp 10 and 11) were counted with the year before, so they add one back.
    year = static_cast<int32_t>(yearOfEra + era * 400 + (month <= 2));
}

CivilTime SecondsToCivil(int64_t seconds) {
    CivilTime t;
    const int64_t days = FloorDays(seconds);
    CivilFromDays(days, t.year, t.month, t.day);
    // Not seconds - days * 86400: near the 64-bit limits that product overflows.
    const int64_t rest = seconds % 86400 + (seconds % 86400 < 0 ? 86400 : 0);  // [0, 86399]
    t.hour = static_cast<int32_t>(rest / 3600);
    t.minute = static_cast<int32_t>(rest / 60 % 60);
    t.second = static_cast<int32_t>(rest % 60);
    return t;
}

int WeekdayFromDays(int64_t days) {
    // Day 0 was a Thursday, hence the 4; adding 7 keeps a negative remainder from going below
    // zero: day -5 gives 6, Saturday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

namespace {

// Every listing formats a few times per item, so the usual years are
// written digit by digit; other years keep printf's exact "%04d" form.
void PutDigits(char* out, int32_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// PutDigits needs a non-negative value that fits its width, so years outside 0 to 9999 go to
// snprintf.
bool FormatsPlainly(const CivilTime& t) { return t.year >= 0 && t.year <= 9999; }

void PutDate(char* out, const CivilTime& t) {  // "2024-03-15", 10 bytes
    PutDigits(out, t.year, 4);
    out[4] = '-';
    PutDigits(out + 5, t.month, 2);
    out[7] = '-';
    PutDigits(out + 8, t.day, 2);
}

}  // namespace

// The digit-by-digit path writes no terminating zero, so callers must use the returned length.
std::size_t WriteUtcDateTime(char* out, int64_t seconds) {
    const CivilTime t = SecondsToCivil(seconds);
    if (FormatsPlainly(t)) {
        PutDate(out, t);
        out[10] = 'T';
        PutDigits(out + 11, t.hour, 2);
        out[13] = ':';
        PutDigits(out + 14, t.minute, 2);
        out[16] = ':';
        PutDigits(out + 17, t.second, 2);
        out[19] = 'Z';
        return 20;
    }
    const int n = std::snprintf(out, kMaxTimeTextLength + 1, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month,
                                t.day, t.hour, t.minute, t.second);
    return static_cast<std::size_t>(n);
}

std::size_t WriteDate(char* out, int64_t seconds) {
    const CivilTime t = SecondsToCivil(seconds);
    if (FormatsPlainly(t)) {
        PutDate(out, t);
        return 10;
    }
    const int n = std::snprintf(out, kMaxTimeTextLength + 1, "%04d-%02d-%02d", t.year, t.month, t.day);
    return static_cast<std::size_t>(n);
}

std::string FormatUtcDateTime(int64_t seconds) {
    char text[kMaxTimeTextLength + 1];
    return std::string(text, WriteUtcDateTime(text, seconds));
}

std::string FormatDate(int64_t seconds) {
    char text[kMaxTimeTextLength + 1];
    return std::string(text, WriteDate(text, seconds));
}

namespace {

int64_t ToSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Fields are not range-checked here, so an excess carries over: hour 24 gives midnight of the
    // next day.
    return DaysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 +
           second;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> ParseDateTime(const std::string& input, bool* isDate, bool* isUtc) {
    const std::string text = Trim(input);
    if (isDate) *isDate = false;
    if (isUtc) *isUtc = false;
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    const char* s = text.c_str();
    const size_t n = text.size();

    // The fifth character tells the forms apart: a digit in 20240315, a hyphen in 2024-03-15.
    // Testing n first keeps the index in range.
    if (n > 7 && IsDigit(text[4])) {  // basic form: 20240315[T093000[Z]]
        if (std::sscanf(s, "%4d%2d%2d", &year, &month, &day) < 3) return std::nullopt;
        if (n == 8) {
            if (isDate) *isDate = true;
            return ToSeconds(year, month, day, 0, 0, 0);
        }
        if (n <= 14 || (text[8] != 'T' && text[8] != 't')) return std::nullopt;
        std::sscanf(s + 9, "%2d%2d%2d", &hour, &minute, &second);
        if (text.back() == 'Z' || text.back() == 'z') {
            if (isUtc) *isUtc = true;
        }
        return ToSeconds(year, month, day, hour, minute, second);
    }
    if (n <= 9) return std::nullopt;

    // extended form: 2024-03-15[Thh:mm[:ss][Z|+hh[:mm]]]
    if (std::sscanf(s, "%4d-%2d-%2d", &year, &month, &day) < 3) return std::nullopt;
    if (n == 10) {
        if (isDate) *isDate = true;
        return ToSeconds(year, month, day, 0, 0, 0);
    }
    // Index 10 is skipped unread, so a T or a space may separate date and time; two fields suffice
    // because the seconds default to 0.
    if (std::sscanf(s + 11, "%2d:%2d:%2d", &hour, &minute, &second) < 2) return std::nullopt;
    int64_t result = ToSeconds(year, month, day, hour, minute, second);

    size_t zone = std::string::npos;
    // Starts after "2024-03-15T09:30", 16 characters, so the hyphens of the date are not taken for
    // an offset sign.
    for (size_t i = 16; i < n; ++i) {
        char c = text[i];
        if (c == 'Z' || c == 'z' || c == '+' || c == '-') {
            zone = i;
            break;
        }
    }
    if (zone == std::string::npos) return result;  // floating: the caller resolves it
    if (text[zone] == 'Z' || text[zone] == 'z') {
        if (isUtc) *isUtc = true;
        return result;
    }
    std::string digits;
    for (size_t i = zone + 1; i < n && digits.size() < 4; ++i) {
        if (text[i] == ':') continue;
        if (!IsDigit(text[i])) break;
        digits += text[i];
    }
    if (digits.size() != 2 && digits.size() != 4) return result;  // unusable offset: ignored
    const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int minutes = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
    const int64_t offset = (int64_t{hours} * 60 + minutes) * 60;
    // A zone ahead of UTC is subtracted: 09:30+09:00 has offset 32400 and becomes 00:30 UTC.
    result += text[zone] == '+' ? -offset : offset;
    if (isUtc) *isUtc = true;
    return result;
}

std::optional<int64_t> ParseHttpDate(const std::string& input) {
    std::string text = Trim(input);
    size_t comma = text.find(',');
    // The weekday before the comma is dropped without being compared with the date.
    if (comma != std::string::npos) text = Trim(text.substr(comma + 1));
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char monthName[4] = {}, zone[8] = {};  // widths keep sscanf clear of integer overflow
    if (std::sscanf(text.c_str(), "%9d %3s %9d %9d:%9d:%9d %7s", &day, monthName, &year, &hour, &minute,
                    &second, zone) != 7)
        return std::nullopt;
    if (std::strcmp(zone, "GMT") != 0 && std::strcmp(zone, "UTC") != 0) return std::nullopt;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(monthName, kMonths[i]) == 0) month = i + 1;
    }
    if (month == 0) return std::nullopt;
    // Second 60 is let through for a leap second; ToSeconds carries it into the next minute.
    if (day < 1 || day > 31 || year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return std::nullopt;
    return ToSeconds(year, month, day, hour, minute, second);
}

}  // namespace qv
