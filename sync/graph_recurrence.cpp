// sync/graph_recurrence.cpp - Graph patterned recurrence.
#include "sync/graph_recurrence.h"

#include <algorithm>

#include "calendar/time_zone.h"
#include "foundation/civil_time.h"

namespace qv {
namespace {

// Slot 0 is a filler so that ordinal n sits at index n; both conversion directions read this table
// and neither reaches slot 0.
const char* const kWeekIndexNames[5] = {"", "first", "second", "third", "fourth"};

// The second modulo keeps the index in 0..6 for negative numbers too, since % keeps the sign in
// C++: -1 gives -1, then 6, "saturday"; 7 gives 0, "sunday".
const char* DayName(int32_t weekday) { return kGraphDayNames[((weekday % 7) + 7) % 7]; }

}  // namespace

int32_t GraphDayIndex(const std::string& name) {
    for (int32_t i = 0; i < 7; ++i) {
        if (name == kGraphDayNames[i]) return i;
    }
    return 1;
}

std::string GraphWeekIndexName(int32_t ordinal) {
    if (ordinal < 0) return "last";
    // An ordinal of 0, a day without one, therefore reads "first", and 5 reads "fourth".
    return kWeekIndexNames[std::clamp(ordinal, 1, 4)];
}

int32_t FromGraphWeekIndex(const nlohmann::json& pattern) {
    const std::string index = pattern.value("index", std::string("first"));
    if (index == "last") return -1;
    for (int32_t i = 1; i <= 4; ++i) {
        if (index == kWeekIndexNames[i]) return i;
    }
    return 1;
}

nlohmann::json ToGraphDaysOfWeek(const std::vector<WeekdayNum>& byDay) {
    nlohmann::json days = nlohmann::json::array();
    for (const WeekdayNum& day : byDay) days.push_back(DayName(day.weekday));
    return days;
}

void FromGraphDaysOfWeek(const nlohmann::json& pattern, int32_t ordinal, RecurrenceRule& rule) {
    for (const nlohmann::json& name : pattern.value("daysOfWeek", nlohmann::json::array())) {
        rule.byDay.push_back({ordinal, GraphDayIndex(name.get<std::string>())});
    }
}

// Parts the rule leaves out (weekday, day of month, month) are filled from the event's start,
// because the Graph pattern names them explicitly.
nlohmann::json ToGraphRecurrence(const Event& event) {
    const std::optional<RecurrenceRule> parsed = RecurrenceRule::Parse(event.rrule);
    if (!parsed) return nullptr;
    const RecurrenceRule& rule = *parsed;

    // Stays empty for all-day events, whose times are used without conversion; every UtcToLocal
    // call below is guarded by allDay.
    const std::string zone = event.allDay ? std::string()
                                          : (event.tz.empty() ? LocalTimeZoneId() : event.tz);
    // Derived dates must come from local time: a start at 23:00 UTC on Monday in a zone two hours
    // ahead is 01:00 on Tuesday, so a weekly rule without BYDAY yields "tuesday".
    const int64_t anchor = event.allDay ? event.start : UtcToLocal(zone, event.start);
    const CivilTime civil = SecondsToCivil(anchor);

    // The last non-zero ordinal wins, and BYSETPOS overrides it: BYDAY=1MO,3WE gives 3, so both
    // days are sent under "third".
    int32_t ordinal = 0;
    for (const WeekdayNum& day : rule.byDay) {
        if (day.ordinal != 0) ordinal = day.ordinal;
    }
    if (!rule.bySetPos.empty()) ordinal = rule.bySetPos.front();

    const int32_t dayOfMonth = rule.byMonthDay.empty() ? civil.day : rule.byMonthDay.front();
    nlohmann::json pattern = {{"interval", rule.interval}};
    switch (rule.freq) {
    case kFreqDaily:
        pattern["type"] = "daily";
        break;
    case kFreqWeekly:
        pattern["type"] = "weekly";
        pattern["daysOfWeek"] = rule.byDay.empty()
                                    ? nlohmann::json::array({DayName(WeekdayFromDays(FloorDays(anchor)))})
                                    : ToGraphDaysOfWeek(rule.byDay);
        pattern["firstDayOfWeek"] = DayName(rule.wkst);
        break;
    case kFreqMonthly:
    case kFreqYearly:
        if (rule.freq == kFreqYearly) {
            pattern["month"] = rule.byMonth.empty() ? civil.month : rule.byMonth.front();
        }
        // BYDAY decides between the two forms; when it is present, BYMONTHDAY is not sent.
        if (rule.byDay.empty()) {
            pattern["type"] = rule.freq == kFreqYearly ? "absoluteYearly" : "absoluteMonthly";
            pattern["dayOfMonth"] = dayOfMonth;
        } else {
            pattern["type"] = rule.freq == kFreqYearly ? "relativeYearly" : "relativeMonthly";
            pattern["daysOfWeek"] = ToGraphDaysOfWeek(rule.byDay);
            pattern["index"] = GraphWeekIndexName(ordinal);
        }
        break;
    default:
        return nullptr;
    }

    nlohmann::json range = {
        {"startDate", FormatDate(anchor)},
        {"recurrenceTimeZone", IanaToWindows(event.allDay ? LocalTimeZoneId() : zone)}};
    // COUNT takes precedence, so a rule that also has UNTIL is sent as numbered.
    if (rule.count > 0) {
        range["type"] = "numbered";
        range["numberOfOccurrences"] = rule.count;
    } else if (rule.hasUntil) {
        // A UTC UNTIL of a timed series names its last day in the series' zone.
        const int64_t until = rule.untilUtc && !event.allDay ? UtcToLocal(zone, rule.until) : rule.until;
        range["type"] = "endDate";
        // Just the date is sent. With a zone two hours ahead, an UNTIL of 22:30 UTC on 10 March
        // becomes 11 March.
        range["endDate"] = FormatDate(until);
    } else {
        range["type"] = "noEnd";
    }
    return {{"pattern", std::move(pattern)}, {"range", std::move(range)}};
}

std::string FromGraphRecurrence(const nlohmann::json& recurrence) {
    if (!recurrence.is_object()) return "";
    const nlohmann::json pattern = recurrence.value("pattern", nlohmann::json::object());
    const nlohmann::json range = recurrence.value("range", nlohmann::json::object());
    RecurrenceRule rule;
    // Zero and negative intervals are raised to 1.
    rule.interval = std::max(pattern.value("interval", 1), 1);

    const std::string type = pattern.value("type", std::string());
    if (type == "daily") {
        rule.freq = kFreqDaily;
    } else if (type == "weekly") {
        rule.freq = kFreqWeekly;
        FromGraphDaysOfWeek(pattern, 0, rule);
        // A missing name means Sunday, whereas an unknown one becomes Monday through
        // GraphDayIndex.
        rule.wkst = GraphDayIndex(pattern.value("firstDayOfWeek", std::string("sunday")));
    } else if (type == "absoluteMonthly") {
        rule.freq = kFreqMonthly;
        rule.byMonthDay = {pattern.value("dayOfMonth", 1)};
    } else if (type == "relativeMonthly") {
        rule.freq = kFreqMonthly;
        // A single day carries the index itself, as in 2TU. With several days the index picks from
        // the combined set: "first" over Monday to Friday must become BYSETPOS=1, one date a
        // month, while 1MO,1TU,1WE,1TH,1FR would give five.
        if (pattern.value("daysOfWeek", nlohmann::json::array()).size() < 2) {
            FromGraphDaysOfWeek(pattern, FromGraphWeekIndex(pattern), rule);
        } else {
            FromGraphDaysOfWeek(pattern, 0, rule);
            rule.bySetPos = {FromGraphWeekIndex(pattern)};
        }
    } else if (type == "absoluteYearly") {
        rule.freq = kFreqYearly;
        rule.byMonth = {pattern.value("month", 1)};
        rule.byMonthDay = {pattern.value("dayOfMonth", 1)};
    } else if (type == "relativeYearly") {
        rule.freq = kFreqYearly;
        rule.byMonth = {pattern.value("month", 1)};
        FromGraphDaysOfWeek(pattern, FromGraphWeekIndex(pattern), rule);
    } else {
        return "";
    }

    const std::string rangeType = range.value("type", std::string("noEnd"));
    if (rangeType == "numbered") {
        // A missing number leaves 0, which ToGraphRecurrence treats as no count.
        rule.count = range.value("numberOfOccurrences", 0);
    } else if (rangeType == "endDate") {
        if (const std::optional<int64_t> day = ParseDateTime(range.value("endDate", std::string()))) {
            // Moves midnight to the day's last second (24 * 3600 - 1), so that an occurrence at
            // any time on the end date still falls within the limit. A date that does not parse
            // leaves the rule without an end.
            rule.until = *day + 86399;
            rule.hasUntil = true;
            rule.untilDate = true;
        }
    }
    return rule.ToString();
}

}  // namespace qv
