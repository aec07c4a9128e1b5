// foundation/json_column.h - reading the JSON texts the stores keep in their
// columns (event data, account config, calendar and task list extra) without
// letting one damaged row fail a whole listing. Also the stores' clock.
//
// Every reader here is total: a missing member, a member of the wrong type
// or a number out of range gives the member's default. Never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// The parsed column; "" counts as "{}". A text that does not parse gives a
// discarded value (is_discarded()).
nlohmann::json ParseJsonColumn(const std::string& text);

// The integer a JSON number stands for (a float truncated), when it fits.
std::optional<int64_t> JsonInt64(const nlohmann::json& value);
std::optional<int32_t> JsonInt32(const nlohmann::json& value);

// object[key] when object is an object holding a member of that type, else fallback.
std::string JsonStringOr(const nlohmann::json& object, const char* key, const std::string& fallback);
bool JsonBoolOr(const nlohmann::json& object, const char* key, bool fallback);

// The current time in Unix seconds, as stamped into `updated`.
int64_t StoreNow();

}  // namespace qv
