// foundation/translations.h - the interface string table behind every text
// the user sees. The page sends its table ("app.setNativeStrings"); until then,
// and for every missing or empty entry, the English fallback of the call site
// is used. Thread-safe; the table's mutex is a leaf lock.
//
// A translated text comes from the page: never use one as a printf format or
// as markup.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv {

// Replaces the whole table: every string member of an object becomes an entry;
// any other value empties the table.
void SetTranslations(const nlohmann::json& strings);

// The entry for key when present and not empty, else the fallback ("" for null).
std::string Tr(const char* key, const char* fallback);

// Tr, then each (name, value) in order replaces every "{name}"; a value is never
// expanded by its own pair, and placeholders without a pair stay.
std::string TrFormat(const char* key, const char* fallback,
                     const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace qv
