// foundation/json_column.cpp - total readers for JSON columns.
#include "foundation/json_column.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace qv {

using nlohmann::json;

// Turns untrusted JSON text into a tree, then reads single values from it without throwing. Text
// passes the depth scan before the parser sees it, and a rejected text becomes a discarded value.
// That value is neither a number nor an object, so the readers answer it with nullopt or the
// fallback.
bool JsonNestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the \" in "a\"[" neither ends the string nor exposes
            // the bracket.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 256th open level passes; the 257th stops the scan.
            if (++depth > kJsonNestingLimit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

json ParseOutsideJson(std::string_view text) {
    if (JsonNestsTooDeep(text)) return json(json::value_t::discarded);
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
}

json ParseJsonColumn(const std::string& text) {
    if (text.empty()) return json::object();
    return ParseOutsideJson(text);
}

std::optional<int64_t> JsonInt64(const json& value) {
    // Unsigned first: is_number_integer() holds for unsigned values too, and
    // one above INT64_MAX must not wrap negative.
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        // 9223372036854775808, one above the maximum, gives nullopt.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // Cuts toward zero before the range test, so -2.7 reads as -2. NaN and infinity survive
        // trunc and are caught below.
        double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<int32_t> JsonInt32(const json& value) {
    std::optional<int64_t> wide = JsonInt64(value);
    // An empty result must be ruled out before it is dereferenced; 2147483648 fits 64 bits but
    // gives nullopt here.
    if (!wide || *wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*wide);
}

std::string JsonStringOr(const json& object, const char* key, const std::string& fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    // The type test must precede get, which throws on a mismatch; the number 5 gives the fallback,
    // not "5".
    if (it == object.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

bool JsonBoolOr(const json& object, const char* key, bool fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    // Numbers are not converted: 1 gives the fallback, not true.
    if (it == object.end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

int64_t StoreNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace qv
