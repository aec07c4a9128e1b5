// calendar/ics_calendar.h - the shapes an iCalendar (RFC 5545) text is read
// into: content lines as IcsProperty, BEGIN/END blocks as IcsComponent, and
// the calendar a document describes as IcsCalendar.
//
// Plain values that own their text. Reading is in ics_reader.h, writing in
// ics_writer.h; nothing here does I/O.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/records.h"

namespace qv {

// One unfolded content line: NAME;PARAM=value;...:value
struct IcsProperty {
    std::string name;                           // upper case, group prefix ("item1.") dropped
    std::map<std::string, std::string> params;  // upper-case names; values without their quotes;
                                                // a repeated parameter keeps its last value
    std::string value;                          // raw text after the first unquoted colon, not unescaped
};

// BEGIN:NAME ... END. Components nest at most kIcsMaxDepth deep; anything
// deeper is dropped while reading so that no tree outgrows the stack.
struct IcsComponent {
    std::string name;                           // upper case, from the BEGIN line
    std::vector<IcsProperty> properties;        // document order
    std::vector<IcsComponent> children;         // document order

    // Every property with exactly this (upper-case) name, in order. Single-
    // valued properties are read from the first one.
    std::vector<const IcsProperty*> FindProperties(const std::string& name) const;
};

inline constexpr int kIcsMaxDepth = 64;

// What one document holds. An event read from a component with RECURRENCE-ID
// is an override: its masterId is the series UID (not a local id) and its
// originalStart the instance it replaces; callers map UIDs to their own ids.
struct IcsCalendar {
    std::string name;                           // X-WR-CALNAME, else NAME; "" when absent
    std::string color;                          // "#RRGGBB" or "#RRGGBBAA"; "" when absent or malformed
    std::string description;                    // X-WR-CALDESC
    std::string timeZone;                       // X-WR-TIMEZONE, the zone of floating times
    std::vector<Event> events;                  // document order; ids fresh, calendarId empty
    std::vector<Task> tasks;                    // document order; ids fresh, listId empty
    int32_t skippedEvents = 0;                  // VEVENTs left out for want of a readable DTSTART
};

}  // namespace qv
