// sync/caldav_presets.h - CalDavPresets: the server presets the add-account
// form offers.
#pragma once

#include <nlohmann/json.hpp>

namespace qv {

// A JSON array of {"id", "name", "url", "help"} in the fixed order icloud,
// naver, fastmail, yahoo, posteo, yandex, custom; texts translated at call
// time. Every address is https and ends with "/"; custom has none.
nlohmann::json CalDavPresets();

}  // namespace qv
