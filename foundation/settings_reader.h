// foundation/settings_reader.h - SettingsReader: the one tolerant, typed way
// native code reads a stored setting.
//
// The page may store any JSON value under any key ("settings.set"), so a
// reader must never trust a stored type: a value of the wrong type, a number
// out of the asked range, a row that does not parse, or a database that
// cannot be read gives the caller's default. Never throws.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace qv {

class Db;

class SettingsReader {
public:
    explicit SettingsReader(Db& db) : db_(db) {}

    bool Bool(const std::string& key, bool fallback) const;
    // An integer (a float with no fractional part counts) within [min, max].
    int64_t Int(const std::string& key, int64_t fallback,
                int64_t min = std::numeric_limits<int64_t>::min(),
                int64_t max = std::numeric_limits<int64_t>::max()) const;
    double Number(const std::string& key, double fallback) const;  // any finite number
    std::string String(const std::string& key, const std::string& fallback) const;
    nlohmann::json Object(const std::string& key) const;  // {} unless an object is stored
    nlohmann::json Array(const std::string& key) const;   // [] unless an array is stored

    // The stored value whatever its type; null when absent or unreadable.
    nlohmann::json Raw(const std::string& key) const;

private:
    Db& db_;
};

}  // namespace qv
