// calendar/recurrence_rule.cpp - reading and writing RRULE text.

#include "calendar/recurrence_rule.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

#include "foundation/civil_time.h"
#include "foundation/text.h"

namespace qv {
namespace {

// Parsing works on views of the input: the usual short rule is read without
// a single allocation beyond the lists the rule itself holds. Every test is
// hand-written ASCII, so no process locale can change a result.

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSpaceAscii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigitAscii(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the caller's storage, so it is valid just as long as the text behind
// it. Text made of spaces alone gives an empty view, since begin runs up to end before the second
// loop starts.
std::string_view TrimView(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpaceAscii(text[begin])) ++begin;
    while (end > begin && IsSpaceAscii(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// True when `text`, upper-cased byte by byte, is exactly `upper`.
bool EqualsUpper(std::string_view text, std::string_view upper) {
    // `upper` must already be upper-case, since only `text` is folded: "freq" matches "FREQ", but
    // nothing with letters matches a lower-case `upper`.
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (UpperAscii(text[i]) != upper[i]) return false;
    }
    return true;
}

// WeekdayFromCode of the text upper-cased.
int32_t WeekdayFromCodeUpper(std::string_view text) {
    // The size test has to come first, because both bytes are read unchecked below. The small
    // array avoids a heap copy and lives long enough, as the view of it is used only during the
    // call.
    if (text.size() != 2) return -1;
    const char code[2] = {UpperAscii(text[0]), UpperAscii(text[1])};
    return WeekdayFromCode(std::string_view(code, 2));
}

// Room for one more item than the text has commas: one allocation per list.
template <typename T>
void ReserveForItems(std::vector<T>& list, std::string_view text) {
    // The current size is added because BYDAY and BYMONTH append to what an earlier part left.
    // Empty or rejected items make this an overestimate, which costs only capacity: "MO,,TU"
    // reserves three places and fills two.
    list.reserve(list.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
}

// Calls `use` with ParseLeadingInt of every non-empty trimmed item of a
// comma-separated list, in order.
template <typename Use>
void ForEachListInt(std::string_view text, Use&& use) {
    // The loop ends at the item that has no comma after it. After a trailing comma pos equals
    // text.size(), which find and substr both accept, so "1,,2," yields an empty last item and the
    // calls are use(1) and use(2).
    for (std::size_t pos = 0;;) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view item =
            TrimView(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // An empty item must be skipped here, because ParseLeadingInt would turn it into 0, and 0
        // is a legal hour, minute or second.
        if (!item.empty()) use(ParseLeadingInt(item));
        if (comma == std::string_view::npos) return;
        pos = comma + 1;
    }
}

// Replaces `list` with the list's values that are not 0 and lie within -limit..limit.
void ReadFilteredList(std::string_view text, int32_t limit, std::vector<int32_t>& list) {
    // Clearing first means that a repeated part such as a second BYMONTHDAY replaces the first,
    // unlike BYDAY and BYMONTH, which accumulate.
    list.clear();
    ReserveForItems(list, text);
    ForEachListInt(text, [&](int32_t v) {
        // Negative values count from the end and are kept; 0 is no position and is also what
        // ParseLeadingInt returns for text without digits. With limit 31, "0,15,-1,40" leaves 15
        // and -1.
        if (v != 0 && v >= -limit && v <= limit) list.push_back(v);
    });
}

// Replaces `list` with the list's values within 0..max.
void ReadRangeList(std::string_view text, int32_t max, std::vector<int32_t>& list) {
    list.clear();
    ReserveForItems(list, text);
    ForEachListInt(text, [&](int32_t v) {
        // Zero is kept here, unlike in ReadFilteredList, because it is a real hour, minute or
        // second.
        if (v >= 0 && v <= max) list.push_back(v);
    });
}

// Months 1..12; an item ending in "L" (RFC 7529 leap month) is kept as -m.
void AppendByMonth(RecurrenceRule& rule, std::string_view value) {
    ReserveForItems(rule.byMonth, value);
    for (std::size_t pos = 0;;) {
        const std::size_t comma = value.find(',', pos);
        const std::string_view item =
            TrimView(value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (!item.empty()) {
            // ParseLeadingInt stops at the first non-digit, so "5L" reads as 5 and the suffix is
            // tested separately. The range test on the next lines sees the value before it is
            // negated, so a typed "-5" is dropped and a negative entry in byMonth can only come
            // from an "L" item.
            const int32_t m = ParseLeadingInt(item);
            const bool leap = item.size() >= 2 && UpperAscii(item.back()) == 'L';
            if (m >= 1 && m <= 12) rule.byMonth.push_back(leap ? -m : m);
        }
        if (comma == std::string_view::npos) return;
        pos = comma + 1;
    }
}

// An item is read from its end: the last two bytes are the weekday and whatever precedes them is
// the ordinal, so "-1FR" gives ordinal -1 with FR. An item with an unknown weekday is dropped
// without rejecting the rule.
void AppendByDay(RecurrenceRule& rule, std::string_view value) {
    ReserveForItems(rule.byDay, value);
    for (std::size_t pos = 0;;) {
        const std::size_t comma = value.find(',', pos);
        const std::string_view item =
            TrimView(value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // Without this test size() - 2 would wrap around for an item of one byte or none.
        if (item.size() >= 2) {
            const int32_t weekday = WeekdayFromCodeUpper(item.substr(item.size() - 2));
            if (weekday >= 0) {
                // Ordinal 0 stands for a weekday with no number, and ToString writes it back as
                // the bare code.
                int32_t ordinal = 0;
                if (item.size() >= 3) ordinal = ParseLeadingInt(item.substr(0, item.size() - 2));
                // Besides dropping items like "60MO", this range keeps the key computed in
                // RemoveDuplicateItems inside its table.
                if (ordinal >= -53 && ordinal <= 53) rule.byDay.push_back({ordinal, weekday});
            }
        }
        if (comma == std::string_view::npos) return;
        pos = comma + 1;
    }
}

// Keeps the first of equal items, in their order: a rule's lists then hold no
// more than their legal values, however long the text. key maps an item into
// 0..keys-1.
template <typename T, typename Key>
void RemoveDuplicates(std::vector<T>& list, std::size_t keys, Key key) {
    if (list.size() < 2) return;
    // The table is indexed without a bounds check, so key must return less than `keys` for every
    // item in the list.
    std::vector<bool> seen(keys);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t k = key(list[i]);
        if (seen[k]) continue;
        seen[k] = true;
        // Compaction in place is sound because kept is at most i, so no unread item is
        // overwritten. For 3,1,3,2 the second 3 is skipped, 2 moves into its slot and the list is
        // cut to 3,1,2.
        list[kept++] = list[i];
    }
    list.resize(kept);
}

// Shifts -limit..limit onto 0..2*limit, so limit 31 needs 63 keys and -31 maps to 0. Lists that
// hold only 0..limit fit too and leave the lower half of the table unused.
void RemoveDuplicates(std::vector<int32_t>& list, int32_t limit) {
    RemoveDuplicates(list, static_cast<std::size_t>(2 * limit + 1),
                     [limit](int32_t v) { return static_cast<std::size_t>(v + limit); });
}

// The limits here must be at least as wide as those used when the lists are read in Parse.
// Widening a range there alone would let a value index past the end of the table.
void RemoveDuplicateItems(RecurrenceRule& rule) {
    // Ordinals -53..53 are 107 values with seven weekdays each, 749 keys in all; the largest,
    // ordinal 53 with weekday 6, maps to 106 * 7 + 6 = 748.
    RemoveDuplicates(rule.byDay, 107 * 7, [](const WeekdayNum& d) {
        return static_cast<std::size_t>((d.ordinal + 53) * 7 + d.weekday);
    });
    RemoveDuplicates(rule.byMonthDay, 31);
    RemoveDuplicates(rule.byMonth, 12);
    RemoveDuplicates(rule.bySetPos, 366);
    RemoveDuplicates(rule.byYearDay, 366);
    RemoveDuplicates(rule.byWeekNo, 53);
    RemoveDuplicates(rule.byHour, 23);
    RemoveDuplicates(rule.byMinute, 59);
    RemoveDuplicates(rule.bySecond, 59);
}

// Empty text counts as all digits, so callers check the length before they rely on the answer.
bool AllDigits(std::string_view text) {
    for (char c : text) {
        if (!IsDigitAscii(c)) return false;
    }
    return true;
}

// There is no check for digits or overflow: callers run AllDigits first and pass at most four
// characters.
int32_t DigitsValue(std::string_view digits) {
    int32_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

// The iCalendar basic forms as ParseDateTime reads them ("20240315",
// "20240315T093000" with anything after the seconds, "Z" last meaning UTC),
// without its scanf calls; nothing for any other text, which goes to
// ParseDateTime itself.
std::optional<int64_t> ParseBasicDateTime(std::string_view text, bool& isDate, bool& isUtc) {
    // When nothing is returned the two flags are left untouched, so the caller must not read them
    // until another parser has run.
    if (text.size() < 8 || !AllDigits(text.substr(0, 8))) return std::nullopt;
    const int64_t days = DaysFromCivil(DigitsValue(text.substr(0, 4)), DigitsValue(text.substr(4, 2)),
                                       DigitsValue(text.substr(6, 2)));
    if (text.size() == 8) {
        isDate = true;
        isUtc = false;
        // Midnight of the day in seconds since 1970: "20240315" is day 19797, which gives
        // 1710460800.
        return days * 86400;
    }
    // Fifteen is eight date digits, the "T" and six time digits. A shorter time such as
    // "20240315T0930" is left to the general parser.
    if (text.size() < 15 || UpperAscii(text[8]) != 'T' || !AllDigits(text.substr(9, 6))) return std::nullopt;
    isDate = false;
    isUtc = UpperAscii(text.back()) == 'Z';
    // Continuing the example, "20240315T093000" adds 9 * 3600 + 30 * 60 = 34200 and gives
    // 1710495000. Whether that is UTC or local time is told only by isUtc; the number is not
    // shifted.
    return days * 86400 + int64_t{DigitsValue(text.substr(9, 2))} * 3600 +
           int64_t{DigitsValue(text.substr(11, 2))} * 60 + DigitsValue(text.substr(13, 2));
}

// `value` is trimmed.
void ReadUntil(RecurrenceRule& rule, std::string_view value) {
    bool isDate = false;
    bool isUtc = false;
    std::optional<int64_t> t = ParseBasicDateTime(value, isDate, isUtc);
    if (!t) {
        // Only this fallback needs an owned, upper-cased copy; the basic forms are read straight
        // from the view.
        std::string upper(value);
        for (char& c : upper) c = UpperAscii(c);
        t = ParseDateTime(upper, &isDate, &isUtc);
    }
    // All four fields are assigned on each call, so a later UNTIL fully replaces an earlier one.
    // Unreadable text leaves hasUntil false and does not reject the rule.
    rule.hasUntil = t.has_value();
    rule.untilDate = rule.hasUntil && isDate;
    rule.untilUtc = rule.hasUntil && isUtc;
    rule.until = 0;
    if (!t) return;
    // A date-only value is then moved to its last second, so that events later that day still fall
    // within the limit: 1710460800 becomes 1710547199. The range test there keeps the addition
    // from overflowing.
    rule.until = *t;
    // A date means the whole of that day.
    if (isDate && rule.until <= std::numeric_limits<int64_t>::max() - 86399) rule.until += 86399;
}

}  // namespace

// Reads optional spaces, one optional sign and then digits, ignoring what follows: "12abc" is 12,
// while "", "-" and "abc" are all 0. Callers cannot tell a written 0 from text without a number.
int32_t ParseLeadingInt(std::string_view text) {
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
    // Growth stops once the cap 2147483648 is reached, so the largest intermediate value is about
    // ten times the cap and fits easily. For "99999999999" ten digits give 9999999999, the
    // eleventh is skipped, the clamp brings it to the cap and the result is 2147483647.
    int64_t magnitude = 0;
    for (; i < text.size() && IsDigitAscii(text[i]); ++i) {
        if (magnitude < kCap) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > kCap) magnitude = kCap;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);  // -kCap is exactly INT32_MIN
}

// The match is exact, so lower-case codes give -1; WeekdayFromCodeUpper is the variant for raw
// rule text. The result is the index into kWeekdayCodes, which ToString uses to write the code
// back.
int32_t WeekdayFromCode(std::string_view code) {
    if (code.size() != 2) return -1;
    for (int32_t i = 0; i < 7; ++i) {
        if (code[0] == kWeekdayCodes[i][0] && code[1] == kWeekdayCodes[i][1]) return i;
    }
    return -1;
}

// Nothing is filtered: order and duplicates stay, and an item without digits becomes 0, so "1,x,3"
// gives 1,0,3. FilterIntList can remove the zeros afterwards.
std::vector<int32_t> ParseIntList(std::string_view text) {
    std::vector<int32_t> out;
    ForEachListInt(text, [&](int32_t v) { out.push_back(v); });
    return out;
}

// Applies the same test as ReadFilteredList, but to a list already parsed, and returns a new one.
std::vector<int32_t> FilterIntList(const std::vector<int32_t>& list, int32_t limit) {
    std::vector<int32_t> out;
    for (int32_t v : list) {
        if (v != 0 && v >= -limit && v <= limit) out.push_back(v);
    }
    return out;
}

// The result has no spaces and no trailing comma, and an empty list gives an empty string, so
// ToString checks for emptiness before it writes a name.
std::string JoinIntList(const std::vector<int32_t>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(list[i]);
    }
    return out;
}

std::optional<RecurrenceRule> RecurrenceRule::Parse(const std::string& input) {
    // From here on everything is a view into `input`, which outlives the call; the returned rule
    // holds numbers and lists, no views.
    std::string_view text = TrimView(input);
    if (text.size() >= 6 && EqualsUpper(text.substr(0, 6), "RRULE:")) text.remove_prefix(6);
    if (text.empty()) return std::nullopt;

    RecurrenceRule rule;
    // Parts may come in any order, so checks that depend on more than one of them wait until the
    // loop has ended.
    for (std::size_t pos = 0;;) {
        const std::size_t semi = text.find(';', pos);
        const std::string_view part =
            text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        // A part without "=" is skipped, which also covers the empty part after a trailing ";".
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos) {
            // Names and values compare upper-cased; numbers read the same either way.
            const std::string_view name = TrimView(part.substr(0, eq));
            const std::string_view value = TrimView(part.substr(eq + 1));

            if (EqualsUpper(name, "FREQ")) {
                // An unknown frequency rejects the whole rule, whereas unusable list items are
                // merely dropped: without a frequency there is nothing to repeat by.
                if (EqualsUpper(value, "DAILY")) rule.freq = kFreqDaily;
                else if (EqualsUpper(value, "WEEKLY")) rule.freq = kFreqWeekly;
                else if (EqualsUpper(value, "MONTHLY")) rule.freq = kFreqMonthly;
                else if (EqualsUpper(value, "YEARLY")) rule.freq = kFreqYearly;
                else if (EqualsUpper(value, "HOURLY")) rule.freq = kFreqHourly;
                else if (EqualsUpper(value, "MINUTELY")) rule.freq = kFreqMinutely;
                else if (EqualsUpper(value, "SECONDLY")) rule.freq = kFreqSecondly;
                else return std::nullopt;
            } else if (EqualsUpper(name, "INTERVAL")) {
                const int32_t n = ParseLeadingInt(value);
                // Zero, negative and non-numeric intervals all become 1, so the stored step is
                // positive.
                rule.interval = n < 2 ? 1 : n;
            } else if (EqualsUpper(name, "COUNT")) {
                const int32_t n = ParseLeadingInt(value);
                // Zero means that no count limit applies, and ToString then leaves COUNT out.
                rule.count = n < 1 ? 0 : n;
            } else if (EqualsUpper(name, "UNTIL")) {
                ReadUntil(rule, value);
            } else if (EqualsUpper(name, "BYDAY")) {
                AppendByDay(rule, value);
            } else if (EqualsUpper(name, "BYMONTHDAY")) {
                ReadFilteredList(value, 31, rule.byMonthDay);
            } else if (EqualsUpper(name, "BYMONTH")) {
                AppendByMonth(rule, value);
            } else if (EqualsUpper(name, "BYSETPOS")) {
                ReadFilteredList(value, 366, rule.bySetPos);
            } else if (EqualsUpper(name, "BYYEARDAY")) {
                ReadFilteredList(value, 366, rule.byYearDay);
            } else if (EqualsUpper(name, "BYWEEKNO")) {
                ReadFilteredList(value, 53, rule.byWeekNo);
            } else if (EqualsUpper(name, "WKST")) {
                const int32_t wd = WeekdayFromCodeUpper(value);
                // An unknown code leaves the week start as it was.
                if (wd >= 0) rule.wkst = wd;
            } else if (EqualsUpper(name, "RSCALE")) {
                // An unsupported calendar rejects the rule, since its months and days would
                // otherwise be counted in the wrong calendar.
                if (EqualsUpper(value, "DANGI") || EqualsUpper(value, "KOREAN")) rule.rscale = kRscaleKorean;
                else if (EqualsUpper(value, "CHINESE")) rule.rscale = kRscaleChinese;
                else if (!EqualsUpper(value, "GREGORIAN") && !EqualsUpper(value, "GREGORY")) return std::nullopt;
            } else if (EqualsUpper(name, "SKIP")) {
                // Any value other than the two named ones, OMIT included, is stored as kSkipOmit,
                // which ToString does not write.
                if (EqualsUpper(value, "BACKWARD")) rule.skip = kSkipBackward;
                else if (EqualsUpper(value, "FORWARD")) rule.skip = kSkipForward;
                else rule.skip = kSkipOmit;
            } else if (EqualsUpper(name, "BYHOUR")) {
                ReadRangeList(value, 23, rule.byHour);
            } else if (EqualsUpper(name, "BYMINUTE")) {
                ReadRangeList(value, 59, rule.byMinute);
            } else if (EqualsUpper(name, "BYSECOND")) {
                ReadRangeList(value, 59, rule.bySecond);
            }
            // Other names (X-...) are not used here.
        }
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    // Reached with 0 when the text had no FREQ part at all.
    if (rule.freq == 0) return std::nullopt;
    // Leap months exist only in the lunar calendars; a Gregorian rule reads
    // "5L" as 5, as it always has.
    if (rule.rscale == kRscaleGregorian) {
        // This has to wait for the end of the loop, because BYMONTH may stand before RSCALE. It
        // also has to precede the removal of duplicates: "5,5L" becomes 5,5 here and then a single
        // 5.
        for (int32_t& m : rule.byMonth) m = m < 0 ? -m : m;
    }
    RemoveDuplicateItems(rule);
    return rule;
}

// Parts come out in a fixed order and values equal to their defaults are left out, so the text can
// differ from what was parsed. For example, "INTERVAL=1;FREQ=DAILY" is written as "FREQ=DAILY".
std::string RecurrenceRule::ToString() const {
    std::string out;
    // RFC 7529 allows SKIP only together with RSCALE, so a Gregorian rule names its calendar just
    // when a SKIP is written.
    const bool writesSkip = skip == kSkipBackward || skip == kSkipForward;
    if (rscale == kRscaleKorean) out += "RSCALE=DANGI;";
    else if (rscale == kRscaleChinese) out += "RSCALE=CHINESE;";
    else if (writesSkip) out += "RSCALE=GREGORIAN;";
    out += "FREQ=";
    // The fields can be set without Parse, so the value is checked before it indexes the name
    // table.
    if (freq >= 1 && freq <= 7) out += kFrequencyNames[freq];
    if (skip == kSkipBackward) out += ";SKIP=BACKWARD";
    if (skip == kSkipForward) out += ";SKIP=FORWARD";
    if (interval >= 2) out += ";INTERVAL=" + std::to_string(interval);
    if (count > 0) out += ";COUNT=" + std::to_string(count);
    if (hasUntil) {
        const CivilTime c = SecondsToCivil(until);
        char buf[64];
        // A date-only limit holds the last second of its day, so its calendar fields still name
        // that day: 1710547199 is written as 20240315 and reads back to the same value.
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
    if (!byMonth.empty()) {
        out += ";BYMONTH=";
        for (std::size_t i = 0; i < byMonth.size(); ++i) {
            if (i > 0) out += ',';
            // Negative months are leap months, so -5 is written as "5L". Widening to 64 bits
            // before negating avoids overflow for the smallest int32 value.
            out += std::to_string(byMonth[i] < 0 ? -int64_t{byMonth[i]} : int64_t{byMonth[i]});
            if (byMonth[i] < 0) out += 'L';
        }
    }
    if (!byYearDay.empty()) out += ";BYYEARDAY=" + JoinIntList(byYearDay);
    if (!byWeekNo.empty()) out += ";BYWEEKNO=" + JoinIntList(byWeekNo);
    if (!bySetPos.empty()) out += ";BYSETPOS=" + JoinIntList(bySetPos);
    if (!byHour.empty()) out += ";BYHOUR=" + JoinIntList(byHour);
    if (!byMinute.empty()) out += ";BYMINUTE=" + JoinIntList(byMinute);
    if (!bySecond.empty()) out += ";BYSECOND=" + JoinIntList(bySecond);
    // Weekday 1 is left out because it is Monday, the week start that RFC 5545 assumes when WKST
    // is absent. Values outside 0..6 are not written, which keeps the table index in range.
    if (wkst != 1 && wkst >= 0 && wkst <= 6) out += ";WKST=" + std::string(kWeekdayCodes[wkst]);
    return out;
}

}  // namespace qv
