// sync/google_event_mapping.h - Event <-> the event resource of the Google
// Calendar API (version 3): the time objects, the upload body, the reading of
// one listed item, and the order in which dirty events are uploaded.
// Pure: no request, no database, no clock except the `updated` default.
//
// Items are read with the JSON library's value(member, default): a missing
// member gives the default; a member of the wrong type throws the library's
// type_error, which ends the account's pass. Reply texts reach these functions
// through ParseJsonBody, so null members have already been removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/records.h"

namespace qv {

// All-day: {"date": "2024-03-01"}. Timed: {"dateTime": "2024-03-01T09:00:00Z",
// "timeZone": the IANA form of event.tz (the system zone when empty), "UTC"
// when that name holds no "/"}.
nlohmann::json MakeGoogleTime(const Event& event, int64_t instant);

// Unix seconds of a time object; 0 when it is not an object, holds neither
// "date" nor "dateTime", or its text does not parse. allDay is cleared, then
// set for "date"; zone (when given) receives "timeZone" of a "dateTime" form.
int64_t ParseGoogleTime(const nlohmann::json& value, bool& allDay, std::string* zone = nullptr);

// The upload body. "recurrence" only when withRecurrence and rrule is set;
// the caller adds "iCalUID" or "status" itself.
nlohmann::json EventToGoogleJson(const Event& event, bool withRecurrence);

// Fills event from one listed item in place. Leaves id, calendarId, color,
// masterId, originalStart, categories, deleted and extra alone; clears dirty
// and cancelled. accountEmail marks the user's own attendee (any letter case).
void GoogleJsonToEvent(const nlohmann::json& item, Event& event, const Calendar& calendar,
                       const std::string& accountEmail);

// Masters and single events (masterId empty) before overrides, each group in
// its order: an override is addressed through its master's remote id.
std::vector<Event> PartitionSeriesFirst(std::vector<Event> events);

}  // namespace qv
