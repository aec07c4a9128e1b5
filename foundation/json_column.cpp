// foundation/json_column.cpp - total readers for JSON columns.
#include "foundation/json_column.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace qv {

using nlohmann::json;

json ParseJsonColumn(const std::string& text) {
    if (text.empty()) return json::object();
    return json::parse(text, nullptr, false);
}

std::optional<int64_t> JsonInt64(const json& value) {
    // Unsigned first: is_number_integer() holds for unsigned values too, and
    // one above INT64_MAX must not wrap negative.
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<int32_t> JsonInt32(const json& value) {
    std::optional<int64_t> wide = JsonInt64(value);
    if (!wide || *wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*wide);
}

std::string JsonStringOr(const json& object, const char* key, const std::string& fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

bool JsonBoolOr(const json& object, const char* key, bool fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

int64_t StoreNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace qv
