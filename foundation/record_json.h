// foundation/record_json.h - the JSON form of the records (what the interface
// receives) and the patch functions (what it sends back).
//
// Patching changes only the members whose key is present and not null, with
// a few fixed exceptions documented at each function. A member of the wrong
// JSON type throws the JSON library's type error (302 "type must be string,
// but is number"), which fails the calling request with that text; members
// patched before the error stay changed. Conversions to JSON never fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/json_text.h"
#include "foundation/records.h"

namespace qv {

// Members read from an object: when value is an object holding key with a
// non-null member, member takes it; otherwise member is left unchanged.
void JsonGetString(const nlohmann::json& value, const char* key, std::string& member);
void JsonGetBool(const nlohmann::json& value, const char* key, bool& member);
// A number (a float truncated) or a boolean as 0/1. A number outside the
// 32-bit range sets member to fallback (the member's default) instead.
void JsonGetInt(const nlohmann::json& value, const char* key, int32_t& member, int32_t fallback);

// config loses "password", "accessToken", "refreshToken" and "clientSecret";
// a config that is not an object is sent as {}.
nlohmann::json AccountToJson(const Account& account);
nlohmann::json CalendarToJson(const Calendar& calendar);
// Times as time texts by allDay; "meetingUrl" falls back to the first meeting
// link of location and description; "pending" only when dirty.
nlohmann::json EventToJson(const Event& event);

// The event's "meetingUrl": the stored link, else the first one written in
// the location or the notes.
std::string MeetingUrlOf(const Event& event);

// A member that a caller adds to an object built for it (EventToJsonWith).
struct JsonMember {
    const char* key = nullptr;
    nlohmann::json value;
};
// EventToJson with the caller's members, in one pass: a member of extra whose
// key the event JSON has too replaces that member, whose own value is then
// never made. extra holds each key once, sorted by key in byte order (the
// order of the object's members); its values are moved out.
nlohmann::json EventToJsonWith(const Event& event, std::span<JsonMember> extra);

// A member given as its JSON text, already written (foundation/json_text.h).
struct JsonTextMember {
    std::string_view key;
    std::string_view text;
};
// The one writer of the event JSON, which the tree forms above are parsed
// from: EventToJson's object appended to out as text, with extra (sorted and
// merged as for EventToJsonWith) at its places.
void AppendEventJson(std::string& out, const Event& event, std::span<const JsonTextMember> extra);
void AppendEventJson(JsonBuffer& out, const Event& event, std::span<const JsonTextMember> extra);
// The same, telling where each member of extra went: placed[i] is the offset
// in out at which extra[i].text begins (placed has extra's size). A caller
// that writes many objects differing in a few members writes one and copies
// it around those members.
void AppendEventJson(JsonBuffer& out, const Event& event, std::span<const JsonTextMember> extra,
                     std::span<std::size_t> placed);
// The text of the event JSON's "reminders", as AppendEventJson writes it.
void AppendRemindersJson(JsonBuffer& out, const std::vector<int32_t>& reminders);
// True when AppendEventJson writes a and b alike but for the members that
// tell one event from the next: "id", "title", "uid", "updated", "start",
// "end" and "reminders". It reads every other member the writer writes, and
// must be kept with it.
bool EventJsonAlikeBeyondOwn(const Event& a, const Event& b);
// Copies into to the members EventJsonAlikeBeyondOwn reads, and no others.
void AssignEventJsonBeyondOwn(Event& to, const Event& from);

nlohmann::json TaskListToJson(const TaskList& list);
nlohmann::json TaskToJson(const Task& task);
nlohmann::json WidgetToJson(const Widget& widget);  // also the stored form of a widget

// "start" and "end" are converted whenever present (null gives 0), and an end
// not after the start always becomes start + 1 day (all-day) or + 1 hour.
// Lists are taken only from arrays; "notifyAttendees" only from a boolean
// (into extra["notify"]). Identity and sync members are never patched.
void ApplyEventJson(const nlohmann::json& value, Event& event);
void ApplyCalendarJson(const nlohmann::json& value, Calendar& calendar);
// "done" (boolean only) stamps completedAt with now when it turns true and
// clears it when false; "due": null clears the due date.
void ApplyTaskJson(const nlohmann::json& value, Task& task);
// "theme" and "settings" objects are merged one level deep; id is never patched.
void ApplyWidgetJson(const nlohmann::json& value, Widget& widget);

}  // namespace qv
