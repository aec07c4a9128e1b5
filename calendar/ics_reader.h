// calendar/ics_reader.h - reads iCalendar text (RFC 5545, RFC 7529 rules
// kept as text) from imported files, feeds and CalDAV servers.
//
// Lenient and total: nothing here throws or reports. What is understood is
// kept, the rest ignored: damaged lines become properties nothing reads,
// unmatched END lines are ignored, unterminated components are dropped,
// unreadable dates give 0 or are skipped. Zones named by TZID are resolved by
// name first (time_zone.h; Windows names become IANA ids). A TZID no name
// lookup knows is read from the file's VTIMEZONE of that TZID: the listed zone
// with the same offsets and transitions over the years its events span, else
// the VTIMEZONE's own rules with the events kept as UTC instants (tz
// "Etc/UTC"); without a VTIMEZONE, the system zone. The whole text is in
// memory; the caller limits its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/ics_calendar.h"
#include "foundation/records.h"

namespace qv {

// The calendars, events and to-dos of every top-level VCALENDAR. Events are
// converted as each VEVENT ends, so the component tree is never held whole.
// An empty or non-iCalendar text gives an empty calendar.
IcsCalendar IcsParseCalendar(const std::string& text);

// The top-level components. Lines end in LF or CRLF; a UTF-8 byte-order mark
// is dropped; folded lines are joined; END closes the innermost open
// component whatever it names.
std::vector<IcsComponent> IcsParseComponents(const std::string& text);

// One unfolded content line. Double quotes protect ";" and ":" in parameter
// values and are removed. Parameter values are decoded as RFC 6868 has it
// ("^^", "^n", "^'") and lose every control character but TAB; CN and TZID
// lose double quotes too.
IcsProperty IcsParseContentLine(const std::string& line);

// "\n" and "\N" become a newline, "\x" becomes x; a final lone backslash stays.
std::string IcsUnescapeText(const std::string& text);
// A leading "mailto:" (any case) removed.
std::string IcsStripMailto(const std::string& text);
// "-PT15M" -> -900, "P1W" -> 604800; a month ("M" before "T") counts 30 days.
// Saturates instead of overflowing.
int64_t IcsParseDuration(const std::string& text);

// DTSTART-style value in seconds: a date (isDate) or a UTC time as read, a
// local time converted from the TZID zone or else defaultZone (the zone used
// is passed out, without a leading "/"). Unreadable: 0, and readable false.
// The outs may be null.
int64_t IcsParseDateTime(const IcsProperty& property, bool* isDate, std::string* zone,
                         const std::string& defaultZone, bool* readable = nullptr);

// The instants of one EXDATE property (comma-separated, unreadable items
// skipped). For an all-day event each is cut to the 00:00 of its day.
std::vector<int64_t> IcsParseExdates(const IcsProperty& property, bool allDay,
                                     const std::string& defaultZone);

// One VEVENT as an event with a fresh id. Without a readable DTSTART the
// start is 0; IcsParseCalendar leaves such events out. UID, RRULE, URL and
// the addresses lose their control characters (TAB aside). A RECURRENCE-ID
// makes an override only beside a UID and when it reads as a time; else the
// event is a single one.
Event IcsEventFromVevent(const IcsComponent& component, const std::string& defaultZone);

// One VTODO as a task with a fresh id; UID becomes remoteId. A DUE with a
// time gives the date it names in its own zone.
Task IcsTaskFromVtodo(const IcsComponent& component);

// "#RRGGBB" or "#RRGGBBAA" (hex digits in either case).
bool IsIcsColor(const std::string& text);

}  // namespace qv
