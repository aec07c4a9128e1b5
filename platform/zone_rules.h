// platform/zone_rules.h - the offsets of the system tz database and the system's own zone.
// Backed by date/tz over /usr/share/zoneinfo (never ICU's bundled rules).
// A zone name here is outside input: it is only ever looked up among the names
// the database lists, never joined into a path. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The rules of one zone. Owned by the process-wide database and never freed,
// so a pointer to one stays valid for the whole process.
struct ZoneRules;

// The rules of a zone the database lists ("Asia/Seoul", "US/Eastern", "EST5EDT"),
// exactly as spelled there; nullptr for anything else. Refused outright: "",
// names with "..", a leading "/", "posix/" and "right/" copies, "localtime".
const ZoneRules* FindZoneRules(std::string_view name);

// The name the rules were found under ("" for a bare POSIX TZ rule).
const std::string& ZoneRulesName(const ZoneRules& rules);

// Offset east of UTC in seconds at a UTC instant; nothing when the rules
// cannot answer (the caller then converts nothing).
std::optional<int32_t> ZoneOffsetAtUtc(const ZoneRules& rules, int64_t utcSeconds);

// The UTC instant of a wall time. A wall time skipped by a change takes the
// offset in force before the change; a repeated one, its first occurrence
// (RFC 5545): America/New_York 2024-03-10 02:30 -> 07:30Z, 2024-11-03 01:30 -> 05:30Z.
std::optional<int64_t> ZoneLocalToUtc(const ZoneRules& rules, int64_t localSeconds);

// The offset at a UTC instant with the UTC instants [begin, end) over which
// it holds unchanged, for callers that convert many nearby times.
struct ZoneSpan {
    int32_t offset = 0;
    int64_t begin = 0, end = 0;
};
std::optional<ZoneSpan> ZoneSpanAtUtc(const ZoneRules& rules, int64_t utcSeconds);

// Standard (non-daylight) offset east of UTC in seconds around a UTC instant.
std::optional<int32_t> ZoneStandardOffsetAt(const ZoneRules& rules, int64_t utcSeconds);

// The system's zone: $TZ (read on every call; "" or "UTC0" style rules
// included), else /etc/timezone, else the target of /etc/localtime.
// nullptr means UTC. TZ values that are paths count only under the zoneinfo
// folder, and only as the name they spell there.
const ZoneRules* SystemZoneRules();

// The system zone's name in the database ("Asia/Seoul"); "" when the system
// names none the database lists.
std::string SystemZoneName();

// Every name FindZoneRules accepts, sorted.
std::vector<std::string> ListZoneRuleNames();

}  // namespace qv
