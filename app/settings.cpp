// app/settings.cpp - the settings object, ApplySetting and the two settings
// methods.
#include "app/settings.h"

#include <utility>
#include <vector>

#include "app/app_controller.h"
#include "app/bridge.h"
#include "app/post_to_ui.h"
#include "calendar/reminder_engine.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/json_column.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "platform/session_integration.h"
#include "sync/sync_scheduler.h"

namespace qv {

using nlohmann::json;

namespace {

// Merges the built-in defaults with the stored values into one JSON object for the page, and
// applies changed keys with their side effects. A change enters through Set, which gathers the
// pairs, runs Check over them, then Apply, and ends with Load, whose result is both the answer and
// the event. Apply checks nothing itself, so a caller must run Check first, as Set and
// ApplySetting do. Work for the user-interface thread leaves through two hooks that Apply posts.
enum class Kind { kBoolean, kString, kInteger };

// The keys a native reader uses, with the type it reads. Anything else the
// page stores is its own business.
const struct {
    const char* key;
    Kind kind;
} kNativeKeys[] = {
    {"theme", Kind::kString},
    {"language", Kind::kString},
    {"remindersEnabled", Kind::kBoolean},
    {"reminderStyle", Kind::kString},
    {"closeToTray", Kind::kBoolean},
    {"startupOption", Kind::kString},
    {"syncIntervalMin", Kind::kInteger},
    {"tasksSyncIntervalMin", Kind::kInteger},
    {"googleClientId", Kind::kString},
    {"googleClientSecret", Kind::kString},
    {"microsoftClientId", Kind::kString},
    {"microsoftTenant", Kind::kString},
    {"backupAuto", Kind::kBoolean},
    {"backupDir", Kind::kString},
    {"backupKeep", Kind::kInteger},
    {"backupLast", Kind::kInteger},
    {"widgetsOnShowDesktop", Kind::kBoolean},
    {"defaultCalendarId", Kind::kString},
    {"trayHintShown", Kind::kBoolean},
    {"runAtStartup", Kind::kBoolean},
    {"associations", Kind::kBoolean},
};

// Stored by the native side alone: "publish" names the files the publishing
// pass writes, so the page must never choose them.
bool IsOwnedKey(const std::string& key) {
    // Consulted in both directions: Load leaves these keys out of the answer and Check refuses to
    // change them.
    return key == "publish" || key == "mainWindow" || key == "nativeStrings";
}

[[noreturn]] void ThrowTypeError(const char* expected, const json& value) {
    // Uses the id 302 that the JSON library gives its own type errors, so a number sent for
    // "theme" reads "type must be string, but is number". The function lives in the library's
    // detail namespace and its parameters have differed between releases, so look here first when
    // an upgrade stops compiling.
    throw nlohmann::detail::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), nullptr);
}

// Looked up at each call, so the description follows the string table in force when the
// associations are registered.
std::string FileTypeText() { return Tr("file.icsType", "iCalendar file (Quorvanta)"); }

}  // namespace

json DefaultSettings() {
    // The list becomes an object because every element is a pair that starts with a string; one
    // entry of another shape would turn the whole value into an array. The days {1, 2, 3, 4, 5}
    // are no such pairs and stay an array.
    return json{
        {"theme", "system"},
        {"accent", ""},
        {"language", "system"},
        {"weekStart", 0},
        {"workDays", {1, 2, 3, 4, 5}},
        {"dayStartHour", 7},
        {"use24h", nullptr},
        {"showWeekNumber", false},
        {"weekNumberRule", "iso"},
        {"weekendColor", "satBlueSunRed"},
        {"lunar", "none"},
        {"reducePastBrightness", true},
        {"defaultView", "month"},
        {"weekDayCount", 7},
        {"sidePanel", "agenda"},
        {"defaultDuration", 60},
        {"defaultReminder", -1},
        {"defaultAllDayReminder", -99999},
        {"remindersEnabled", true},
        {"reminderStyle", "popup"},
        {"closeToTray", true},
        {"startupOption", "main"},
        {"syncIntervalMin", 15},
        {"tasksSyncIntervalMin", 60},
        {"googleClientId", ""},
        {"googleClientSecret", ""},
        {"microsoftClientId", ""},
        {"microsoftTenant", "common"},
        {"backupAuto", true},
        {"backupDir", ""},
        {"backupKeep", 10},
        {"widgetsOnShowDesktop", true},
        {"timeFormat", "auto"},
        {"showDeclined", false},
        {"defaultCalendarId", ""},
        {"agendaDays", 30},
        {"fontScale", 1.0},
    };
}

Settings& Settings::Instance() {
    static Settings* settings = [] {
        // The initialiser runs once even when two threads arrive together, and both hooks are set
        // before the pointer is handed out. The object is never deleted, so no destructor runs at
        // exit under a worker that still uses it.
        auto* s = new Settings(
            Services{Db::Instance(), Bridge::Instance(), SyncScheduler::Instance(), ReminderEngine::Instance()});
        s->applyTheme = [] {
            // The theme part is looked up when the posted call runs, not when the hook is built,
            // so a part filled in later is found and a null one is skipped.
            if (Theme* theme = AppController::Instance().Shell().theme) theme->ApplyTheme();
        };
        s->reloadLanguage = [] {
            if (Theme* theme = AppController::Instance().Shell().theme) theme->ReloadLanguage();
        };
        return s;
    }();
    return *settings;
}

Settings::Settings(Services services)
    : programPath(platform::ProgramPath()),
      db_(services.db),
      bridge_(services.bridge),
      scheduler_(services.scheduler),
      reminders_(services.reminders) {}

json Settings::Load() {
    json settings = DefaultSettings();
    // Kept in a named value because items() only refers to the object it walks; looping over
    // items() of a temporary would read a destroyed object.
    const json stored = db_.AllSettings();
    for (const auto& [key, value] : stored.items()) {
        if (IsOwnedKey(key)) continue;
        // A stored value replaces the default whole: "workDays" stored as [1, 2] gives two days,
        // not a mix with the default five. A key without a default is simply added.
        settings[key] = value;
    }
    // Must be read before the next line blanks the secret, since "googleConfigured" needs it as
    // well. A client id without a secret leaves that member false, while Microsoft needs only its
    // id.
    const bool secretSet = !JsonStringOr(settings, "googleClientSecret", "").empty();
    settings["googleClientSecret"] = "";
    settings["googleClientSecretSet"] = secretSet;
    settings["googleConfigured"] = !JsonStringOr(settings, "googleClientId", "").empty() && secretSet;
    settings["microsoftConfigured"] = !JsonStringOr(settings, "microsoftClientId", "").empty();
    // Set after the overlay, so the state of the desktop wins over any stored row of the same
    // name. Apply never stores this key or "associations".
    settings["runAtStartup"] = platform::IsAutostartEnabled();
    settings["associations"] = platform::AreAssociationsRegistered();
    settings["backupDefaultDir"] = GetDefaultBackupDir();
    return settings;
}

void Settings::Check(const std::string& key, const json& value) {
    if (IsOwnedKey(key))
        throw RpcFailure(TrFormat("err.settingNotAllowed", "The setting \"{key}\" cannot be changed.", {{"key", key}}));
    // A key missing from the table passes with any type. For a listed key null is refused too, and
    // an integer key takes 15 but not 15.0.
    for (const auto& entry : kNativeKeys) {
        if (key != entry.key) continue;
        switch (entry.kind) {
            case Kind::kBoolean:
                if (!value.is_boolean()) ThrowTypeError("boolean", value);
                break;
            case Kind::kString:
                if (!value.is_string()) ThrowTypeError("string", value);
                break;
            case Kind::kInteger:
                if (!value.is_number_integer()) ThrowTypeError("integer", value);
                break;
        }
        return;
    }
}

void Settings::Apply(const std::string& key, const json& value) {
    if (key == "runAtStartup") {
        platform::SetAutostart(value.get<bool>(), programPath);  // a failure shows in the next read
        return;
    }
    if (key == "associations") {
        platform::SetAssociations(value.get<bool>(), programPath, FileTypeText());
        return;
    }
    if (key == "language") {
        db_.SetSetting(key, value);
        if (reloadLanguage) PostToUi(reloadLanguage);
        return;
    }
    // Load works these out afresh on each read, so a page that sends them back gets no error and
    // leaves no row behind.
    if (key == "googleClientSecretSet" || key == "googleConfigured" || key == "microsoftConfigured") return;
    // The page never sees the secret, so it sends "" for "unchanged".
    if (key == "googleClientSecret" && value.is_string() && value.get_ref<const std::string&>().empty()) return;

    // Stored before any side effect starts, so whatever reads the key on another thread as a
    // result finds the new value.
    db_.SetSetting(key, value);
    if (key == "theme") {
        if (applyTheme) PostToUi(applyTheme);
    } else if (key == "syncIntervalMin") {
        scheduler_.Request("", 2, false);
    } else if (key == "remindersEnabled") {
        reminders_.Wake();
    }
}

json Settings::Get(const json&, const RpcContext&) { return Load(); }

json Settings::Set(const json& params, const RpcContext&) {
    if (!params.is_object()) ThrowTypeError("object", params);
    // Order matters when both forms are sent: "values" goes in first and "key" last, so for
    // "theme" given as "dark" in "values" and "light" by "key", "light" is applied last and stays.
    std::vector<std::pair<std::string, json>> changes;
    if (params.contains("values")) {
        const json& values = params.at("values");
        if (!values.is_object()) ThrowTypeError("object", values);
        for (const auto& [key, value] : values.items()) changes.emplace_back(key, value);
    }
    // A "key" without a "value" throws here, before anything has been applied.
    if (params.contains("key")) changes.emplace_back(params.at("key").get<std::string>(), params.at("value"));

    // Every change is checked before the first is applied, so a refused call
    // changes nothing and sends no event.
    for (const auto& [key, value] : changes) Check(key, value);
    for (const auto& [key, value] : changes) Apply(key, value);

    // Read back rather than echoed, so the answer and the event carry the derived members and the
    // real desktop state, with the secret blanked. An empty params object changes nothing but
    // still sends the event.
    json result = Load();
    bridge_.Emit("settings.changed", result);
    return result;
}

json LoadSettings() { return Settings::Instance().Load(); }

// Unlike Set, this emits no "settings.changed", so a page that is already loaded does not learn of
// the change from here.
void ApplySetting(const std::string& key, const json& value) {
    Settings::Check(key, value);
    Settings::Instance().Apply(key, value);
}

json SettingsGet(const json& params, const RpcContext& ctx) { return Settings::Instance().Get(params, ctx); }

json SettingsSet(const json& params, const RpcContext& ctx) { return Settings::Instance().Set(params, ctx); }

bool IsRunAtStartupEnabled() { return platform::IsAutostartEnabled(); }

bool AreFileAssociationsRegistered() { return platform::AreAssociationsRegistered(); }

void SetFileAssociations(bool enable) {
    platform::SetAssociations(enable, Settings::Instance().programPath, FileTypeText());
}

}  // namespace qv
