// sync/json_value_color.h - JsonValueColor: the "color" member of a JSON
// object with a default.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// object["color"] as text, or fallback when absent. The JSON library's
// type_error when object is not an object or the member is not a string.
std::string JsonValueColor(const nlohmann::json& object, const std::string& fallback);

}  // namespace qv
