// calendar/recurrence_rule.cpp - reading and writing RRULE text.

#include "calendar/recurrence_rule.h"

#include <cstdio>
#include <limits>

#include "foundation/civil_time.h"
#include "foundation/text.h"

namespace qv {
namespace {

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool IsSpaceAscii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendByDay(RecurrenceRule& rule, const std::string& value) {
    for (const std::string& raw : Split(value, ',')) {
        const std::string item = Trim(raw);
        if (item.size() < 2) continue;
        const int32_t weekday = WeekdayFromCode(item.substr(item.size() - 2));
        if (weekday < 0) continue;
        int32_t ordinal = 0;
        if (item.size() >= 3) ordinal = ParseLeadingInt(item.substr(0, item.size() - 2));
        if (ordinal < -53 || ordinal > 53) continue;
        rule.byDay.push_back({ordinal, weekday});
    }
}

void ReadUntil(RecurrenceRule& rule, const std::string& value) {
    bool isDate = false;
    bool isUtc = false;
    const std::optional<int64_t> t = ParseDateTime(value, &isDate, &isUtc);
    rule.hasUntil = t.has_value();
    rule.untilDate = rule.hasUntil && isDate;
    rule.untilUtc = rule.hasUntil && isUtc;
    rule.until = 0;
    if (!t) return;
    rule.until = *t;
    // A date means the whole of that day.
    if (isDate && rule.until <= std::numeric_limits<int64_t>::max() - 86399) rule.until += 86399;
}

}  // namespace

int32_t ParseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpaceAscii(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the int32 range, so a
    // digit string of any length cannot overflow.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude < kCap) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > kCap) magnitude = kCap;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);  // -kCap is exactly INT32_MIN
}

int32_t WeekdayFromCode(const std::string& code) {
    for (int32_t i = 0; i < 7; ++i) {
        if (code == kWeekdayCodes[i]) return i;
    }
    return -1;
}

std::vector<int32_t> ParseIntList(const std::string& text) {
    std::vector<int32_t> out;
    for (const std::string& raw : Split(text, ',')) {
        const std::string item = Trim(raw);
        if (item.empty()) continue;
        out.push_back(ParseLeadingInt(item));
    }
    return out;
}

std::vector<int32_t> FilterIntList(const std::vector<int32_t>& list, int32_t limit) {
    std::vector<int32_t> out;
    for (int32_t v : list) {
        if (v != 0 && v >= -limit && v <= limit) out.push_back(v);
    }
    return out;
}

std::string JoinIntList(const std::vector<int32_t>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(list[i]);
    }
    return out;
}

std::optional<RecurrenceRule> RecurrenceRule::Parse(const std::string& input) {
    std::string text = Trim(input);
    if (StartsWithNoCase(text, "RRULE:")) text = text.substr(6);
    if (text.empty()) return std::nullopt;

    RecurrenceRule rule;
    for (const std::string& part : Split(text, ';')) {
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = UpperAscii(Trim(part.substr(0, eq)));
        const std::string raw = Trim(part.substr(eq + 1));
        const std::string value = UpperAscii(raw);

        if (name == "FREQ") {
            if (value == "DAILY") rule.freq = kFreqDaily;
            else if (value == "WEEKLY") rule.freq = kFreqWeekly;
            else if (value == "MONTHLY") rule.freq = kFreqMonthly;
            else if (value == "YEARLY") rule.freq = kFreqYearly;
            else return std::nullopt;
        } else if (name == "INTERVAL") {
            const int32_t n = ParseLeadingInt(raw);
            rule.interval = n < 2 ? 1 : n;
        } else if (name == "COUNT") {
            const int32_t n = ParseLeadingInt(raw);
            rule.count = n < 1 ? 0 : n;
        } else if (name == "UNTIL") {
            ReadUntil(rule, value);
        } else if (name == "BYDAY") {
            AppendByDay(rule, value);
        } else if (name == "BYMONTHDAY") {
            rule.byMonthDay = FilterIntList(ParseIntList(raw), 31);
        } else if (name == "BYMONTH") {
            for (int32_t m : ParseIntList(raw)) {
                if (m >= 1 && m <= 12) rule.byMonth.push_back(m);
            }
        } else if (name == "BYSETPOS") {
            rule.bySetPos = FilterIntList(ParseIntList(raw), 366);
        } else if (name == "BYYEARDAY") {
            rule.byYearDay = FilterIntList(ParseIntList(raw), 366);
        } else if (name == "BYWEEKNO") {
            rule.byWeekNo = FilterIntList(ParseIntList(raw), 53);
        } else if (name == "WKST") {
            const int32_t wd = WeekdayFromCode(value);
            if (wd >= 0) rule.wkst = wd;
        } else if (name == "RSCALE") {
            if (value == "DANGI" || value == "KOREAN") rule.rscale = kRscaleKorean;
            else if (value == "CHINESE") rule.rscale = kRscaleChinese;
            else if (value != "GREGORIAN" && value != "GREGORY") return std::nullopt;
        } else if (name == "SKIP") {
            if (value == "BACKWARD") rule.skip = kSkipBackward;
            else if (value == "FORWARD") rule.skip = kSkipForward;
            else rule.skip = kSkipOmit;
        }
        // Other names (BYHOUR, BYMINUTE, BYSECOND, X-...) are not used here.
    }
    if (rule.freq == 0) return std::nullopt;
    return rule;
}

std::string RecurrenceRule::ToString() const {
    std::string out;
    if (rscale == kRscaleKorean) out += "RSCALE=DANGI;";
    else if (rscale == kRscaleChinese) out += "RSCALE=CHINESE;";
    out += "FREQ=";
    if (freq >= 1 && freq <= 4) out += kFrequencyNames[freq];
    if (rscale != kRscaleGregorian && skip == kSkipBackward) out += ";SKIP=BACKWARD";
    if (rscale != kRscaleGregorian && skip == kSkipForward) out += ";SKIP=FORWARD";
    if (interval >= 2) out += ";INTERVAL=" + std::to_string(interval);
    if (count > 0) out += ";COUNT=" + std::to_string(count);
    if (hasUntil) {
        const CivilTime c = SecondsToCivil(until);
        char buf[64];
        if (untilDate) {
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
        } else {
            std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%s", c.year, c.month, c.day,
                          c.hour, c.minute, c.second, untilUtc ? "Z" : "");
        }
        out += ";UNTIL=";
        out += buf;
    }
    if (!byDay.empty()) {
        out += ";BYDAY=";
        for (std::size_t i = 0; i < byDay.size(); ++i) {
            if (i > 0) out += ',';
            if (byDay[i].ordinal != 0) out += std::to_string(byDay[i].ordinal);
            const int32_t wd = byDay[i].weekday;
            if (wd >= 0 && wd <= 6) out += kWeekdayCodes[wd];
        }
    }
    if (!byMonthDay.empty()) out += ";BYMONTHDAY=" + JoinIntList(byMonthDay);
    if (!byMonth.empty()) out += ";BYMONTH=" + JoinIntList(byMonth);
    if (!byYearDay.empty()) out += ";BYYEARDAY=" + JoinIntList(byYearDay);
    if (!byWeekNo.empty()) out += ";BYWEEKNO=" + JoinIntList(byWeekNo);
    if (!bySetPos.empty()) out += ";BYSETPOS=" + JoinIntList(bySetPos);
    if (wkst != 1 && wkst >= 0 && wkst <= 6) out += ";WKST=" + std::string(kWeekdayCodes[wkst]);
    return out;
}

}  // namespace qv
