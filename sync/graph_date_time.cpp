// sync/graph_date_time.cpp - Graph date-time objects.
#include "sync/graph_date_time.h"

#include <cstdio>

#include "calendar/time_zone.h"
#include "foundation/civil_time.h"

namespace qv {

std::string FormatGraphDateTime(int64_t seconds) {
    const CivilTime c = SecondsToCivil(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return text;
}

nlohmann::json ToGraphDateTime(const Event& event, int64_t seconds) {
    if (event.allDay) {
        // No conversion here: the UTC fields already are the date, and shifting them into the zone
        // named beside them could move the event to another day.
        return {{"dateTime", FormatGraphDateTime(seconds)},
                {"timeZone", IanaToWindows(LocalTimeZoneId())}};
    }
    const std::string zone = event.tz.empty() ? LocalTimeZoneId() : event.tz;
    const std::string windows = IanaToWindows(zone);
    // A zone without a Windows name comes back as its IANA id, which Graph
    // does not take: send UTC instead.
    if (!windows.empty() && windows.find('/') == std::string::npos) {
        // The text is computed with the same zone name that is sent. 07:30 UTC on 2024-07-01 in
        // Europe/Berlin becomes 09:30 with "W. Europe Standard Time".
        return {{"dateTime", FormatGraphDateTime(UtcToLocal(windows, seconds))}, {"timeZone", windows}};
    }
    return {{"dateTime", FormatGraphDateTime(seconds)}, {"timeZone", "UTC"}};
}

int64_t FromGraphDateTime(const nlohmann::json& value, bool allDay) {
    if (!value.is_object()) return 0;
    std::string text = value.value("dateTime", std::string());
    // Graph adds a fraction: "2024-03-10T09:30:00.0000000" is cut to its first 19 characters,
    // which end with the seconds.
    if (text.size() > 19) text.resize(19);
    const std::optional<int64_t> wall = ParseDateTime(text);
    if (!wall) return 0;
    if (allDay) return FloorDays(*wall) * 86400;
    return LocalToUtc(value.value("timeZone", std::string("UTC")), *wall);
}

}  // namespace qv
