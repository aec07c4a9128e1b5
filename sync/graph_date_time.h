// sync/graph_date_time.h - Graph's date-time object ({"dateTime", "timeZone"}:
// a wall-clock text plus a Windows zone name) to and from stored seconds.
// Pure: no I/O, no state; unusable input gives 0, never an error.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records.h"

namespace qv {

// "2024-03-10T09:30:00": the UTC fields of the value, no fraction, no offset.
std::string FormatGraphDateTime(int64_t seconds);

// An all-day instant is a UTC midnight, sent as that date's midnight in the
// computer's own zone. A timed instant is sent as the wall time in the event's
// zone (the system zone when `tz` is empty) under its Windows name, or as UTC
// when the zone has no Windows name.
nlohmann::json ToGraphDateTime(const Event& event, int64_t seconds);

// 0 for anything that is not an object with a parsable "dateTime" (only its
// first 19 characters are read). All-day: the UTC midnight of that date,
// whatever the zone. Timed: the wall time in "timeZone" ("UTC" when missing).
// A "timeZone" that is not a string throws the JSON library's type error.
int64_t FromGraphDateTime(const nlohmann::json& value, bool allDay);

}  // namespace qv
