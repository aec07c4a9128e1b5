// foundation/settings_store.cpp - the settings table: one JSON text per key.
// The protected setting keys hold a JSON string with an "enc:" text; any
// value stored that way is decrypted on reading, whatever its key.
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"

namespace qv {

using nlohmann::json;

namespace {

// The parsed value of a row, decrypted when it is a protected string;
// discarded when it does not parse (or cannot be decrypted).
json SettingFromText(const std::string& text) {
    json value = ParseOutsideJson(text);
    if (value.is_string() && IsProtectedValue(value.get_ref<const std::string&>()))
        value = ParseOutsideJson(UnprotectStoredValue(value.get_ref<const std::string&>()));
    return value;
}

}  // namespace

json Db::GetSetting(const std::string& key, const json& fallback) {
    std::lock_guard lock(mutex);
    Statement query(*this, "SELECT value FROM settings WHERE key=?");
    query.BindText(1, key);
    if (!query.Step()) return fallback;
    json value = SettingFromText(query.ColumnText(0));
    if (value.is_discarded() || value.is_null()) return fallback;
    return value;
}

void Db::SetSetting(const std::string& key, const json& value) {
    std::string text = value.dump();
    if (IsProtectedSettingKey(key) && ProtectHook) {
        // Throws when the hook fails: such a value is never stored in plain
        // text, and the old row stays.
        std::string sealed = ProtectStoredValue(text);
        if (!IsProtectedValue(sealed)) throw DbError("cannot protect the setting " + key);
        text = json(sealed).dump();
    }
    std::lock_guard lock(mutex);
    Statement save(*this, "INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)");
    save.BindText(1, key).BindText(2, text);
    save.Step();
}

json Db::AllSettings() {
    std::lock_guard lock(mutex);
    Statement query(*this, "SELECT key,value FROM settings");
    json all = json::object();
    while (query.Step()) {
        json value = SettingFromText(query.ColumnText(1));
        if (!value.is_discarded()) all[query.ColumnText(0)] = std::move(value);
    }
    return all;
}

}  // namespace qv
