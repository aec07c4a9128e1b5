// calendar/ics_writer.h - writes events as iCalendar documents (RFC 5545,
// RSCALE and SKIP of RFC 7529 inside RRULE) for exports, published files,
// invitations and CalDAV uploads. ics_reader.h reads everything written here.
//
// Output is UTF-8, every line CRLF-terminated and folded to at most 75
// octets, never inside a character. No VTIMEZONE is written: TZID names an
// IANA zone. Values that are not TEXT (UID, URL, addresses, RRULE, TZID,
// parameter values) are written as stored except that control characters
// (all but TAB) are dropped, so no value can start a line of its own, and
// double quotes are dropped from quoted parameter values, whose "^" is
// written "^^" (RFC 6868). Every member the reader takes is written: COLOR,
// X-MICROSOFT-CDO-BUSYSTATUS (tentative, oof), CLASS:PUBLIC and LAST-MODIFIED
// included. Writing cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records.h"

namespace qv {

inline constexpr const char* kIcsProductId = "-//Quorvanta//Quorvanta 1.0//KO";

// The line folded (CRLF and a space before the octet that would pass 75, or
// before any character once 73 are written) and followed by CRLF.
std::string IcsFoldLine(const std::string& line);
// TEXT escaping: "\" "," ";" get a backslash, a newline becomes "\n", CR goes.
std::string IcsEscapeText(const std::string& text);
// The text without control characters other than TAB.
std::string IcsStripControls(const std::string& text);

std::string FormatIcsDate(int64_t time);             // "20240510" (UTC calendar fields)
std::string FormatIcsUtcDateTime(int64_t time);      // "20240510T000000Z"
std::string FormatIcsLocalDateTime(int64_t wallTime);  // "20240510T090000"

// One unfolded line, no CRLF: NAME;VALUE=DATE:d for an all-day event,
// NAME;TZID=zone:local for a repeating event or an instance when the zone is
// an IANA id ("/" inside), else NAME:utcZ.
std::string IcsDateProperty(const std::string& name, int64_t time, const Event& event,
                            const std::string& zone);

// Appends the property lines of one VEVENT (no BEGIN or END).
void IcsVeventBody(std::string& output, const Event& event);

// BEGIN:VEVENT ... END:VEVENT for the master, then for every override that is
// not deleted, in the given order, each with the master's UID, zone and
// all-day flag.
std::string IcsEventBlocks(const Event& master, const std::vector<Event>& overrides);

// The VCALENDAR envelope around the blocks; an empty name leaves X-WR-CALNAME
// out, an empty method leaves METHOD out ("REQUEST" for invitations).
std::string IcsCalendarDocument(const std::string& blocks, const std::string& calendarName,
                                const std::string& method);

// One series with no name and no method (single-event export, CalDAV upload).
std::string IcsSingleEventDocument(const Event& event, const std::vector<Event>& overrides);

}  // namespace qv
