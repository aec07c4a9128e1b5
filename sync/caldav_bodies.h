// sync/caldav_bodies.h - the XML bodies of the CalDAV requests, written
// without white space, with the prefixes d (DAV:), c (CalDAV), cs
// (CalendarServer) and ic (Apple's iCal extensions). Replies are matched by
// local name, so the server's own prefixes never matter.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

inline constexpr const char kCalDavPrincipalBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:current-user-principal/></d:prop></d:propfind>";

inline constexpr const char kCalDavHomeBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
    "<d:prop><c:calendar-home-set/></d:prop></d:propfind>";

inline constexpr const char kCalDavCalendarListBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
    "xmlns:cs=\"http://calendarserver.org/ns/\" xmlns:ic=\"http://apple.com/ns/ical/\">"
    "<d:prop><d:resourcetype/><d:displayname/><cs:getctag/><ic:calendar-color/>"
    "<c:supported-calendar-component-set/><d:current-user-privilege-set/><c:calendar-timezone/>"
    "</d:prop></d:propfind>";

// The REPORT calendar-query of the events from the UTC date of now - 400
// days on, with their etags and data; no end.
std::string CalDavReportBody(int64_t now);

}  // namespace qv
