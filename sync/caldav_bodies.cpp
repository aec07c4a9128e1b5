// sync/caldav_bodies.cpp - CalDavReportBody.
#include "sync/caldav_bodies.h"

#include "calendar/ics_writer.h"

namespace qv {

// Builds the query by joining fixed XML around one date: now, in seconds, less 400 days of 86400,
// with the time pinned to midnight, so the window opens up to a day early.
std::string CalDavReportBody(int64_t now) {
    constexpr int64_t kWindow = 34560000;  // 400 days
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
           "<d:prop><d:getetag/><c:calendar-data/></d:prop>"
           "<c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\">"
           "<c:time-range start=\"" +
           FormatIcsDate(now - kWindow) +
           "T000000Z\"/></c:comp-filter></c:comp-filter></c:filter></c:calendar-query>";
}

}  // namespace qv
