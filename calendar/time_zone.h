// calendar/time_zone.h - zone names, and wall-clock time <-> UTC in a named zone.
//
// A zone name is an IANA id ("Asia/Seoul"), a Windows key name ("Korea
// Standard Time"), a UTC spelling, or "" (the system zone). Names come from
// files, feeds, servers and the page: they are looked up, never opened as
// paths. Times are signed seconds; a wall-clock time is carried as if its
// zone were UTC. Offsets come from the system tzdata (platform/zone_rules.h),
// names from ICU (platform/zone_names.h). Nothing here throws: unusable input
// gives the value or the name back unchanged.
//
// Wall times that a change skips take the offset before the change; wall times
// it repeats take their first occurrence (RFC 5545):
//   LocalToUtc("America/New_York", 2024-03-10T02:30) == 2024-03-10T07:30Z
//   LocalToUtc("America/New_York", 2024-11-03T01:30) == 2024-11-03T05:30Z
//
// Thread safety: every function may be called from any thread. One plain
// mutex guards the zone caches; it is never held while converting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

struct ZoneRules;

// What a zone name resolved to.
struct TimeZoneInfo {
    std::string keyName;             // Windows key name; "" for a zone no key maps
    std::string ianaId;              // the zone whose rules apply ("Asia/Seoul")
    int32_t bias = 0;                // minutes, UTC = local + bias, standard time (Seoul: -540)
    const ZoneRules* rules = nullptr;  // never null in a filled record; lives for the process
};

// Both accept any name and never fail. A UTC spelling converts nothing, and so
// does a value outside [-11644387199, 253402214398] (1601-01-02T00:00:01Z to
// 9999-12-30T23:59:58Z, both bounds converted). An empty or unknown name uses
// the system zone ($TZ honoured on every call).
int64_t LocalToUtc(const std::string& zone, int64_t localSeconds);
int64_t UtcToLocal(const std::string& zone, int64_t utcSeconds);

// "utc", "etc/utc", "z", "gmt", "etc/gmt", "coordinated universal time", any ASCII case.
bool IsUtcZoneName(const std::string& name);

// True and `info` filled when the name resolves to a zone: a Windows key name
// (exact case), a tz database name (its own rules; also after a "posix/" or
// "right/" prefix, as the copies of the database some systems name are
// spelled), or an IANA id that ICU or the built-in table maps to a key.
// False otherwise, `info` untouched.
bool FindTimeZoneInfo(const std::string& name, TimeZoneInfo& info);

// FindTimeZoneInfo without the record: true for a name that resolves, a UTC
// spelling and "" (the system zone).
bool IsKnownTimeZone(const std::string& name);

// Name translations. A name they cannot translate comes back unchanged, and so
// does a name already in the other vocabulary (WindowsToIana of anything with
// "/", IanaToWindows of anything without). ICU answers when present, else the
// built-in table: WindowsToIana("China Standard Time") == "Asia/Shanghai".
std::string WindowsToIana(const std::string& name);
std::string IanaToWindows(const std::string& name);

// The built-in table read from IANA to Windows: the Windows key of the first
// row with exactly this IANA id.
std::optional<std::string> BuiltinWindowsZoneForIana(const std::string& ianaId);

// The system zone as an IANA id ("Asia/Seoul"); "" when the system names none.
std::string LocalTimeZoneId();

// The zone of each Windows key name the system knows, in key-name order, as
// IANA ids ("Asia/Seoul" for "Korea Standard Time"); one per key.
std::vector<std::string> WindowsMappedZoneIds();

// The "tz.list" array: one {"id", "windowsId", "name", "bias"} per system
// zone, "bias" in minutes east of UTC, sorted by bias, equal biases in key-name
// order. "name" is "(UTC+09:00) Seoul" style.
nlohmann::json ListTimeZones();

namespace testing {
// Empties the name caches so a test sees resolution from the start (the
// system zone catalogue stays loaded).
void ResetTimeZoneCaches();
struct TimeZoneCacheSizes {
    std::size_t resolved = 0;
    std::size_t notFound = 0;
};
TimeZoneCacheSizes GetTimeZoneCacheSizes();
inline constexpr std::size_t kMaxNotFoundNames = 1024;
}  // namespace testing

}  // namespace qv
