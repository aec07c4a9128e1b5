// calendar/ics_time_zone.h - the rules of a file's own VTIMEZONE (RFC 5545
// section 3.6.5), for TZIDs that name no zone the system knows
// ("custom_America/New_York", a display name such as "(UTC+09:00) Seoul").
//
// The STANDARD and DAYLIGHT observances' onsets (DTSTART, RRULE, RDATE) are
// expanded over the years a file's events span, with a year before them so
// that the offset in force at the start is known. MatchingZone then looks for
// a listed zone with the same offsets and transitions over those years, so
// that such events get a real zone; when none has them, LocalToUtc converts
// with the file's own rules. Pure computation over a parsed component apart
// from zone lookups; never throws; a VTIMEZONE without a usable offset gives
// empty rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/ics_calendar.h"

namespace qv {

class IcsZoneRules {
public:
    // Onsets of `vtimezone`'s observances for the local years
    // [firstYear, lastYear] (a span of at most 50 years, the last ones kept).
    static IcsZoneRules FromVtimezone(const IcsComponent& vtimezone, int32_t firstYear, int32_t lastYear);

    // No observance with a readable TZOFFSETTO.
    bool Empty() const { return offsets_.empty(); }

    // Seconds east of UTC at a UTC instant.
    int32_t OffsetAtUtc(int64_t utc) const;

    // A wall time as UTC. A wall time a change skips takes the offset in
    // force before it; one it repeats, its first occurrence (as time_zone.h).
    int64_t LocalToUtc(int64_t local) const;

    // The listed zone (time_zone.h names) whose offsets equal these rules at
    // every transition and every day of the span: the system zone when it
    // does, else the first zone of the Windows catalogue that does, else the
    // first listed name; "" when none does.
    std::string MatchingZone() const;

    struct Transition {
        int64_t utc = 0;
        int32_t before = 0;  // offsets east of UTC, seconds
        int32_t after = 0;
    };
    const std::vector<Transition>& Transitions() const { return transitions_; }

private:
    std::vector<Transition> transitions_;  // ascending
    std::vector<int32_t> offsets_;         // every offset the rules use, distinct
    int32_t initial_ = 0;                  // in force before the first transition
    int64_t spanFrom_ = 0;                 // UTC, 1 January of the first year
    int64_t spanTo_ = 0;                   // UTC, 1 January after the last year

    bool Matches(const std::string& zone) const;
};

// "+0900", "-0430", "+053000" as seconds east of UTC; false when unreadable.
bool ParseUtcOffset(const std::string& text, int32_t& seconds);

}  // namespace qv
