// app/app_info.cpp - version text and "app.info".
#include "app/app_info.h"

#include <ctime>

#include "app/theme.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"

namespace qv {

// Joins the caller's facts with values looked up here, such as the accent colour and the system
// zone, into one JSON object. The overload without a time reads the clock and forwards to the
// other.
std::string GetAppVersion() {
#ifdef QV_APP_VERSION
    static const std::string version = QV_APP_VERSION;
#else
    static const std::string version = "?";
#endif
    return version;
}

nlohmann::json GetAppInfo(const std::string& kind, const std::string& widgetId,
                          const AppInfoFacts& facts, long long nowUtc) {
    // Looked up once, so "tz" and "today" share a zone: with nowUtc 0 and a zone five hours behind
    // UTC, today is 1969-12-31.
    const std::string zone = LocalTimeZoneId();
    return {
        {"version", GetAppVersion()},
        {"kind", kind},
        {"widgetId", widgetId},
        {"dark", facts.dark},
        {"accent", GetAccentColorHex()},
        {"tz", zone},
        {"dataDir", facts.dataDir},
        {"runAtStartup", facts.runAtStartup},
        {"associations", facts.associations},
        {"today", FormatDate(UtcToLocal(zone, nowUtc))},
        {"legacyOs", facts.legacyOs},
    };
}

nlohmann::json GetAppInfo(const std::string& kind, const std::string& widgetId,
                          const AppInfoFacts& facts) {
    return GetAppInfo(kind, widgetId, facts, static_cast<long long>(std::time(nullptr)));
}

}  // namespace qv
