// sync/google_event_mapping.cpp - the Google event conversions.
#include "sync/google_event_mapping.h"

#include <algorithm>

#include "calendar/ics_writer.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/json_column.h"
#include "foundation/text.h"

namespace qv {
namespace {

using nlohmann::json;

// Converts events in both directions. EventToGoogleJson builds an upload body, with MakeGoogleTime
// for both ends. GoogleJsonToEvent overwrites a local event from a listed item: it reads the start
// first, because the all-day flag set there decides how ReadRecurrence treats exclusion dates, and
// it empties each list before the matching reader, since the readers only append to lists.
// PartitionSeriesFirst puts the events to upload in order.
constexpr int64_t kDay = 86400;
constexpr std::size_t kMaxReminderOverrides = 5;  // the service refuses more

// Midnight UTC of the day holding t: 2024-03-01 09:00 gives 2024-03-01 00:00.
int64_t DayStart(int64_t t) { return FloorDays(t) * kDay; }

// Needs event.allDay to be set already. Lines other than RRULE and EXDATE are dropped, and a
// second RRULE replaces the first.
void ReadRecurrence(const json& lines, Event& event) {
    for (const json& line : lines) {
        if (!line.is_string()) continue;
        const std::string text = line.get<std::string>();
        if (StartsWithNoCase(text, "RRULE:")) {
            event.rrule = text.substr(6);
            continue;
        }
        if (!StartsWithNoCase(text, "EXDATE")) continue;
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        const std::string params = text.substr(0, colon);
        std::string zone;
        // "EXDATE;TZID=Europe/Berlin:20240301T090000" leaves "EXDATE;TZID=Europe/Berlin" in params
        // and "Europe/Berlin" in zone; a parameter after it is cut off at the semicolon.
        if (const std::size_t tzid = params.find("TZID="); tzid != std::string::npos) {
            zone = params.substr(tzid + 5);
            if (const std::size_t semi = zone.find(';'); semi != std::string::npos) zone.resize(semi);
        }
        for (const std::string& piece : Split(text.substr(colon + 1), ',')) {
            bool isDate = false;
            const std::optional<int64_t> t = ParseDateTime(piece, &isDate);
            if (!t) continue;
            if (event.allDay || isDate) {
                // All-day exclusions are kept as midnight UTC, the form in which all-day starts
                // are stored, so the two can be compared.
                event.exdates.push_back(DayStart(*t));
            } else if (!Trim(piece).empty() && (Trim(piece).back() == 'Z' || Trim(piece).back() == 'z')) {
                event.exdates.push_back(*t);
            } else {
                // No Z means clock time in the line's zone: 09:00 in Europe/Berlin on 1 March is
                // stored as 08:00 UTC.
                event.exdates.push_back(LocalToUtc(zone, *t));
            }
        }
    }
}

// Copies the calendar's default reminders into the event when the item asks for them, so a later
// change of those defaults reaches the event only when it is read again.
void ReadReminders(const json& item, const Calendar& calendar, Event& event) {
    const json reminders = item.value("reminders", json::object());
    json list;
    if (reminders.value("useDefault", false)) {
        list = calendar.extra.is_object() ? calendar.extra.value("defaultReminders", json::array()) : json::array();
    } else {
        list = reminders.value("overrides", json::array());
    }
    if (!list.is_array()) return;
    // Only the minutes are kept, not the method; an entry without them counts as 10.
    for (const json& r : list) event.reminders.push_back(r.value("minutes", 10));
}

void ReadAttendees(const json& item, const std::string& accountEmail, Event& event) {
    const std::string ownEmail = ToLower(accountEmail);
    const json attendees = item.value("attendees", json::array());
    if (!attendees.is_array()) return;
    for (const json& a : attendees) {
        Attendee attendee;
        attendee.email = a.value("email", std::string());
        attendee.name = a.value("displayName", std::string());
        attendee.response = a.value("responseStatus", std::string("needsAction"));
        attendee.required = !a.value("optional", false);
        attendee.self = a.value("self", false);
        attendee.organizer = a.value("organizer", false);
        // The empty check keeps attendees without an address from matching an account whose
        // address is unknown.
        if (!ownEmail.empty() && ToLower(attendee.email) == ownEmail) attendee.self = true;
        if (attendee.self) event.rsvp = attendee.response;
        event.attendees.push_back(std::move(attendee));
    }
}

std::string ReadMeetingUrl(const json& item) {
    std::string url = item.value("hangoutLink", std::string());
    const json conference = item.value("conferenceData", json::object());
    const json entryPoints = conference.value("entryPoints", json::array());
    if (!entryPoints.is_array()) return url;
    for (const json& entry : entryPoints) {
        // A video entry wins over hangoutLink, and the last one over earlier ones; an entry
        // without a uri keeps what was found so far.
        if (entry.value("entryPointType", std::string()) == "video") url = entry.value("uri", url);
    }
    return url;
}

}  // namespace

json MakeGoogleTime(const Event& event, int64_t instant) {
    if (event.allDay) return {{"date", FormatDate(instant)}};
    std::string zone = event.tz.empty() ? LocalTimeZoneId() : WindowsToIana(event.tz);
    // IANA names such as "Europe/Berlin" hold a slash. The instant is written in UTC either way,
    // so the fallback does not move the event's start.
    if (zone.find('/') == std::string::npos) zone = "UTC";
    return {{"dateTime", FormatUtcDateTime(instant)}, {"timeZone", zone}};
}

int64_t ParseGoogleTime(const json& value, bool& allDay, std::string* zone) {
    allDay = false;
    if (!value.is_object()) return 0;
    if (value.contains("date")) {
        allDay = true;
        return ParseDateTime(value.value("date", std::string())).value_or(0);
    }
    if (value.contains("dateTime")) {
        if (zone) *zone = value.value("timeZone", std::string());
        return ParseDateTime(value.value("dateTime", std::string())).value_or(0);
    }
    return 0;
}

json EventToGoogleJson(const Event& event, bool withRecurrence) {
    json body = {{"summary", event.title},
                 {"location", event.location},
                 {"description", event.description},
                 {"start", MakeGoogleTime(event, event.start)},
                 {"end", MakeGoogleTime(event, event.end)}};
    if (withRecurrence && !event.rrule.empty()) {
        json lines = json::array({"RRULE:" + event.rrule});
        if (!event.exdates.empty()) {
            std::vector<std::string> values;
            // 1709251200 becomes 20240301 for an all-day event; 09:00 that day becomes
            // 20240301T090000Z for a timed one.
            for (int64_t t : event.exdates) values.push_back(event.allDay ? FormatIcsDate(t) : FormatIcsUtcDateTime(t));
            lines.push_back((event.allDay ? "EXDATE;VALUE=DATE:" : "EXDATE:") + Join(values, ","));
        }
        body["recurrence"] = lines;
    }
    json overrides = json::array();
    for (int32_t minutes : event.reminders) {
        // Skipped before the count, so a negative value does not use up one of the five places.
        if (minutes < 0) continue;
        if (overrides.size() == kMaxReminderOverrides) break;
        overrides.push_back({{"method", "popup"}, {"minutes", minutes}});
    }
    // Sent even with no overrides: otherwise the calendar's defaults could apply to an event whose
    // reminders were removed.
    body["reminders"] = {{"useDefault", false}, {"overrides", overrides}};
    if (!event.attendees.empty()) {
        json attendees = json::array();
        for (const Attendee& a : event.attendees) {
            json entry = {{"email", a.email}, {"responseStatus", a.response}};
            if (!a.name.empty()) entry["displayName"] = a.name;
            if (!a.required) entry["optional"] = true;
            attendees.push_back(std::move(entry));
        }
        body["attendees"] = attendees;
    }
    body["transparency"] = event.showAs == "free" ? "transparent" : "opaque";
    if (event.visibility != "default") body["visibility"] = event.visibility;
    return body;
}

void GoogleJsonToEvent(const json& item, Event& event, const Calendar& calendar, const std::string& accountEmail) {
    event.remoteId = item.value("id", std::string());
    event.etag = item.value("etag", std::string());
    event.uid = item.value("iCalUID", event.uid);
    event.title = item.value("summary", std::string());
    event.location = item.value("location", std::string());
    event.description = item.value("description", std::string());

    std::string zone;
    event.start = ParseGoogleTime(item.value("start", json::object()), event.allDay, &zone);
    event.tz = zone.empty() ? calendar.tz : zone;
    bool endAllDay = false;
    // A flag of its own, so that the end cannot change event.allDay.
    event.end = ParseGoogleTime(item.value("end", json::object()), endAllDay);
    // A missing end reads as 0 and is repaired here too: an all-day event on 1 March then ends on
    // 2 March, a timed one at its start.
    if (event.end <= event.start) event.end = event.allDay ? event.start + kDay : event.start;

    event.rrule.clear();
    event.exdates.clear();
    ReadRecurrence(item.value("recurrence", json::array()), event);
    event.reminders.clear();
    ReadReminders(item, calendar, event);
    event.attendees.clear();
    event.rsvp.clear();
    ReadAttendees(item, accountEmail, event);

    event.organizer = item.value("organizer", json::object()).value("email", std::string());
    event.meetingUrl = ReadMeetingUrl(item);
    event.showAs = item.value("transparency", std::string()) == "transparent" ? "free" : "busy";
    event.visibility = item.value("visibility", std::string("default"));
    event.updated = ParseDateTime(item.value("updated", std::string())).value_or(StoreNow());
    // Local edits are overwritten by now, so callers test dirty before they call.
    event.dirty = false;
    event.cancelled = false;
}

std::vector<Event> PartitionSeriesFirst(std::vector<Event> events) {
    std::stable_partition(events.begin(), events.end(), [](const Event& e) { return e.masterId.empty(); });
    return events;
}

}  // namespace qv
