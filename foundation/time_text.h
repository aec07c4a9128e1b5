// foundation/time_text.h - the one conversion between stored instants and the
// texts and numbers the interface sends. Never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv {

// "2024-03-15" when allDay is set (the UTC date of seconds), else
// "2024-03-15T09:30:00Z".
std::string FormatTimeText(bool allDay, int64_t seconds);
// The same text written to out (room for kMaxTimeTextLength + 1 bytes,
// civil_time.h); its length.
std::size_t WriteTimeText(char* out, bool allDay, int64_t seconds);

// A JSON string is parsed as a date or date-time (0 when it does not parse;
// *isDate tells which form it was). A JSON number counts as seconds, a float
// truncated; a number outside the 64-bit range gives 0. Anything else, null
// included, gives 0.
int64_t JsonToTime(const nlohmann::json& value, bool* isDate = nullptr);

}  // namespace qv
