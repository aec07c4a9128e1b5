// foundation/translations.cpp - the process-wide interface string table.
// Readers copy under a short lock; a new table is built outside the lock and
// swapped in, and the old one is destroyed after the lock is released.
#include "foundation/translations.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "foundation/text.h"

namespace qv {
namespace {

using Table = std::map<std::string, std::string>;

struct StringTable {
    std::mutex mutex;  // leaf lock: nothing else is taken while it is held
    Table entries;
};

StringTable& TheTable() {
    // Leaked on purpose: texts may be looked up during static destruction.
    static StringTable* table = new StringTable;
    return *table;
}

}  // namespace

void SetTranslations(const nlohmann::json& strings) {
    Table fresh;
    if (strings.is_object()) {
        for (auto it = strings.begin(); it != strings.end(); ++it) {
            if (it.value().is_string()) fresh.emplace(it.key(), it.value().get<std::string>());
        }
    }
    StringTable& table = TheTable();
    {
        std::lock_guard lock(table.mutex);
        table.entries.swap(fresh);
    }
    // fresh now holds the old table and is destroyed here, outside the lock.
}

std::string Tr(const char* key, const char* fallback) {
    StringTable& table = TheTable();
    {
        std::lock_guard lock(table.mutex);
        if (key) {
            auto it = table.entries.find(key);
            if (it != table.entries.end() && !it->second.empty()) return it->second;
        }
    }
    return fallback ? std::string(fallback) : std::string();
}

std::string TrFormat(const char* key, const char* fallback,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = Tr(key, fallback);
    for (const auto& [name, value] : values) {
        text = ReplaceAll(text, "{" + name + "}", value);
    }
    return text;
}

}  // namespace qv
