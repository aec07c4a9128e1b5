// sync/graph_event.h - an Event record to and from the event resource of
// Microsoft Graph (v1.0). Pure: no requests, no database.
//
// Not sent: colour, uid, organizer, meeting link, rsvp, cancelled, exdates
// (excluded occurrences go as instance deletions), attendees' answers, the
// reminders after the first, extra. Read back: see FromGraphEvent.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records.h"

namespace qv {

// The body of a create or update. "recurrence" is written only when
// withRecurrence is set (new events, single events and series masters; not
// occurrences): the pattern, or null when the event has no rule or the rule
// has no Graph form. The organizer is never sent as an attendee.
nlohmann::json ToGraphEvent(const Event& event, bool withRecurrence);

// Fills `event` from one item of an events or instances listing (nulls
// already removed): every mapped member is replaced, a missing one gets its
// default; id, calendarId, color, exdates, masterId, originalStart, deleted
// and extra are left alone, dirty is cleared. `accountEmail` marks the
// attendee that is the user (any letter case). A member of the wrong JSON
// type where an object is read throws the JSON library's type error.
void FromGraphEvent(const nlohmann::json& item, Event& event, const std::string& accountEmail);

// The response table: "accepted" and "organizer" -> "accepted", "declined",
// "tentativelyAccepted" -> "tentative", anything else -> "needsAction".
std::string FromGraphResponse(const std::string& response);

}  // namespace qv
