// foundation/settings_reader.cpp - SettingsReader over Db::GetSetting.
#include "foundation/settings_reader.h"

#include <cmath>

#include "foundation/db.h"

namespace qv {

using nlohmann::json;

// Each typed getter below reads through here and then tests the JSON type itself. Passing null as
// the database fallback makes an absent key look the same as a failed read, and since null fails
// each of those type tests, both end in the caller's default.
json SettingsReader::Raw(const std::string& key) const {
    try {
        return db_.GetSetting(key, nullptr);
    } catch (const std::exception&) {
        // A closed or damaged database reads as "not set": a start or a
        // click must not end on a preference.
        return nullptr;
    }
}

bool SettingsReader::Bool(const std::string& key, bool fallback) const {
    const json value = Raw(key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

int64_t SettingsReader::Int(const std::string& key, int64_t fallback, int64_t min, int64_t max) const {
    const json value = Raw(key);
    int64_t n;
    if (value.is_number_integer()) {
        // An integer may be held signed or unsigned, and is_number_integer accepts both. A stored
        // 9223372036854775808 does not fit int64_t, so it gives the fallback before the conversion
        // below.
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return fallback;
        n = value.get<int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 bounds: outside them the conversion is undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            return fallback;
        n = static_cast<int64_t>(d);
    } else {
        return fallback;
    }
    // Out of range is not clamped: with fallback 10 and range 1 to 60, a stored 90 gives 10, while
    // a stored 60.0 gives 60. The fallback itself is not checked against the range.
    return n < min || n > max ? fallback : n;
}

double SettingsReader::Number(const std::string& key, double fallback) const {
    const json value = Raw(key);
    if (!value.is_number()) return fallback;
    const double d = value.get<double>();
    return std::isfinite(d) ? d : fallback;
}

std::string SettingsReader::String(const std::string& key, const std::string& fallback) const {
    const json value = Raw(key);
    return value.is_string() ? value.get<std::string>() : fallback;
}

json SettingsReader::Object(const std::string& key) const {
    json value = Raw(key);
    return value.is_object() ? value : json::object();
}

json SettingsReader::Array(const std::string& key) const {
    json value = Raw(key);
    return value.is_array() ? value : json::array();
}

}  // namespace qv
