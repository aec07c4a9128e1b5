// foundation/record_json.cpp - record <-> JSON conversions and patches.
#include "foundation/record_json.h"

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "foundation/meeting_url.h"
#include "foundation/time_text.h"

namespace qv {

using nlohmann::json;

namespace {

const json* Member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    return &*it;
}

const json* ArrayMember(const json& value, const char* key) {
    const json* m = Member(value, key);
    return m && m->is_array() ? m : nullptr;
}

// A number that fits 32 bits (floats truncated), a boolean as 0/1, nothing
// for a number out of range; any other type throws the library's type error.
std::optional<int32_t> ToInt32(const json& v) {
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    switch (v.type()) {
        case json::value_t::number_integer: {
            int64_t i = v.get<int64_t>();
            if (i < kMin || i > kMax) return std::nullopt;
            return static_cast<int32_t>(i);
        }
        case json::value_t::number_unsigned: {
            uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(kMax)) return std::nullopt;
            return static_cast<int32_t>(u);
        }
        case json::value_t::number_float: {
            double f = v.get<double>();
            // Truncation keeps (kMin - 1, kMax + 1) exclusive inside the range.
            if (!(f > static_cast<double>(kMin) - 1.0 && f < static_cast<double>(kMax) + 1.0))
                return std::nullopt;
            return static_cast<int32_t>(f);
        }
        default:
            return v.get<int32_t>();  // booleans convert; the rest throws 302
    }
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void MergeOneLevel(json& stored, const json& patch) {
    if (!stored.is_object()) stored = json::object();
    for (auto it = patch.begin(); it != patch.end(); ++it) stored[it.key()] = it.value();
}

// Builds an object whose members are added in key order (byte order, as the
// map keeps them; asserted): each goes in at the end of the map without a
// search, which matters for the thousands of event objects of a listing.
//
// The caller's members (extra, sorted the same way) are merged in at their
// places; where a key is both added and in extra, extra's value is taken and
// the added one is never turned into JSON (nor made, with AddMade).
class SortedObject {
public:
    explicit SortedObject(std::span<JsonMember> extra = {})
        : value_(json::object()), members_(value_.get_ref<json::object_t&>()), next_(extra.begin()),
          end_(extra.end()) {}

    template <typename Value>
    SortedObject& Add(const char* key, Value&& value) {
        if (!TakeExtraUpTo(key)) Put(key, std::forward<Value>(value));
        return *this;
    }
    // make() gives the value; it is called only when extra does not replace it.
    template <typename Make>
    SortedObject& AddMade(const char* key, Make&& make) {
        if (!TakeExtraUpTo(key)) Put(key, make());
        return *this;
    }
    json Take() {
        while (next_ != end_) PutNextExtra();
        return std::move(value_);
    }

private:
    template <typename Value>
    void Put(const char* key, Value&& value) {
        assert((members_.empty() || members_.rbegin()->first < key) && "members out of key order");
        members_.emplace_hint(members_.end(), key, std::forward<Value>(value));
    }
    void PutNextExtra() {
        assert((next_ + 1 == end_ || CompareKeys(next_->key, (next_ + 1)->key) < 0) && "extra out of key order");
        Put(next_->key, std::move(next_->value));
        ++next_;
    }
    // strcmp's order; most keys differ in their first byte.
    static int CompareKeys(const char* a, const char* b) {
        if (a[0] != b[0]) return static_cast<unsigned char>(a[0]) - static_cast<unsigned char>(b[0]);
        return std::strcmp(a, b);
    }
    // Puts the members of extra that sort before key; true when one has key
    // itself, which is then put too.
    bool TakeExtraUpTo(const char* key) {
        while (next_ != end_) {
            const int order = CompareKeys(next_->key, key);
            if (order > 0) return false;
            PutNextExtra();
            if (order == 0) return true;
        }
        return false;
    }

    json value_;
    json::object_t& members_;
    std::span<JsonMember>::iterator next_, end_;
};

json AttendeeToJson(const Attendee& a) {
    SortedObject o;
    o.Add("email", a.email)
        .Add("name", a.name)
        .Add("organizer", a.organizer)
        .Add("required", a.required)
        .Add("response", a.response)
        .Add("self", a.self);
    return o.Take();
}

// The JSON array of items, each converted by convert (as they stand without one).
template <typename List, typename Convert>
json ArrayOf(const List& items, Convert&& convert) {
    json::array_t array;
    array.reserve(items.size());
    for (const auto& item : items) array.emplace_back(convert(item));
    return json(std::move(array));
}
template <typename List>
json ArrayOf(const List& items) {
    return ArrayOf(items, [](const auto& item) -> const auto& { return item; });
}

// The stored link, else the first one written in the location or the notes.
std::string MeetingUrlOf(const Event& e) {
    if (!e.meetingUrl.empty()) return e.meetingUrl;
    if (e.location.empty() && e.description.empty()) return std::string();
    return ExtractMeetingUrl(e.location + "\n" + e.description);
}

}  // namespace

void JsonGetString(const json& value, const char* key, std::string& member) {
    if (const json* m = Member(value, key)) member = m->get<std::string>();
}

void JsonGetBool(const json& value, const char* key, bool& member) {
    if (const json* m = Member(value, key)) member = m->get<bool>();
}

void JsonGetInt(const json& value, const char* key, int32_t& member, int32_t fallback) {
    if (const json* m = Member(value, key)) member = ToInt32(*m).value_or(fallback);
}

json AccountToJson(const Account& account) {
    json config = account.config.is_object() ? account.config : json::object();
    for (const char* secret : {"password", "accessToken", "refreshToken", "clientSecret"})
        config.erase(secret);
    return json{{"id", account.id},         {"provider", account.provider},
                {"name", account.name},     {"email", account.email},
                {"config", std::move(config)}, {"order", account.order},
                {"hidden", account.hidden}, {"status", account.status},
                {"lastSync", account.lastSync}};
}

json CalendarToJson(const Calendar& c) {
    return json{{"id", c.id},
                {"accountId", c.accountId},
                {"name", c.name},
                {"color", c.color},
                {"type", c.type},
                {"visible", c.visible},
                {"readOnly", c.readOnly},
                {"reminderEnabled", c.reminderEnabled},
                {"tz", c.tz},
                {"order", c.order},
                {"extra", c.extra}};
}

json EventToJson(const Event& e) { return EventToJsonWith(e, {}); }

json EventToJsonWith(const Event& e, std::span<JsonMember> extra) {
    auto timeText = [&e](int64_t t) { return FormatTimeText(e.allDay, t); };

    SortedObject o(extra);
    o.Add("allDay", e.allDay)
        .AddMade("attendees", [&] { return ArrayOf(e.attendees, AttendeeToJson); })
        .Add("calendarId", e.calendarId)
        .AddMade("categories", [&] { return ArrayOf(e.categories); })
        .Add("color", e.color)
        .Add("description", e.description)
        .AddMade("end", [&] { return timeText(e.end); })
        .AddMade("exdates", [&] { return ArrayOf(e.exdates, timeText); })
        .Add("id", e.id)
        .Add("location", e.location)
        .AddMade("meetingUrl", [&] { return MeetingUrlOf(e); })
        .Add("organizer", e.organizer)
        .AddMade("originalStart",
                 [&] { return e.originalStart != 0 ? json(timeText(e.originalStart)) : json(nullptr); });
    if (e.dirty) o.Add("pending", true);
    o.Add("recurringMasterId", e.masterId)
        .AddMade("reminders", [&] { return ArrayOf(e.reminders); })
        .Add("rrule", e.rrule)
        .Add("rsvp", e.rsvp)
        .Add("showAs", e.showAs)
        .AddMade("start", [&] { return timeText(e.start); })
        .Add("title", e.title)
        .Add("tz", e.tz)
        .Add("uid", e.uid)
        .Add("updated", e.updated)
        .Add("visibility", e.visibility);
    return o.Take();
}

json TaskListToJson(const TaskList& l) {
    return json{
        {"id", l.id}, {"accountId", l.accountId}, {"name", l.name}, {"color", l.color}, {"order", l.order}};
}

json TaskToJson(const Task& t) {
    json j{{"id", t.id},
           {"listId", t.listId},
           {"title", t.title},
           {"notes", t.notes},
           {"done", t.done},
           {"due", t.due != 0 ? json(FormatTimeText(true, t.due)) : json(nullptr)},
           {"completedAt", t.completedAt != 0 ? json(FormatTimeText(false, t.completedAt)) : json(nullptr)},
           {"order", t.order},
           {"updated", t.updated}};
    if (t.dirty) j["pending"] = true;
    return j;
}

json WidgetToJson(const Widget& w) {
    return json{{"id", w.id}, {"type", w.type},       {"x", w.x},         {"y", w.y},
                {"w", w.w},   {"h", w.h},             {"topmost", w.topmost},
                {"theme", w.theme}, {"settings", w.settings}};
}

void ApplyEventJson(const json& value, Event& e) {
    JsonGetString(value, "calendarId", e.calendarId);
    JsonGetString(value, "title", e.title);
    JsonGetString(value, "location", e.location);
    JsonGetString(value, "description", e.description);
    JsonGetString(value, "color", e.color);
    JsonGetBool(value, "allDay", e.allDay);
    JsonGetString(value, "tz", e.tz);
    JsonGetString(value, "rrule", e.rrule);
    if (e.rrule.rfind("RRULE:", 0) == 0) e.rrule.erase(0, 6);

    if (value.is_object()) {
        // Present means converted, so a null start or end deliberately reads as 0.
        if (auto it = value.find("start"); it != value.end()) e.start = JsonToTime(*it);
        if (auto it = value.find("end"); it != value.end()) e.end = JsonToTime(*it);
    }
    if (e.end <= e.start) {
        // A start within a default length of the 64-bit limit moves back, so
        // that the end still comes after it.
        const int64_t length = e.allDay ? 86400 : 3600;
        if (e.start > std::numeric_limits<int64_t>::max() - length)
            e.start = std::numeric_limits<int64_t>::max() - length;
        e.end = e.start + length;
    }

    if (const json* list = ArrayMember(value, "reminders")) {
        std::vector<int32_t> reminders;
        for (const json& item : *list) {
            // A count of minutes that does not fit is not a reminder anyone set.
            if (auto minutes = ToInt32(item)) reminders.push_back(*minutes);
        }
        e.reminders = std::move(reminders);
    }
    if (const json* list = ArrayMember(value, "exdates")) {
        e.exdates.clear();
        for (const json& item : *list) e.exdates.push_back(JsonToTime(item));
    }
    if (const json* list = ArrayMember(value, "attendees")) {
        e.attendees.clear();
        for (const json& item : *list) {
            Attendee a;
            JsonGetString(item, "email", a.email);
            JsonGetString(item, "name", a.name);
            JsonGetString(item, "response", a.response);
            JsonGetBool(item, "required", a.required);
            JsonGetBool(item, "self", a.self);
            JsonGetBool(item, "organizer", a.organizer);
            if (!a.email.empty()) e.attendees.push_back(std::move(a));
        }
    }
    JsonGetString(value, "organizer", e.organizer);
    JsonGetString(value, "meetingUrl", e.meetingUrl);
    JsonGetString(value, "showAs", e.showAs);
    JsonGetString(value, "visibility", e.visibility);
    JsonGetString(value, "rsvp", e.rsvp);
    if (const json* notify = Member(value, "notifyAttendees"); notify && notify->is_boolean()) {
        if (!e.extra.is_object()) e.extra = json::object();
        e.extra["notify"] = *notify;
    }
    if (const json* list = ArrayMember(value, "categories")) {
        std::vector<std::string> categories;
        for (const json& item : *list) categories.push_back(item.get<std::string>());
        e.categories = std::move(categories);
    }
}

void ApplyCalendarJson(const json& value, Calendar& c) {
    const Calendar defaults;
    JsonGetString(value, "name", c.name);
    JsonGetString(value, "color", c.color);
    JsonGetBool(value, "visible", c.visible);
    JsonGetBool(value, "reminderEnabled", c.reminderEnabled);
    JsonGetInt(value, "order", c.order, defaults.order);
    JsonGetString(value, "tz", c.tz);
}

void ApplyTaskJson(const json& value, Task& t) {
    const Task defaults;
    JsonGetString(value, "listId", t.listId);
    JsonGetString(value, "title", t.title);
    JsonGetString(value, "notes", t.notes);
    JsonGetInt(value, "order", t.order, defaults.order);
    if (const json* done = Member(value, "done"); done && done->is_boolean()) {
        bool now = done->get<bool>();
        if (!now)
            t.completedAt = 0;
        else if (!t.done)
            t.completedAt = NowSeconds();
        t.done = now;
    }
    if (value.is_object()) {
        if (auto it = value.find("due"); it != value.end())
            t.due = it->is_null() ? 0 : JsonToTime(*it);
    }
}

void ApplyWidgetJson(const json& value, Widget& w) {
    const Widget defaults;
    JsonGetString(value, "type", w.type);
    JsonGetInt(value, "x", w.x, defaults.x);
    JsonGetInt(value, "y", w.y, defaults.y);
    JsonGetInt(value, "w", w.w, defaults.w);
    JsonGetInt(value, "h", w.h, defaults.h);
    JsonGetBool(value, "topmost", w.topmost);
    if (const json* theme = Member(value, "theme"); theme && theme->is_object())
        MergeOneLevel(w.theme, *theme);
    if (const json* settings = Member(value, "settings"); settings && settings->is_object())
        MergeOneLevel(w.settings, *settings);
}

}  // namespace qv
