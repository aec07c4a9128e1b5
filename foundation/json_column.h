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
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

// JSON from outside (a page, a stored column, a server reply) may nest no
// deeper than this: the library copies, compares, writes and destroys values
// recursively, so a deep enough text overflows the stack.
inline constexpr int kJsonNestingLimit = 256;

// Whether some array or object of text lies more than kJsonNestingLimit
// levels deep (brackets inside strings do not count). Reads text as JSON
// would, without checking anything else.
bool JsonNestsTooDeep(std::string_view text);

// The parse of outside JSON, without exceptions or comments: a text that does
// not parse, or nests too deep, gives a discarded value (is_discarded()).
nlohmann::json ParseOutsideJson(std::string_view text);

// The parsed column (ParseOutsideJson); "" counts as "{}".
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
