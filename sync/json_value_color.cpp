// sync/json_value_color.cpp - JsonValueColor.
#include "sync/json_value_color.h"

namespace qv {

// Looks up "color"; fallback covers only a missing key, and null throws.
std::string JsonValueColor(const nlohmann::json& object, const std::string& fallback) {
    return object.value("color", fallback);
}

}  // namespace qv
