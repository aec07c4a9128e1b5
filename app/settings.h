// app/settings.h - the user's preferences as the interface sees them: the 37
// defaults, the settings object (defaults, stored values and six derived
// members), applying one changed key with its side effects, the bridge
// methods "settings.get" and "settings.set", and the system integration
// behind "runAtStartup" and "associations" (platform/session_integration.h).
//
// Native code never reads preferences through this object: each reader reads
// its key from the database with SettingsReader and its own default, equal to
// the one listed here.
//
// The page may store keys of its own, but never the ones the native side owns
// ("publish", "mainWindow", "nativeStrings"), and every key a native reader
// uses is type-checked before anything is applied. "settings.get" never
// carries the stored "googleClientSecret"; it reports its presence as
// "googleClientSecretSet".
//
// THREADS: bridge workers (two "settings.set" may run at once; each store
// call takes the database lock alone). The theme and language changes are
// posted to the user-interface thread and run after the call has answered.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

class Bridge;
class Db;
class ReminderEngine;
class SyncScheduler;

// The 37 defaults, built anew on each call.
nlohmann::json DefaultSettings();

class Settings {
public:
    struct Services {
        Db& db;
        Bridge& bridge;
        SyncScheduler& scheduler;
        ReminderEngine& reminders;
    };

    // Over the process-wide services; the theme and language changes go to
    // the application controller's theme part.
    static Settings& Instance();

    explicit Settings(Services services);

    // Posted to the user-interface thread after "theme" / "language" changed.
    std::function<void()> applyTheme;
    std::function<void()> reloadLanguage;
    // The program the desktop files start; the running executable by default.
    std::string programPath;

    // The defaults, overlaid by every stored key but the three owned ones,
    // with "googleClientSecret" emptied and the derived members added.
    nlohmann::json Load();

    // Throws RpcFailure for a key the native side owns, and the JSON
    // library's kind of type error ("type must be boolean, but is string")
    // for a value whose type a native reader cannot use. Changes nothing.
    static void Check(const std::string& key, const nlohmann::json& value);

    // Stores one key and runs its side effects (no check: see Check).
    void Apply(const std::string& key, const nlohmann::json& value);

    // "settings.get" and "settings.set" (RpcHandler bodies).
    nlohmann::json Get(const nlohmann::json& params, const RpcContext& ctx);
    nlohmann::json Set(const nlohmann::json& params, const RpcContext& ctx);

private:
    Db& db_;
    Bridge& bridge_;
    SyncScheduler& scheduler_;
    ReminderEngine& reminders_;
};

// The process-wide forms, for the method table and other native callers.
nlohmann::json LoadSettings();
void ApplySetting(const std::string& key, const nlohmann::json& value);
nlohmann::json SettingsGet(const nlohmann::json& params, const RpcContext& ctx);
nlohmann::json SettingsSet(const nlohmann::json& params, const RpcContext& ctx);

// The state the desktop files give.
bool IsRunAtStartupEnabled();
bool AreFileAssociationsRegistered();
void SetFileAssociations(bool enable);  // the running program, the current string table

}  // namespace qv
