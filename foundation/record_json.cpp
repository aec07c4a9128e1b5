// foundation/record_json.cpp - record <-> JSON conversions and patches.
#include "foundation/record_json.h"

#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/json_text.h"
#include "foundation/meeting_url.h"
#include "foundation/civil_time.h"
#include "foundation/time_text.h"

namespace qv {

using nlohmann::json;

namespace {

// A missing key, an explicit null and a value that is not an object all give nullptr, so the patch
// functions treat the three alike and leave the field as it is. The pointer goes into value and is
// good only while value lives unchanged.
const json* Member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    return &*it;
}

// Unlike the scalar readers, which throw on a wrong type, this passes over a member that is not an
// array, so the stored list stays. An empty array is returned like any other and empties the list
// it patches.
const json* ArrayMember(const json& value, const char* key) {
    const json* m = Member(value, key);
    return m && m->is_array() ? m : nullptr;
}

// A number that fits 32 bits (floats truncated), a boolean as 0/1, nothing
// for a number out of range; any other type throws the library's type error.
std::optional<int32_t> ToInt32(const json& v) {
    // The limits are held in 64 bits so that the comparisons below happen before anything is
    // narrowed.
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
            // Compared as unsigned: a value above the signed 64-bit maximum would turn negative if
            // it were converted first, and could slip under kMax.
            if (u > static_cast<uint64_t>(kMax)) return std::nullopt;
            return static_cast<int32_t>(u);
        }
        case json::value_t::number_float: {
            // The test below is a negated "inside the range", so NaN, which fails both
            // comparisons, is turned away too. 2147483647.9 passes and truncates to 2147483647;
            // 2147483648.0 gives nothing.
            double f = v.get<double>();
            // Truncation keeps (kMin - 1, kMax + 1) exclusive inside the range.
            if (!(f > static_cast<double>(kMin) - 1.0 && f < static_cast<double>(kMax) + 1.0))
                return std::nullopt;
            // Converting a double whose truncated value does not fit is undefined behaviour, so
            // this cast must stay behind the range test.
            return static_cast<int32_t>(f);
        }
        default:
            return v.get<int32_t>();  // booleans convert; the rest throws 302
    }
}

// Whole seconds since the Unix epoch, the unit in which ApplyTaskJson stamps completedAt.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each key of patch replaces the stored value whole, nested objects included, and keys that patch
// lacks stay. {"a":1,"b":{"c":2}} patched with {"b":{"d":3}} becomes {"a":1,"b":{"d":3}}. A null
// in patch is stored as null and does not remove the key. patch must be an object, since it.key()
// throws for anything else; the callers check that.
void MergeOneLevel(json& stored, const json& patch) {
    // Indexing an array or a string by key throws, so a stored value that is not an object starts
    // again as {}.
    if (!stored.is_object()) stored = json::object();
    for (auto it = patch.begin(); it != patch.end(); ++it) stored[it.key()] = it.value();
}

// Writes an object whose members come in key order (byte order, asserted),
// with the caller's members (extra, sorted the same way) merged in at their
// places; where a key is both written and in extra, extra's text is taken and
// the written one is never made.
class TextObject {
public:
    // The opening brace is written at once and no destructor writes the closing one, so each
    // object needs exactly one Close. The keys and texts of extra are viewed, not copied, and must
    // outlive this object. placed, when given, needs room for one offset per member of extra.
    TextObject(JsonBuffer& out, std::span<const JsonTextMember> extra, std::size_t* placed = nullptr)
        : out_(out), begin_(extra.begin()), next_(extra.begin()), end_(extra.end()), placed_(placed) {
        out_.Put('{');
    }

    template <std::size_t N>
    [[gnu::always_inline]] TextObject& String(const char (&key)[N], std::string_view value) {
        if (!TakeExtraUpTo(Name(key))) {
            if (value.empty()) {
                Key(Name(key), "\"\"");  // most string members are empty
            } else {
                Key(Name(key));
                AppendJsonString(out_, value);
            }
        }
        return *this;
    }
    template <std::size_t N>
    [[gnu::always_inline]] TextObject& Bool(const char (&key)[N], bool value) {
        if (!TakeExtraUpTo(Name(key))) {
            Key(Name(key));
            out_.Append(value ? "true" : "false");
        }
        return *this;
    }
    template <std::size_t N>
    [[gnu::always_inline]] TextObject& Int(const char (&key)[N], int64_t value) {
        if (!TakeExtraUpTo(Name(key))) {
            Key(Name(key));
            AppendJsonInt(out_, value);
        }
        return *this;
    }
    // write(out) appends the value; it is called only when extra does not replace it.
    template <std::size_t N, typename Write>
    [[gnu::always_inline]] TextObject& Made(const char (&key)[N], Write&& write) {
        if (!TakeExtraUpTo(Name(key))) {
            Key(Name(key));
            write(out_);
        }
        return *this;
    }
    // What is left of extra at this point sorts after the last member written, so it goes at the
    // end.
    void Close() {
        while (next_ != end_) PutNextExtra();
        out_.Put('}');
    }

private:
    template <std::size_t N>
    static constexpr std::string_view Name(const char (&key)[N]) {
        // N counts the literal's terminating zero, which is not part of the key.
        return std::string_view(key, N - 1);
    }
    // `,"key":` and then text, in one growth; keys are this program's own
    // ASCII names. Inlined, a literal key is copied by its known length.
    [[gnu::always_inline]] void Key(std::string_view key, std::string_view text = {}) {
        // The order is checked in debug builds only, where last_ exists. In a release build a
        // misplaced member would be written where it stands, and the merge with extra, which
        // relies on the order, could put the same key twice.
        assert((last_.empty() || last_ < key) && "members out of key order");
        assert(!key.empty());
#ifndef NDEBUG
        last_ = key;
#endif
        // The comma is counted without a branch. For "id" after another member, comma is 1 and 1 +
        // 2 + 3 = 6 bytes are grown for ,"id": with the closing quote at p[4] and the colon at
        // p[5]. For a first member comma is 0, 5 bytes are grown, and the quote written at
        // p[comma] overwrites the comma just put at p[0].
        const std::size_t comma = first_ ? 0 : 1;
        first_ = false;
        char* p = out_.Grow(comma + key.size() + 3 + text.size());
        p[0] = ',';
        p[comma] = '"';
        CopyBytes(p + comma + 1, key.data(), key.size());
        p[comma + 1 + key.size()] = '"';
        p[comma + 2 + key.size()] = ':';
        CopyBytes(p + comma + 3 + key.size(), text.data(), text.size());
    }
    [[gnu::always_inline]] void PutNextExtra() {
        // Strictly ascending, so a key given twice in extra is caught here as well.
        assert((next_ + 1 == end_ || next_->key < (next_ + 1)->key) && "extra out of key order");
        Key(next_->key, next_->text);
        // Key has just written the text last, so it begins its own length before the end: with 20
        // bytes written and a text of 4, the offset is 16.
        if (placed_ != nullptr) placed_[next_ - begin_] = out_.Size() - next_->text.size();
        ++next_;
    }
    // Byte order (std::string_view's). Keys are short and most differ in
    // their first byte, or else in their first eight, so they are compared
    // in place rather than by a call to memcmp.
    [[gnu::always_inline]] static int CompareKeys(std::string_view a, std::string_view b) {
        // Both keys must be non-empty, as the first byte is read without a length check. Bytes are
        // compared as unsigned, so that those above 127 sort after ASCII, as std::string_view
        // orders them.
        if (a[0] != b[0]) return static_cast<unsigned char>(a[0]) - static_cast<unsigned char>(b[0]);
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        std::size_t i = 1;
        if (n >= 8) {
            // memcpy reads the eight bytes whatever their alignment; n >= 8 guarantees that both
            // keys have them.
            std::uint64_t x, y;
            std::memcpy(&x, a.data(), 8);
            std::memcpy(&y, b.data(), 8);
            if (x != y) {
                // Compared as numbers, the first byte is to weigh most.
                if constexpr (std::endian::native == std::endian::little) {
                    // Loaded little-endian, the eighth byte would weigh most: "calendarId" against
                    // "categories" would be decided by 'r' and 'i' and come out the wrong way
                    // round. Swapped, the third bytes 'l' and 't' decide.
                    x = __builtin_bswap64(x);
                    y = __builtin_bswap64(y);
                }
                return x < y ? -1 : 1;
            }
            // The first eight bytes are equal, so the byte loop goes on behind them. Shorter keys
            // enter it at 1, their first byte having been compared above.
            i = 8;
        }
        for (; i < n; ++i) {
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        }
        // Where one key is the beginning of the other, the shorter sorts first.
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    // Puts the members of extra that sort before key; true when one has key
    // itself, which is then put too.
    [[gnu::always_inline]] bool TakeExtraUpTo(std::string_view key) {
        // next_ only moves forward, so the whole merge is one pass. With extra holding "busy" and
        // "color", the call for "calendarId" puts "busy", stops at "color" and returns false, so
        // calendarId is written. The call for "color" then puts extra's member and returns true,
        // and the event's own color is skipped.
        while (next_ != end_) {
            const int order = CompareKeys(next_->key, key);
            if (order > 0) return false;
            PutNextExtra();
            if (order == 0) return true;
        }
        return false;
    }

    JsonBuffer& out_;
    // next_ is the first member of extra not yet put; begin_ stays at the start so that next_ -
    // begin_ is the index into placed_.
    std::span<const JsonTextMember>::iterator begin_, next_, end_;
    std::size_t* placed_;  // where each member of extra went, when asked
#ifndef NDEBUG
    std::string_view last_;
#endif
    bool first_ = true;
};

// Time texts are plain ASCII and need no escaping.
void AppendQuotedTime(JsonBuffer& out, bool allDay, int64_t t) {
    // Room is grown for the longest time text and the unused rest is handed back. A text of n
    // characters uses n + 2 bytes with its quotes, leaving kMaxTimeTextLength + 1 - n of the
    // kMaxTimeTextLength + 3 grown.
    char* p = out.Grow(kMaxTimeTextLength + 3);
    p[0] = '"';
    const std::size_t n = WriteTimeText(p + 1, allDay, t);
    p[n + 1] = '"';
    out.GiveBack(kMaxTimeTextLength + 1 - n);
}

// A new member must go in at its place in byte order: "required" stands before "response" because
// 'q' sorts before 's'.
void AppendAttendeeJson(JsonBuffer& out, const Attendee& a) {
    TextObject o(out, {});
    o.String("email", a.email)
        .String("name", a.name)
        .Bool("organizer", a.organizer)
        .Bool("required", a.required)
        .String("response", a.response)
        .Bool("self", a.self)
        .Close();
}

// The JSON array of items, each appended by append.
template <typename List, typename Append>
void AppendArray(JsonBuffer& out, const List& items, Append&& append) {
    // The brackets are written whatever the list holds, so an empty list gives [] and not null.
    out.Put('[');
    bool first = true;
    for (const auto& item : items) {
        if (!first) out.Put(',');
        first = false;
        append(out, item);
    }
    out.Put(']');
}

}  // namespace

// The link found is returned but not stored in the event, so it follows later edits of the
// location and the notes. AppendEventJson calls this through Made, so the scan is saved when extra
// supplies "meetingUrl".
std::string MeetingUrlOf(const Event& e) {
    if (!e.meetingUrl.empty()) return e.meetingUrl;
    if (e.location.empty() && e.description.empty()) return std::string();
    // The location comes first, so its link wins over one in the notes. The line break ends a link
    // that closes the location; without it the first word of the notes would be read as part of
    // the link.
    return ExtractMeetingUrl(e.location + "\n" + e.description);
}

// A wrong type throws before the assignment, so member then keeps its old value.
void JsonGetString(const json& value, const char* key, std::string& member) {
    if (const json* m = Member(value, key)) member = m->get<std::string>();
}

void JsonGetBool(const json& value, const char* key, bool& member) {
    if (const json* m = Member(value, key)) member = m->get<bool>();
}

// Out of range is not the same as absent: 3000000000 sets member to fallback, while a missing or
// null member leaves it alone. 7.9 gives 7, true gives 1, and the text "5" throws.
void JsonGetInt(const json& value, const char* key, int32_t& member, int32_t fallback) {
    if (const json* m = Member(value, key)) member = ToInt32(*m).value_or(fallback);
}

json AccountToJson(const Account& account) {
    // The secrets are erased from a copy, so the account keeps its own. Only the top level of
    // config is searched, and a name that is absent there is no error.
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
    // The values are written one after another into a single string, and only the end of each is
    // noted. Views are made in the second loop, because texts may move as it grows and earlier
    // views would dangle. Values true and 15 give "true15" with ends 4 and 6, hence the views [0,
    // 4) and [4, 6).
    std::string texts;
    std::vector<std::size_t> ends;
    ends.reserve(extra.size());
    for (const JsonMember& member : extra) {
        AppendJsonValue(texts, member.value);
        ends.push_back(texts.size());
    }
    std::vector<JsonTextMember> members;
    members.reserve(extra.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        // The key becomes a string_view here, so it must not be null, which is what a JsonMember
        // starts with.
        members.push_back(JsonTextMember{extra[i].key, std::string_view(texts).substr(begin, ends[i] - begin)});
        begin = ends[i];
    }
    std::string text;
    AppendEventJson(text, e, members);
    return ParseOwnJson(text);
}

void AppendEventJson(std::string& out, const Event& e, std::span<const JsonTextMember> extra) {
    JsonBuffer buffer(out);
    AppendEventJson(buffer, e, extra);
}

void AppendEventJson(JsonBuffer& out, const Event& e, std::span<const JsonTextMember> extra) {
    AppendEventJson(out, e, extra, {});
}

void AppendEventJson(JsonBuffer& out, const Event& e, std::span<const JsonTextMember> extra,
                     std::span<std::size_t> placed) {
    // An empty placed means that no offsets are wanted. Otherwise the sizes must match, as
    // PutNextExtra indexes placed without a check.
    assert(placed.empty() || placed.size() == extra.size());
    // t is captured by value because the parameter is gone by the time the returned writer runs.
    // The event and its lists are captured by reference and outlive the chain below.
    auto timeText = [&e](int64_t t) { return [&e, t](JsonBuffer& o) { AppendQuotedTime(o, e.allDay, t); }; };
    auto strings = [](const std::vector<std::string>& list) {
        return [&list](JsonBuffer& o) {
            AppendArray(o, list, [](JsonBuffer& to, const std::string& item) { AppendJsonString(to, item); });
        };
    };

    // The calls below must stay in byte order of their keys, on which the merge with extra
    // depends. A member added here must also be added to BeyondOwn, unless it belongs to those
    // that tell one event from the next; otherwise two events that are written differently would
    // count as alike.
    TextObject o(out, extra, placed.empty() ? nullptr : placed.data());
    o.Bool("allDay", e.allDay)
        .Made("attendees", [&](JsonBuffer& to) { AppendArray(to, e.attendees, AppendAttendeeJson); })
        .String("calendarId", e.calendarId)
        .Made("categories", strings(e.categories))
        .String("color", e.color)
        .String("description", e.description)
        .Made("end", timeText(e.end))
        .Made("exdates",
              [&](JsonBuffer& to) {
                  AppendArray(to, e.exdates, [&e](JsonBuffer& at, int64_t t) { AppendQuotedTime(at, e.allDay, t); });
              })
        .String("id", e.id)
        .String("location", e.location)
        .Made("meetingUrl", [&](JsonBuffer& to) { AppendJsonString(to, MeetingUrlOf(e)); })
        .String("organizer", e.organizer)
        .Made("originalStart", [&](JsonBuffer& to) {
            // Zero stands for no original start and is written as null, not as a time text for the
            // epoch.
            if (e.originalStart != 0) {
                AppendQuotedTime(to, e.allDay, e.originalStart);
            } else {
                to.Append("null");
            }
        });
    // Without a pending change the key is left out altogether. An extra "pending" still finds its
    // place then, since the call for "recurringMasterId" first puts whatever sorts before it.
    if (e.dirty) o.Bool("pending", true);
    o.String("recurringMasterId", e.masterId)
        .Made("reminders", [&](JsonBuffer& to) { AppendRemindersJson(to, e.reminders); })
        .String("rrule", e.rrule)
        .String("rsvp", e.rsvp)
        .String("showAs", e.showAs)
        .Made("start", timeText(e.start))
        .String("title", e.title)
        .String("tz", e.tz)
        .String("uid", e.uid)
        .Int("updated", e.updated)
        .String("visibility", e.visibility)
        .Close();
}

void AppendRemindersJson(JsonBuffer& out, const std::vector<int32_t>& reminders) {
    AppendArray(out, reminders, [](JsonBuffer& at, int32_t minutes) { AppendJsonInt(at, minutes); });
}

namespace {

// The members AppendEventJson reads but for the event's own ("id", "title",
// "uid", "updated", "start", "end", "reminders"), the cheap and most telling
// first: one list for the likeness and for the copy.
template <typename E>
auto BeyondOwn(E& e) {
    // std::tie makes a tuple of references: to const members when E is const, as in the
    // comparison, and to writable ones for the target of the copy. Comparing stops at the first
    // difference, hence the cheap members first. meetingUrl is compared as stored, which is
    // enough: MeetingUrlOf reads only that, location and description, and all three are in the
    // list.
    return std::tie(e.allDay, e.dirty, e.originalStart, e.calendarId, e.color, e.location, e.description,
                    e.meetingUrl, e.tz, e.rrule, e.masterId, e.showAs, e.visibility, e.rsvp, e.organizer,
                    e.exdates, e.categories, e.attendees);
}

}  // namespace

bool EventJsonAlikeBeyondOwn(const Event& a, const Event& b) { return BeyondOwn(a) == BeyondOwn(b); }

// Assigning one tuple of references to another copies the members themselves. allDay is among
// them, so the start and end that the target keeps are written in the form that the source's
// allDay asks for.
void AssignEventJsonBeyondOwn(Event& to, const Event& from) { BeyondOwn(to) = BeyondOwn(from); }

json TaskListToJson(const TaskList& l) {
    return json{
        {"id", l.id}, {"accountId", l.accountId}, {"name", l.name}, {"color", l.color}, {"order", l.order}};
}

// Zero in due or completedAt means none and is sent as null, so the keys are present either way.
// "pending" is different: it appears only for a task with unsent changes marked dirty.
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

// The patch is applied in place, field by field, so a caller that must not keep half a patch after
// a type error has to work on a copy.
void ApplyEventJson(const json& value, Event& e) {
    JsonGetString(value, "calendarId", e.calendarId);
    JsonGetString(value, "title", e.title);
    JsonGetString(value, "location", e.location);
    JsonGetString(value, "description", e.description);
    JsonGetString(value, "color", e.color);
    // Must be read before the end is checked below, because allDay chooses the default length.
    JsonGetBool(value, "allDay", e.allDay);
    JsonGetString(value, "tz", e.tz);
    JsonGetString(value, "rrule", e.rrule);
    // The rule is kept without its property name: "RRULE:FREQ=DAILY" becomes "FREQ=DAILY". rfind
    // with position 0 looks only at the start of the text, and the match is case-sensitive.
    if (e.rrule.rfind("RRULE:", 0) == 0) e.rrule.erase(0, 6);

    if (value.is_object()) {
        // Present means converted, so a null start or end deliberately reads as 0.
        if (auto it = value.find("start"); it != value.end()) e.start = JsonToTime(*it);
        if (auto it = value.find("end"); it != value.end()) e.end = JsonToTime(*it);
    }
    // This looks at the resulting event, whichever times the patch held. An hour-long event from
    // 1000 to 4600 whose start alone is moved to 5000 has its end behind the start and is given
    // 5000 + 3600 = 8600.
    if (e.end <= e.start) {
        // A start within a default length of the 64-bit limit moves back, so
        // that the end still comes after it.
        const int64_t length = e.allDay ? 86400 : 3600;
        // The length is taken from the limit, since adding it to start first could overflow, which
        // is undefined for signed integers. A timed start 100 seconds below the limit becomes the
        // limit minus 3600, and the end is the limit itself.
        if (e.start > std::numeric_limits<int64_t>::max() - length)
            e.start = std::numeric_limits<int64_t>::max() - length;
        e.end = e.start + length;
    }

    if (const json* list = ArrayMember(value, "reminders")) {
        // Collected aside and moved in at the end: an item that is null or a text makes ToInt32
        // throw, and the event then still has its earlier reminders.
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
        // The list is replaced, not merged. Each attendee starts from the defaults, so a
        // "response" or "name" that the patch omits is not carried over from an earlier entry with
        // the same email.
        e.attendees.clear();
        for (const json& item : *list) {
            Attendee a;
            JsonGetString(item, "email", a.email);
            JsonGetString(item, "name", a.name);
            JsonGetString(item, "response", a.response);
            JsonGetBool(item, "required", a.required);
            JsonGetBool(item, "self", a.self);
            JsonGetBool(item, "organizer", a.organizer);
            // The email is what makes an attendee worth keeping here. Items that are not objects
            // end up without one as well and are dropped without an error.
            if (!a.email.empty()) e.attendees.push_back(std::move(a));
        }
    }
    JsonGetString(value, "organizer", e.organizer);
    JsonGetString(value, "meetingUrl", e.meetingUrl);
    JsonGetString(value, "showAs", e.showAs);
    JsonGetString(value, "visibility", e.visibility);
    JsonGetString(value, "rsvp", e.rsvp);
    // A "notifyAttendees" of another type is ignored and does not throw, unlike the plain boolean
    // members.
    if (const json* notify = Member(value, "notifyAttendees"); notify && notify->is_boolean()) {
        if (!e.extra.is_object()) e.extra = json::object();
        e.extra["notify"] = *notify;
    }
    if (const json* list = ArrayMember(value, "categories")) {
        // As with the reminders, an item that is not a string throws before the stored list is
        // touched.
        std::vector<std::string> categories;
        for (const json& item : *list) categories.push_back(item.get<std::string>());
        e.categories = std::move(categories);
    }
}

// CalendarToJson also sends "type", "readOnly", "accountId" and "extra", but these are not taken
// back: sending them in a patch changes nothing.
void ApplyCalendarJson(const json& value, Calendar& c) {
    // A default-made record supplies the fallbacks for numbers that do not fit 32 bits, so the
    // defaults are written down only in the record type.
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
        // Three cases: false clears the stamp; true on an open task stamps it; true on a task
        // already done keeps the first stamp, so repeating the patch does not move the completion
        // time.
        bool now = done->get<bool>();
        if (!now)
            t.completedAt = 0;
        else if (!t.done)
            t.completedAt = NowSeconds();
        // Set last, because the test above needs the old state to see the change from open to
        // done.
        t.done = now;
    }
    // Looked up with find and not Member, which would hide the null that clears the due date. A
    // missing key leaves the date alone.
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
    // Here and for the settings, anything but an object is ignored, and keys that the patch does
    // not name keep their stored values. The interface can thus send a single changed option.
    if (const json* theme = Member(value, "theme"); theme && theme->is_object())
        MergeOneLevel(w.theme, *theme);
    if (const json* settings = Member(value, "settings"); settings && settings->is_object())
        MergeOneLevel(w.settings, *settings);
}

}  // namespace qv
