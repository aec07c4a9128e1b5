// app/app_info.h - the program's version and the object "app.info" answers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// "major.minor.patch.tweak" of the project version the build was configured
// with (missing parts are 0); "?" when the build names none. Fixed per process.
std::string GetAppVersion();

// What the caller knows and this file does not (settings, system integration).
struct AppInfoFacts {
    bool dark = false;          // IsDarkTheme of the "theme" setting
    std::string dataDir;        // the data folder, UTF-8
    bool runAtStartup = false;
    bool associations = false;
    bool legacyOs = false;
};

// {"version", "kind", "widgetId", "dark", "accent", "tz", "dataDir",
//  "runAtStartup", "associations", "today", "legacyOs"} for the calling
// window: accent from the desktop (not the "accent" setting), tz the system's
// IANA zone, today the local date "YYYY-MM-DD" at nowUtc. Any thread.
nlohmann::json GetAppInfo(const std::string& kind, const std::string& widgetId,
                          const AppInfoFacts& facts, long long nowUtc);
nlohmann::json GetAppInfo(const std::string& kind, const std::string& widgetId,
                          const AppInfoFacts& facts);  // at the current time

}  // namespace qv
