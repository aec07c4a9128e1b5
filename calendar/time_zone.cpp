// calendar/time_zone.cpp - zone name resolution, the zone caches and conversions.
//
// Resolution order for a name (FindTimeZoneInfo):
//   1. a system zone's Windows key name, exact case -> that zone's record;
//   2. a name the tz database lists -> its own rules (Asia/Hong_Kong keeps
//      its own history although it shares "China Standard Time"), also
//      after a "posix/" or "right/" prefix (looked up, never opened);
//   3. ICU's Windows key for the name, when that key is a system zone;
//   4. the built-in table's Windows key, when that key is a system zone;
//   5. otherwise not found, which callers read as the system zone.
//
// THREAD SAFETY: ZoneCaches::mutex (plain) guards everything in ZoneCaches.
// It is taken by FindTimeZoneInfo, the conversions' lookup and ListTimeZones,
// never twice by one thread, and released before any offset is computed. The
// ZoneRules pointers handed out live for the whole process. The answers each
// thread keeps of its last conversions (recentSpans) are its own.

#include "calendar/time_zone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "foundation/text.h"
#include "platform/zone_names.h"
#include "platform/zone_rules.h"

namespace qv {
namespace {

// Values outside this range are not converted (both bounds are).
constexpr int64_t kFirstConvertible = -11644387199;  // 1601-01-02T00:00:01Z
constexpr int64_t kLastConvertible = 253402214398;   // 9999-12-30T23:59:58Z

struct BuiltinRow {
    std::string_view iana;
    std::string_view windows;
};

// Several IANA ids share one Windows name; the first row of a Windows name is
// the IANA id it yields.
constexpr std::array<BuiltinRow, 75> kBuiltinZones{{
    {"Asia/Seoul", "Korea Standard Time"},
    {"Asia/Tokyo", "Tokyo Standard Time"},
    {"Asia/Shanghai", "China Standard Time"},
    {"Asia/Hong_Kong", "China Standard Time"},
    {"Asia/Taipei", "Taipei Standard Time"},
    {"Asia/Singapore", "Singapore Standard Time"},
    {"Asia/Kuala_Lumpur", "Singapore Standard Time"},
    {"Asia/Manila", "Singapore Standard Time"},
    {"Asia/Kolkata", "India Standard Time"},
    {"Asia/Calcutta", "India Standard Time"},
    {"Asia/Bangkok", "SE Asia Standard Time"},
    {"Asia/Ho_Chi_Minh", "SE Asia Standard Time"},
    {"Asia/Saigon", "SE Asia Standard Time"},
    {"Asia/Jakarta", "SE Asia Standard Time"},
    {"Asia/Dubai", "Arabian Standard Time"},
    {"Asia/Riyadh", "Arab Standard Time"},
    {"Asia/Jerusalem", "Israel Standard Time"},
    {"Asia/Karachi", "Pakistan Standard Time"},
    {"Asia/Dhaka", "Bangladesh Standard Time"},
    {"Asia/Kathmandu", "Nepal Standard Time"},
    {"Asia/Tehran", "Iran Standard Time"},
    {"Asia/Yangon", "Myanmar Standard Time"},
    {"Asia/Ulaanbaatar", "Ulaanbaatar Standard Time"},
    {"Asia/Vladivostok", "Vladivostok Standard Time"},
    {"Europe/London", "GMT Standard Time"},
    {"Europe/Dublin", "GMT Standard Time"},
    {"Europe/Lisbon", "GMT Standard Time"},
    {"Europe/Berlin", "W. Europe Standard Time"},
    {"Europe/Amsterdam", "W. Europe Standard Time"},
    {"Europe/Rome", "W. Europe Standard Time"},
    {"Europe/Vienna", "W. Europe Standard Time"},
    {"Europe/Stockholm", "W. Europe Standard Time"},
    {"Europe/Oslo", "W. Europe Standard Time"},
    {"Europe/Zurich", "W. Europe Standard Time"},
    {"Europe/Paris", "Romance Standard Time"},
    {"Europe/Madrid", "Romance Standard Time"},
    {"Europe/Brussels", "Romance Standard Time"},
    {"Europe/Copenhagen", "Romance Standard Time"},
    {"Europe/Warsaw", "Central European Standard Time"},
    {"Europe/Prague", "Central Europe Standard Time"},
    {"Europe/Budapest", "Central Europe Standard Time"},
    {"Europe/Athens", "GTB Standard Time"},
    {"Europe/Bucharest", "GTB Standard Time"},
    {"Europe/Helsinki", "FLE Standard Time"},
    {"Europe/Kiev", "FLE Standard Time"},
    {"Europe/Kyiv", "FLE Standard Time"},
    {"Europe/Istanbul", "Turkey Standard Time"},
    {"Europe/Moscow", "Russian Standard Time"},
    {"America/New_York", "Eastern Standard Time"},
    {"America/Toronto", "Eastern Standard Time"},
    {"America/Detroit", "Eastern Standard Time"},
    {"America/Chicago", "Central Standard Time"},
    {"America/Denver", "Mountain Standard Time"},
    {"America/Phoenix", "US Mountain Standard Time"},
    {"America/Los_Angeles", "Pacific Standard Time"},
    {"America/Vancouver", "Pacific Standard Time"},
    {"America/Anchorage", "Alaskan Standard Time"},
    {"Pacific/Honolulu", "Hawaiian Standard Time"},
    {"America/Mexico_City", "Central Standard Time (Mexico)"},
    {"America/Sao_Paulo", "E. South America Standard Time"},
    {"America/Argentina/Buenos_Aires", "Argentina Standard Time"},
    {"America/Buenos_Aires", "Argentina Standard Time"},
    {"America/Bogota", "SA Pacific Standard Time"},
    {"America/Lima", "SA Pacific Standard Time"},
    {"America/Santiago", "Pacific SA Standard Time"},
    {"Australia/Sydney", "AUS Eastern Standard Time"},
    {"Australia/Melbourne", "AUS Eastern Standard Time"},
    {"Australia/Brisbane", "E. Australia Standard Time"},
    {"Australia/Perth", "W. Australia Standard Time"},
    {"Australia/Adelaide", "Cen. Australia Standard Time"},
    {"Pacific/Auckland", "New Zealand Standard Time"},
    {"Africa/Cairo", "Egypt Standard Time"},
    {"Africa/Johannesburg", "South Africa Standard Time"},
    {"Africa/Lagos", "W. Central Africa Standard Time"},
    {"Africa/Nairobi", "E. Africa Standard Time"},
}};

std::optional<std::string> BuiltinIanaForWindows(std::string_view windows) {
    for (const BuiltinRow& row : kBuiltinZones)
        if (row.windows == windows) return std::string(row.iana);
    return std::nullopt;
}

int64_t NowUtcSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int32_t BiasOf(const ZoneRules& rules, int64_t now) {
    return -ZoneStandardOffsetAt(rules, now).value_or(0) / 60;
}

struct ZoneCaches {
    std::mutex mutex;
    // (1) Filled once by LoadSystemTimeZones, then never changed.
    bool systemLoaded = false;
    std::map<std::string, TimeZoneInfo, std::less<>> systemZones;  // by key name, exact
    // (2) Grow only; a name is in at most one of the two.
    std::map<std::string, TimeZoneInfo, std::less<>> resolved;  // by name as given
    // (3) At most testing::kMaxNotFoundNames entries: names come from outside,
    //     so the set starts again when full rather than growing without end.
    std::map<std::string, bool, std::less<>> notFound;
};

ZoneCaches& Caches() {
    // Leaked on purpose: conversions may run during static destruction.
    static ZoneCaches* caches = new ZoneCaches;
    return *caches;
}

// Called with the mutex held.
void LoadSystemTimeZones(ZoneCaches& caches) {
    if (caches.systemLoaded) return;
    caches.systemLoaded = true;
    std::vector<WindowsZone> zones = ListWindowsZones();
    if (zones.empty()) {
        // ICU's mapping unreadable: the built-in table is the catalogue.
        for (const BuiltinRow& row : kBuiltinZones)
            zones.push_back({std::string(row.windows), *BuiltinIanaForWindows(row.windows)});
    }
    int64_t now = NowUtcSeconds();
    for (const WindowsZone& zone : zones) {
        if (caches.systemZones.count(zone.keyName)) continue;
        const ZoneRules* rules = FindZoneRules(zone.ianaId);
        if (!rules) continue;  // the system tzdata lacks its representative
        TimeZoneInfo info;
        info.keyName = zone.keyName;
        info.ianaId = zone.ianaId;
        info.bias = BiasOf(*rules, now);
        info.rules = rules;
        caches.systemZones.emplace(zone.keyName, std::move(info));
    }
}

// A Windows key for an IANA id, as ICU or else the table says; "" for none.
std::string WindowsKeyFor(const std::string& ianaId) {
    ZoneNameApi api = IcuTimeZoneApi();
    if (api.windowsIdForIana) {
        std::string key = api.windowsIdForIana(ianaId);
        if (!key.empty()) return key;
    }
    return BuiltinWindowsZoneForIana(ianaId).value_or(std::string());
}

// Called with the mutex held. Null when the name is not found.
const TimeZoneInfo* ResolveLocked(ZoneCaches& caches, const std::string& name) {
    auto hit = caches.resolved.find(name);
    if (hit != caches.resolved.end()) return &hit->second;
    if (caches.notFound.count(name)) return nullptr;
    LoadSystemTimeZones(caches);

    // "posix/Europe/Vaduz" and "right/Europe/Vaduz" name the copies of the
    // database some systems install beside it; the rest is the zone.
    std::string listed = name;
    for (const std::string_view prefix : {std::string_view("posix/"), std::string_view("right/")}) {
        if (listed.size() > prefix.size() && listed.compare(0, prefix.size(), prefix) == 0) {
            listed.erase(0, prefix.size());
            break;
        }
    }

    std::optional<TimeZoneInfo> found;
    if (auto key = caches.systemZones.find(name); key != caches.systemZones.end()) {
        found = key->second;
    } else if (const ZoneRules* own = FindZoneRules(listed)) {
        TimeZoneInfo info;
        info.keyName = WindowsKeyFor(listed);
        info.ianaId = listed;
        info.bias = BiasOf(*own, NowUtcSeconds());
        info.rules = own;
        found = std::move(info);
    } else {
        ZoneNameApi api = IcuTimeZoneApi();
        if (api.windowsIdForIana) {
            std::string key = api.windowsIdForIana(name);
            if (!key.empty()) {
                if (auto it = caches.systemZones.find(key); it != caches.systemZones.end())
                    found = it->second;
            }
        }
        if (!found) {
            if (auto key = BuiltinWindowsZoneForIana(name)) {
                if (auto it = caches.systemZones.find(*key); it != caches.systemZones.end())
                    found = it->second;
            }
        }
    }

    if (!found) {
        if (caches.notFound.size() >= testing::kMaxNotFoundNames) caches.notFound.clear();
        caches.notFound.emplace(name, true);
        return nullptr;
    }
    return &caches.resolved.emplace(name, std::move(*found)).first->second;
}

// The rules for a name, or null for the system zone.
const ZoneRules* RulesFor(const std::string& zone) {
    if (zone.empty()) return nullptr;
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    const TimeZoneInfo* info = ResolveLocked(caches, zone);
    return info ? info->rules : nullptr;
}

// Each thread's last few answers in named zones, with the span over which
// each holds: a listing converts thousands of times in a handful of zones,
// and the lookup under the mutex costs more than the conversion. Only names
// the caches resolve are kept (never the system zone, which follows $TZ); a
// reset of the caches drops them. Trivially destructible, as conversions may
// run during static destruction.
std::atomic<uint64_t> cacheResets{0};

struct RecentSpan {
    uint64_t resets = UINT64_MAX;
    uint8_t length = 0;
    char name[47] = {};
    ZoneSpan span;
};
struct RecentSpans {
    std::array<RecentSpan, 4> entries;  // a few zones, or both sides of a change
    std::size_t next = 0;               // the one replaced next
};
constinit thread_local RecentSpans recentSpans;

bool IsOf(const RecentSpan& recent, const std::string& zone, uint64_t resets) {
    return recent.length == zone.size() && recent.resets == resets &&
           std::memcmp(zone.data(), recent.name, zone.size()) == 0;
}

// The span of a remembered answer in zone for which holds(span) is true.
template <typename Holds>
const ZoneSpan* Remembered(const std::string& zone, Holds holds) {
    const uint64_t resets = cacheResets.load(std::memory_order_relaxed);
    for (const RecentSpan& recent : recentSpans.entries) {
        if (IsOf(recent, zone, resets) && holds(recent.span)) return &recent.span;
    }
    return nullptr;
}

// Keeps the span at utc of a named zone's rules, looked up after `resets`
// was read.
const ZoneSpan* Remember(const std::string& zone, uint64_t resets, const ZoneRules& rules, int64_t utc) {
    RecentSpans& recent = recentSpans;
    if (zone.size() > sizeof recent.entries[0].name) return nullptr;
    const std::optional<ZoneSpan> span = ZoneSpanAtUtc(rules, utc);
    if (!span) return nullptr;
    for (RecentSpan& kept : recent.entries) {
        // A wall time close after a change finds its span kept already.
        if (IsOf(kept, zone, resets) && kept.span.begin == span->begin) return &kept.span;
    }
    RecentSpan& entry = recent.entries[recent.next];
    recent.next = (recent.next + 1) % recent.entries.size();
    entry.resets = resets;
    entry.length = static_cast<uint8_t>(zone.size());
    std::memcpy(entry.name, zone.data(), zone.size());
    entry.span = *span;
    return &entry.span;
}

std::string FormatDisplayName(int32_t minutesEast, const std::string& city,
                              const std::string& keyName) {
    int32_t magnitude = minutesEast < 0 ? -minutesEast : minutesEast;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(UTC%c%02d:%02d) ", minutesEast < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return prefix + (city.empty() ? keyName : city);
}

}  // namespace

bool IsUtcZoneName(const std::string& name) {
    // Only these lengths can match; skips the lower-casing on every conversion.
    switch (name.size()) {
        case 1: case 3: case 7: case 26: break;
        default: return false;
    }
    const std::string lower = ToLower(name);
    return lower == "utc" || lower == "etc/utc" || lower == "z" || lower == "gmt" ||
           lower == "etc/gmt" || lower == "coordinated universal time";
}

bool FindTimeZoneInfo(const std::string& name, TimeZoneInfo& info) {
    if (name.empty()) return false;
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    const TimeZoneInfo* found = ResolveLocked(caches, name);
    if (!found) return false;
    info = *found;
    return true;
}

bool IsKnownTimeZone(const std::string& name) {
    if (name.empty() || IsUtcZoneName(name)) return true;
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    return ResolveLocked(caches, name) != nullptr;
}

int64_t LocalToUtc(const std::string& zone, int64_t localSeconds) {
    if (IsUtcZoneName(zone)) return localSeconds;
    if (localSeconds < kFirstConvertible || localSeconds > kLastConvertible) return localSeconds;
    // A wall time soon after a change may also be one of the period before
    // (the earlier wins) or lie in its gap: those take the full way.
    constexpr int64_t kLargestChange = 2 * 86400;
    const ZoneSpan* span = Remembered(zone, [localSeconds](const ZoneSpan& held) {
        const int64_t utc = localSeconds - held.offset;
        return held.begin <= utc - kLargestChange && utc < held.end;
    });
    if (span) return localSeconds - span->offset;
    const uint64_t resets = cacheResets.load(std::memory_order_relaxed);
    const ZoneRules* named = RulesFor(zone);
    const ZoneRules* rules = named ? named : SystemZoneRules();
    if (!rules) return localSeconds;  // the system zone is UTC
    const std::optional<int64_t> utc = ZoneLocalToUtc(*rules, localSeconds);
    if (utc && named) Remember(zone, resets, *named, *utc);
    return utc.value_or(localSeconds);
}

int64_t UtcToLocal(const std::string& zone, int64_t utcSeconds) {
    if (IsUtcZoneName(zone)) return utcSeconds;
    if (utcSeconds < kFirstConvertible || utcSeconds > kLastConvertible) return utcSeconds;
    const ZoneSpan* span =
        Remembered(zone, [utcSeconds](const ZoneSpan& held) { return held.begin <= utcSeconds && utcSeconds < held.end; });
    if (span) return utcSeconds + span->offset;
    const uint64_t resets = cacheResets.load(std::memory_order_relaxed);
    const ZoneRules* named = RulesFor(zone);
    if (named) {
        if (const ZoneSpan* remembered = Remember(zone, resets, *named, utcSeconds)) return utcSeconds + remembered->offset;
    }
    const ZoneRules* rules = named ? named : SystemZoneRules();
    if (!rules) return utcSeconds;
    std::optional<int32_t> offset = ZoneOffsetAtUtc(*rules, utcSeconds);
    return offset ? utcSeconds + *offset : utcSeconds;
}

std::optional<std::string> BuiltinWindowsZoneForIana(const std::string& ianaId) {
    for (const BuiltinRow& row : kBuiltinZones)
        if (row.iana == ianaId) return std::string(row.windows);
    return std::nullopt;
}

std::string WindowsToIana(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    ZoneNameApi api = IcuTimeZoneApi();
    if (api.ianaForWindowsId) {
        std::string iana = api.ianaForWindowsId(name);
        return iana.empty() ? name : iana;
    }
    return BuiltinIanaForWindows(name).value_or(name);
}

std::string IanaToWindows(const std::string& name) {
    if (name.empty() || name.find('/') == std::string::npos) return name;
    ZoneNameApi api = IcuTimeZoneApi();
    if (api.windowsIdForIana) {
        std::string key = api.windowsIdForIana(name);
        return key.empty() ? name : key;
    }
    return BuiltinWindowsZoneForIana(name).value_or(name);
}

std::string LocalTimeZoneId() { return SystemZoneName(); }

std::vector<std::string> WindowsMappedZoneIds() {
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    LoadSystemTimeZones(caches);
    std::vector<std::string> ids;
    ids.reserve(caches.systemZones.size());
    for (const auto& [key, info] : caches.systemZones) ids.push_back(info.ianaId);
    return ids;
}

nlohmann::json ListTimeZones() {
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    LoadSystemTimeZones(caches);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, info] : caches.systemZones) {
        int32_t minutesEast = -info.bias;
        list.push_back({{"id", WindowsToIana(key)},
                        {"windowsId", key},
                        {"name", FormatDisplayName(minutesEast, ZoneExemplarCity(info.ianaId), key)},
                        {"bias", minutesEast}});
    }
    // Stable: zones of equal bias stay in key-name order, so the picker does
    // not reshuffle between calls.
    std::stable_sort(list.begin(), list.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.at("bias").get<int>() < b.at("bias").get<int>();
    });
    return list;
}

namespace testing {

void ResetTimeZoneCaches() {
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    cacheResets.fetch_add(1, std::memory_order_relaxed);
    caches.resolved.clear();
    caches.notFound.clear();
}

TimeZoneCacheSizes GetTimeZoneCacheSizes() {
    ZoneCaches& caches = Caches();
    std::lock_guard lock(caches.mutex);
    return {caches.resolved.size(), caches.notFound.size()};
}

}  // namespace testing
}  // namespace qv
