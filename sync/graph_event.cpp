// sync/graph_event.cpp - Graph event mapping.
#include "sync/graph_event.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/text.h"
#include "sync/graph_date_time.h"
#include "sync/graph_recurrence.h"
#include "sync/graph_text.h"

namespace qv {
namespace {

using nlohmann::json;

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string GraphShowAs(const std::string& showAs) {
    static const std::set<std::string> kKnown = {"free", "tentative", "oof", "workingElsewhere", "busy"};
    // An unknown value becomes "busy", so a time is never shown as free by mistake.
    return kKnown.count(showAs) ? showAs : "busy";
}

std::string GraphSensitivity(const std::string& visibility) {
    // "default", "public" and an empty value all become "normal", which FromGraphEvent reads back
    // as "default"; "public" therefore does not survive a round trip.
    if (visibility == "private" || visibility == "confidential" || visibility == "personal") return visibility;
    return "normal";
}

}  // namespace

// The organizer counts as having accepted. "none", "notResponded" and anything else not in the
// table become "needsAction".
std::string FromGraphResponse(const std::string& response) {
    static const std::map<std::string, std::string> kTable = {{"accepted", "accepted"},
                                                              {"declined", "declined"},
                                                              {"tentativelyAccepted", "tentative"},
                                                              {"organizer", "accepted"}};
    auto it = kTable.find(response);
    return it == kTable.end() ? "needsAction" : it->second;
}

json ToGraphEvent(const Event& event, bool withRecurrence) {
    json body = {
        {"subject", event.title},
        {"body", {{"contentType", "html"}, {"content", PlainTextToHtml(event.description)}}},
        {"location", {{"displayName", event.location}}},
        {"isAllDay", event.allDay},
        {"start", ToGraphDateTime(event, event.start)},
        {"end", ToGraphDateTime(event, event.end)},
    };
    // Leaving the key out says nothing about the recurrence, while null states that there is none.
    // Callers that must not touch a series pass false.
    if (withRecurrence) body["recurrence"] = event.rrule.empty() ? json(nullptr) : ToGraphRecurrence(event);
    body["isReminderOn"] = !event.reminders.empty();
    // A Graph event has a single reminder, so only the first is sent: {30, 10} sends 30. A
    // negative value, meaning after the start, becomes 0.
    if (!event.reminders.empty()) body["reminderMinutesBeforeStart"] = std::max(event.reminders.front(), 0);
    body["showAs"] = GraphShowAs(event.showAs);
    body["sensitivity"] = GraphSensitivity(event.visibility);
    body["categories"] = event.categories;
    json attendees = json::array();
    for (const Attendee& a : event.attendees) {
        // Graph keeps the organizer in a field of its own, so that person is not sent as an
        // invited attendee.
        if (a.organizer) continue;
        attendees.push_back({{"emailAddress", {{"address", a.email}, {"name", a.name.empty() ? a.email : a.name}}},
                             {"type", a.required ? "required" : "optional"}});
    }
    body["attendees"] = std::move(attendees);
    return body;
}

// Overwrites the mapped fields of an event the caller supplies and leaves its other fields, such
// as the local id, alone. A missing key gives the default, except that uid keeps its old value.
void FromGraphEvent(const json& item, Event& event, const std::string& accountEmail) {
    event.remoteId = item.value("id", std::string());
    // Without the OData etag, changeKey serves as the version mark.
    event.etag = item.contains("@odata.etag") ? item.value("@odata.etag", std::string())
                                              : item.value("changeKey", std::string());
    event.uid = item.value("iCalUId", event.uid);
    event.title = item.value("subject", std::string());

    const json body = item.value("body", json::object());
    const std::string content = body.value("content", std::string());
    // Only "html" content is converted; a body without a contentType is taken as plain text and
    // kept as it is.
    event.description = body.value("contentType", std::string("text")) == "html" ? HtmlToPlainText(content) : content;
    event.location = item.value("location", json::object()).value("displayName", std::string());

    event.allDay = item.value("isAllDay", false);
    event.start = FromGraphDateTime(item.value("start", json()), event.allDay);
    event.end = FromGraphDateTime(item.value("end", json()), event.allDay);
    // A missing or unreadable end arrives as 0 and so lies before the start. An all-day event then
    // lasts one day (1710028800 to 1710115200), a timed one has zero length.
    if (event.end <= event.start) event.end = event.start + (event.allDay ? 86400 : 0);
    if (event.allDay) {
        // An all-day event is tied to a date and not to a zone; ToGraphDateTime does not read tz
        // for it either.
        event.tz.clear();
    } else {
        const std::string zone = item.value("originalStartTimeZone", std::string());
        // Graph uses this special name for UTC; it is not a Windows zone name, so it is handled
        // before WindowsToIana.
        event.tz = zone == "tzone://Microsoft/Utc" ? "UTC" : WindowsToIana(zone);
    }

    const json recurrence = item.value("recurrence", json());
    event.rrule = recurrence.is_null() ? std::string() : FromGraphRecurrence(recurrence);

    event.reminders.clear();
    // At most one entry results, since the list was cleared just before; 15 minutes applies when
    // the reminder is on but has no time.
    if (item.value("isReminderOn", false)) event.reminders.push_back(item.value("reminderMinutesBeforeStart", 15));

    const std::string showAs = item.value("showAs", std::string("busy"));
    event.showAs = showAs == "unknown" ? "busy" : showAs;
    const std::string sensitivity = item.value("sensitivity", std::string("normal"));
    // The reverse of GraphSensitivity for "normal"; other values keep Graph's name.
    event.visibility = sensitivity == "normal" ? "default" : sensitivity;

    event.categories.clear();
    for (const json& category : item.value("categories", json::array())) {
        event.categories.push_back(category.get<std::string>());
    }

    event.organizer = item.value("organizer", json::object())
                          .value("emailAddress", json::object())
                          .value("address", std::string());
    const std::string self = ToLower(accountEmail);
    const std::string organizer = ToLower(event.organizer);
    event.attendees.clear();
    for (const json& element : item.value("attendees", json::array())) {
        const json address = element.value("emailAddress", json::object());
        Attendee a;
        a.email = address.value("address", std::string());
        a.name = address.value("name", std::string());
        a.response = FromGraphResponse(element.value("status", json::object()).value("response", std::string("none")));
        // Everything but "optional" counts as required, so a "resource" such as a room is sent
        // back as "required" by ToGraphEvent.
        a.required = element.value("type", std::string("required")) != "optional";
        const std::string email = ToLower(a.email);
        // Both sides are in lower case. The test for an empty account address keeps an attendee
        // without an address from being taken for the user.
        a.self = !self.empty() && email == self;
        // This mark is what makes ToGraphEvent leave the organizer out of the list it sends.
        a.organizer = email == organizer;
        event.attendees.push_back(std::move(a));
    }

    // The organizer has nothing to answer, so rsvp is empty for them; for others a missing status
    // gives "needsAction".
    event.rsvp = item.value("isOrganizer", false)
                     ? std::string()
                     : FromGraphResponse(
                           item.value("responseStatus", json::object()).value("response", std::string("none")));

    const json meeting = item.value("onlineMeeting", json());
    // onlineMeeting may be null, so it is read as raw JSON and tested before its joinUrl is taken.
    event.meetingUrl = meeting.is_object() ? meeting.value("joinUrl", std::string()) : std::string();
    if (event.meetingUrl.empty()) event.meetingUrl = item.value("onlineMeetingUrl", std::string());

    event.cancelled = item.value("isCancelled", false);
    const std::optional<int64_t> updated = ParseDateTime(item.value("lastModifiedDateTime", std::string()));
    // Without a readable modification time the event counts as updated now.
    event.updated = updated ? *updated : NowSeconds();
    // The event now equals the server's copy. A caller must check for unsent local edits
    // beforehand, because this clears their mark.
    event.dirty = false;
}

}  // namespace qv
