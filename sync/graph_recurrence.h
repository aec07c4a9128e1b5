// sync/graph_recurrence.h - an RRULE (RecurrenceRule) to and from Graph's
// patterned recurrence {"pattern", "range"}, with the weekday and week-index
// names Graph uses. Pure: no I/O, no state.
//
// Graph carries one index for all days, the first BYMONTHDAY, BYMONTH and
// BYSETPOS only, and no BYYEARDAY or BYWEEKNO; the rest is dropped. A rule or
// pattern without a counterpart gives JSON null / "" (a single event). A
// member of the wrong JSON type throws the JSON library's type error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/recurrence_rule.h"
#include "foundation/records.h"

namespace qv {

// Indexed by weekday number, 0 = Sunday; compared exactly (lower case).
inline constexpr const char* kGraphDayNames[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                                  "thursday", "friday", "saturday"};

// 0-6 for a weekday name; 1 (Monday) for any other text.
int32_t GraphDayIndex(const std::string& name);

// n < 0: "last"; otherwise n clamped into 1..4: "first" .. "fourth".
std::string GraphWeekIndexName(int32_t ordinal);

// The pattern's "index" ("first" when missing): "last" -1, "first".."fourth"
// 1-4, any other text 1.
int32_t FromGraphWeekIndex(const nlohmann::json& pattern);

// Weekday names of a BYDAY list, in list order, ordinals dropped.
nlohmann::json ToGraphDaysOfWeek(const std::vector<WeekdayNum>& byDay);

// Appends {ordinal, day} to rule.byDay for each name of the pattern's
// "daysOfWeek", in order.
void FromGraphDaysOfWeek(const nlohmann::json& pattern, int32_t ordinal, RecurrenceRule& rule);

// Null when the event's rrule does not parse or has no Graph form. The
// series anchor is the event's start in its own zone (timed) or as stored
// (all-day).
nlohmann::json ToGraphRecurrence(const Event& event);

// RRULE text without "RRULE:", or "" for anything without an RRULE form.
std::string FromGraphRecurrence(const nlohmann::json& recurrence);

}  // namespace qv
