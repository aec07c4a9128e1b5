// foundation/event_store.cpp - the events table: whole-row saves with the
// JSON data column, lookups, the three-branch range query, search and the
// calendar fingerprint.
//
// A damaged data text never fails a listing: a text that does not parse, a
// member of the wrong type and a list element of the wrong type all read as
// their defaults (the element is skipped), so one bad row cannot hide a
// calendar's other events.
//
// Reading the data text is most of the cost of a listing's rows, so the
// usual text is scanned straight into the record and only the rest goes
// through a parsed tree; the two readings agree on every text.
#include "foundation/event_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/json_column.h"

namespace qv {

using nlohmann::json;

namespace {

constexpr int64_t kDay = 86400;
// Windows of the range query, which starts a day before `from`: events of
// at most a day that reach it start at most two days before `from`; longer
// ones (ix_events_days) that start up to 33 days before; older starts only
// for events longer than 32 days (ix_events_long).
constexpr int64_t kShortStartSlack = 2 * kDay;
constexpr int64_t kLongStartSlack = 2851200;  // 33 days

const std::string kSelectEvents = std::string("SELECT ") + kEventColumns + " FROM events";

// The usual data text - the shape EventDataText writes - is read by this
// single-pass scanner straight into the record; it declines (returns false)
// at anything it is not certain to read exactly as the tree reader would:
// \u escapes, fractions and exponents, numbers beyond 64 bits, unknown or
// repeated-as-other-type members, elements of the wrong type, a byte-order
// mark, and every kind of damage. Declining costs one more reading.
class DataScanner {
public:
    DataScanner(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool Read(Event& event) {
        SkipSpace();
        if (!Take('{')) return false;
        SkipSpace();
        if (!Take('}')) {
            do {
                SkipSpace();
                std::string_view key;
                if (!Key(key)) return false;
                SkipSpace();
                if (!Take(':')) return false;
                SkipSpace();
                if (!Member(key, event)) return false;
                SkipSpace();
            } while (Take(','));
            if (!Take('}')) return false;
        }
        SkipSpace();
        return p_ == end_;
    }

private:
    bool Member(std::string_view key, Event& event) {
        // A repeated member replaces the earlier one, as in the parsed tree.
        if (key == "exdates") return IntArray(event.exdates, false);
        if (key == "reminders") return IntArray(event.reminders, true);
        if (key == "attendees") return Attendees(event.attendees);
        if (key == "categories") return StringArray(event.categories);
        if (key == "extra") return Extra(event.extra);
        if (key == "organizer") return String(event.organizer);
        if (key == "meetingUrl") return String(event.meetingUrl);
        if (key == "showAs") return String(event.showAs);
        if (key == "visibility") return String(event.visibility);
        if (key == "rsvp") return String(event.rsvp);
        return false;
    }

    template <typename Int>
    bool IntArray(std::vector<Int>& out, bool skipOutOfRange) {
        out.clear();
        return Array([&] {
            int64_t value = 0;
            if (!Integer(value)) return false;
            if (value >= std::numeric_limits<Int>::min() && value <= std::numeric_limits<Int>::max())
                out.push_back(static_cast<Int>(value));
            else if (!skipOutOfRange)
                return false;
            return true;
        });
    }

    bool StringArray(std::vector<std::string>& out) {
        out.clear();
        return Array([&] { return String(out.emplace_back()); });
    }

    bool Attendees(std::vector<Attendee>& out) {
        out.clear();
        return Array([&] {
            Attendee& a = out.emplace_back();
            if (!Take('{')) return false;
            SkipSpace();
            if (Take('}')) return true;
            do {
                SkipSpace();
                std::string_view key;
                if (!Key(key)) return false;
                SkipSpace();
                if (!Take(':')) return false;
                SkipSpace();
                bool ok = key == "email"       ? String(a.email)
                          : key == "name"      ? String(a.name)
                          : key == "response"  ? String(a.response)
                          : key == "required"  ? Bool(a.required)
                          : key == "self"      ? Bool(a.self)
                          : key == "organizer" ? Bool(a.organizer)
                                               : false;
                if (!ok) return false;
                SkipSpace();
            } while (Take(','));
            return Take('}');
        });
    }

    // "{}" stays the default object; anything else inside the braces is
    // handed to the JSON library, which must accept exactly that span.
    bool Extra(nlohmann::json& out) {
        const char* begin = p_;
        if (!Take('{')) return false;
        SkipSpace();
        if (Take('}')) {
            if (!out.is_object() || !out.empty()) out = nlohmann::json::object();
            return true;
        }
        int depth = 1;
        while (p_ < end_ && depth > 0) {
            const char c = *p_++;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == '"') {
                while (p_ < end_ && *p_ != '"') {
                    if (*p_ == '\\' && ++p_ == end_) return false;
                    ++p_;
                }
                if (p_ == end_) return false;
                ++p_;
            }
        }
        if (depth != 0) return false;
        nlohmann::json value = ParseOutsideJson(std::string_view(begin, static_cast<size_t>(p_ - begin)));
        if (!value.is_object()) return false;
        out = std::move(value);
        return true;
    }

    // Elements separated by commas between brackets; each read by element(),
    // which starts at the element's first byte.
    template <typename Element>
    bool Array(Element element) {
        if (!Take('[')) return false;
        SkipSpace();
        if (Take(']')) return true;
        do {
            SkipSpace();
            if (!element()) return false;
            SkipSpace();
        } while (Take(','));
        return Take(']');
    }

    // A member name up to the next quote: every name we read is plain ASCII,
    // so a name holding an escape or anything else is unknown and declined.
    bool Key(std::string_view& key) {
        if (!Take('"')) return false;
        const void* quote = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
        if (!quote) return false;
        const char* close = static_cast<const char*>(quote);
        key = std::string_view(p_, static_cast<std::size_t>(close - p_));
        p_ = close + 1;
        return true;
    }

    bool String(std::string& out) {
        if (!Take('"')) return false;
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;  // raw control characters are not JSON
            if (c == '\\') {
                if (end_ - p_ < 2) return false;
                const char escaped = p_[1];
                char plain = 0;
                switch (escaped) {
                    case '"': plain = '"'; break;
                    case '\\': plain = '\\'; break;
                    case '/': plain = '/'; break;
                    case 'b': plain = '\b'; break;
                    case 'f': plain = '\f'; break;
                    case 'n': plain = '\n'; break;
                    case 'r': plain = '\r'; break;
                    case 't': plain = '\t'; break;
                    default: return false;  // \u and anything invalid
                }
                out.push_back(plain);
                p_ += 2;
                continue;
            }
            const int length = Utf8SequenceLength(p_, end_);
            if (length == 0) return false;
            out.append(p_, static_cast<std::size_t>(length));
            p_ += length;
        }
    }

    // The length of the well-formed UTF-8 sequence at p (RFC 3629: no
    // overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
    static int Utf8SequenceLength(const char* p, const char* end) {
        auto byte = [&](int i) { return static_cast<unsigned char>(p[i]); };
        auto trail = [&](int i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return p + i < end && byte(i) >= low && byte(i) <= high;
        };
        const unsigned char lead = byte(0);
        if (lead >= 0xC2 && lead <= 0xDF) return trail(1) ? 2 : 0;
        if (lead == 0xE0) return trail(1, 0xA0) && trail(2) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return trail(1) && trail(2) ? 3 : 0;
        if (lead == 0xED) return trail(1, 0x80, 0x9F) && trail(2) ? 3 : 0;
        if (lead == 0xF0) return trail(1, 0x90) && trail(2) && trail(3) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3) return trail(1) && trail(2) && trail(3) ? 4 : 0;
        if (lead == 0xF4) return trail(1, 0x80, 0x8F) && trail(2) && trail(3) ? 4 : 0;
        return 0;
    }

    // An integer without fraction or exponent that fits 64 bits.
    bool Integer(int64_t& value) {
        const bool negative = Take('-');
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        uint64_t magnitude = 0;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                const uint64_t digit = static_cast<uint64_t>(*p_ - '0');
                if (magnitude > (limit - digit) / 10) return false;
                magnitude = magnitude * 10 + digit;
                ++p_;
            }
        }
        if (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    bool Bool(bool& out) {
        if (Literal("true")) {
            out = true;
            return true;
        }
        if (Literal("false")) {
            out = false;
            return true;
        }
        return false;
    }

    bool Literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    bool Take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    void SkipSpace() {
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
               (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    const char* p_;
    const char* end_;
};

// Puts the data members back to the defaults a fresh event has.
// The data members back at their defaults, keeping their storage.
void ResetEventData(Event& event) {
    event.exdates.clear();
    event.reminders.clear();
    event.attendees.clear();
    event.organizer.clear();
    event.meetingUrl.clear();
    event.showAs.assign(kDefaultShowAs);
    event.visibility.assign(kDefaultVisibility);
    event.rsvp.clear();
    event.categories.clear();
    if (!event.extra.is_object() || !event.extra.empty()) event.extra = nlohmann::json::object();
}

}  // namespace

void ReadEventData(const std::string& text, Event& event) {
    if (text.empty()) return;  // counts as "{}": every member at its default
    DataScanner scanner(text.data(), text.data() + text.size());
    if (scanner.Read(event)) return;
    ResetEventData(event);
    ReadEventDataFromTree(text, event);
}

void ReadEventDataFromTree(const std::string& text, Event& event) {
    json data = ParseJsonColumn(text);
    if (!data.is_object()) return;

    if (auto it = data.find("exdates"); it != data.end() && it->is_array()) {
        for (const json& item : *it)
            if (auto value = JsonInt64(item)) event.exdates.push_back(*value);
    }
    if (auto it = data.find("reminders"); it != data.end() && it->is_array()) {
        for (const json& item : *it)
            if (auto value = JsonInt32(item)) event.reminders.push_back(*value);
    }
    if (auto it = data.find("attendees"); it != data.end() && it->is_array()) {
        const Attendee defaults;
        for (const json& item : *it) {
            if (!item.is_object()) continue;  // nothing to build an attendee from
            Attendee a;
            a.email = JsonStringOr(item, "email", defaults.email);
            a.name = JsonStringOr(item, "name", defaults.name);
            a.response = JsonStringOr(item, "response", defaults.response);
            a.required = JsonBoolOr(item, "required", defaults.required);
            a.self = JsonBoolOr(item, "self", defaults.self);
            a.organizer = JsonBoolOr(item, "organizer", defaults.organizer);
            event.attendees.push_back(std::move(a));
        }
    }
    const Event defaults;
    event.organizer = JsonStringOr(data, "organizer", defaults.organizer);
    event.meetingUrl = JsonStringOr(data, "meetingUrl", defaults.meetingUrl);
    event.showAs = JsonStringOr(data, "showAs", defaults.showAs);
    event.visibility = JsonStringOr(data, "visibility", defaults.visibility);
    event.rsvp = JsonStringOr(data, "rsvp", defaults.rsvp);
    if (auto it = data.find("categories"); it != data.end() && it->is_array()) {
        for (const json& item : *it)
            if (item.is_string()) event.categories.push_back(item.get<std::string>());
    }
    if (auto it = data.find("extra"); it != data.end() && it->is_object()) event.extra = *it;
}

std::string EventDataText(const Event& event) {
    json attendees = json::array();
    for (const Attendee& a : event.attendees) {
        attendees.push_back({{"email", a.email},
                             {"name", a.name},
                             {"response", a.response},
                             {"required", a.required},
                             {"self", a.self},
                             {"organizer", a.organizer}});
    }
    json data = {{"exdates", event.exdates},       {"reminders", event.reminders},
                 {"attendees", std::move(attendees)}, {"organizer", event.organizer},
                 {"meetingUrl", event.meetingUrl}, {"showAs", event.showAs},
                 {"visibility", event.visibility}, {"rsvp", event.rsvp},
                 {"categories", event.categories}, {"extra", event.extra}};
    return data.dump();
}

namespace {

// Reads rows into default-constructed events in place (lists are read
// straight into the vector that is returned, without a move per row).
//
// The rows of a listing mostly carry one of a few data texts (the default
// reminders or none, no attendees), so a text equal to one of the last two
// distinct ones read is copied from the row that carried it instead of being
// read again.
class EventReader {
public:
    // e is a default-constructed event; events, when given, holds the rows
    // read so far by this reader, e the last of them.
    void Read(const Statement& row, Event& e, const std::vector<Event>* events = nullptr) {
        ReadColumns(row, e, [](std::string& member, std::string_view text) { Assign(member, text); });
        ReadData(row.ColumnView(17), e, events);
    }

    // Reads the row over one of two events that it reuses, the one that
    // last carried the row's data text when one did (then that text is not
    // read again), and returns it. Texts repeat, or alternate, in runs.
    Event& ReadOver(const Statement& row) {
        const std::string_view data = row.ColumnView(17);
        std::size_t slot = 0;
        if (over_[0].read && data == over_[0].text) {
            slot = 0;
        } else if (over_[1].read && data == over_[1].text) {
            slot = 1;
        } else {
            slot = nextOver_;
            Over& o = over_[slot];
            o.text.assign(data);
            o.read = true;
            ResetEventData(o.event);
            ReadEventData(o.text, o.event);
        }
        nextOver_ = slot ^ 1;  // the other one is replaced next
        Event& e = over_[slot].event;
        ReadColumns(row, e, [](std::string& member, std::string_view text) { Set(member, text); });
        return e;
    }

private:
    struct Seen {
        std::string text;
        std::size_t row = 0;  // index in the caller's list of a row that carried it
        bool used = false;
    };

    void ReadData(std::string_view data, Event& e, const std::vector<Event>* events) {
        if (events != nullptr) {
            for (const Seen& seen : seen_) {
                if (seen.used && data == seen.text) {
                    CopyEventData((*events)[seen.row], e);
                    return;
                }
            }
        }
        Seen& slot = seen_[next_];
        next_ ^= 1;
        slot.text.assign(data);
        ReadEventData(slot.text, e);
        if (events != nullptr) {
            slot.row = events->size() - 1;
            slot.used = true;
        }
    }

    // e is fresh, so an empty column (most of them in most rows) is left as it is.
    static void Assign(std::string& member, std::string_view text) {
        if (!text.empty()) member.assign(text.data(), text.size());
    }
    // Every column but the data text, the texts through put.
    template <typename Put>
    static void ReadColumns(const Statement& row, Event& e, Put put) {
        put(e.id, row.ColumnView(0));
        put(e.calendarId, row.ColumnView(1));
        put(e.remoteId, row.ColumnView(2));
        put(e.etag, row.ColumnView(3));
        put(e.uid, row.ColumnView(4));
        put(e.title, row.ColumnView(5));
        put(e.location, row.ColumnView(6));
        put(e.description, row.ColumnView(7));
        put(e.color, row.ColumnView(8));
        e.allDay = row.ColumnInt64(9) != 0;
        e.start = row.ColumnInt64(10);
        e.end = row.ColumnInt64(11);
        put(e.tz, row.ColumnView(12));
        put(e.rrule, row.ColumnView(13));
        put(e.masterId, row.ColumnView(14));
        e.originalStart = row.ColumnInt64(15);
        e.cancelled = row.ColumnInt64(16) != 0;
        e.updated = row.ColumnInt64(18);
        e.dirty = row.ColumnInt64(19) != 0;
        e.deleted = row.ColumnInt64(20) != 0;
    }

    static void Set(std::string& member, std::string_view text) {
        if (text.empty()) {
            member.clear();  // most columns of most rows
        } else {
            member.assign(text.data(), text.size());
        }
    }

    static void CopyEventData(const Event& from, Event& to) {
        to.exdates = from.exdates;
        to.reminders = from.reminders;
        to.attendees = from.attendees;
        to.organizer = from.organizer;
        to.meetingUrl = from.meetingUrl;
        to.showAs = from.showAs;
        to.visibility = from.visibility;
        to.rsvp = from.rsvp;
        to.categories = from.categories;
        if (!from.extra.is_object() || !from.extra.empty()) to.extra = from.extra;  // else both are {}
    }

    struct Over {
        Event event;
        std::string text;  // the data text read into event
        bool read = false;
    };

    Seen seen_[2];
    int next_ = 0;
    Over over_[2];
    std::size_t nextOver_ = 0;
};

void ReadRowsInto(Statement& query, std::vector<Event>& events) {
    EventReader reader;
    while (query.Step()) reader.Read(query, events.emplace_back(), &events);
}

std::vector<Event> ReadEvents(Statement& query) {
    std::vector<Event> events;
    ReadRowsInto(query, events);
    return events;
}

std::optional<Event> ReadFirstEvent(Statement& query) {
    if (!query.Step()) return std::nullopt;
    std::optional<Event> event(std::in_place);
    EventReader().Read(query, *event);
    return event;
}

}  // namespace

std::string EventsForRangeSql(std::size_t calendarCount, const char* columns) {
    // Each branch names its index: without statistics (before the first
    // maintenance, or right after an import) the planner would otherwise take
    // ix_events_cal for all three and read every row of the calendars.
    auto base = [columns](const char* index) {
        return std::string("SELECT ") + columns + " FROM events INDEXED BY " + index +
               " WHERE deleted=0 AND (master_id='' OR master_id IS NULL)";
    };
    std::string ids;
    if (calendarCount > 0) {
        ids = " AND calendar_id IN (";
        for (std::size_t i = 0; i < calendarCount; ++i) ids += i ? ",?" : "?";
        ids += ")";
    }
    const std::string overlap =
        " AND (rrule='' OR rrule IS NULL) AND start<? AND (end>? OR (end=start AND start>=?))";
    return base("ix_events_series") + " AND rrule<>'' AND start<? AND (series_end IS NULL OR series_end>=?)" + ids +
           " UNION ALL " + base("ix_events_time") + overlap + " AND start>=?" + ids + " UNION ALL " +
           base("ix_events_days") + overlap + " AND end-start>86400 AND start>=? AND start<?" + ids + " UNION ALL " +
           base("ix_events_long") + overlap + " AND end-start>2764800 AND start<?" + ids;
}

std::string ExceptionsOfMastersSql() {
    std::string sql = kSelectEvents + " WHERE master_id<>'' AND master_id IN (";
    for (std::size_t i = 0; i < kMastersPerStatement; ++i) sql += i ? ",?" : "?";
    return sql + ")";
}

std::string ContainsLikePattern(const std::string& text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

SeriesEndFunction SeriesEndHook = nullptr;

namespace {

// The master's series_end for its rule, widened to cover its overrides.
std::optional<int64_t> MasterSeriesEnd(Db& db, const Event& master) {
    if (SeriesEndHook == nullptr || master.rrule.empty() || !master.masterId.empty()) return std::nullopt;
    std::optional<int64_t> end = SeriesEndHook(master);
    if (!end) return std::nullopt;
    Statement latest(db, "SELECT MAX(end) FROM events WHERE master_id<>'' AND master_id=?");
    latest.BindText(1, master.id);
    if (latest.Step()) end = std::max(*end, latest.ColumnInt64(0));
    return end;
}

}  // namespace

// Older files gain the column with every master's value, in one transaction.
void Db::AddSeriesEndColumn() {
    std::lock_guard lock(mutex);
    // Read without the statement cache: this runs once per open or restore.
    bool present = false;
    sqlite3_stmt* columns = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT 1 FROM pragma_table_info('events') WHERE name='series_end'", -1,
                           &columns, nullptr) == SQLITE_OK) {
        present = sqlite3_step(columns) == SQLITE_ROW;
    }
    sqlite3_finalize(columns);
    if (present) return;
    Transaction transaction(*this);
    Exec("ALTER TABLE events ADD COLUMN series_end INTEGER");
    std::vector<Event> masters;
    {
        Statement query(*this, kSelectEvents + " WHERE rrule<>'' AND (master_id='' OR master_id IS NULL)");
        masters = ReadEvents(query);
    }
    for (const Event& master : masters) {
        if (std::optional<int64_t> end = MasterSeriesEnd(*this, master)) {
            Statement update(*this, "UPDATE events SET series_end=? WHERE id=?");
            update.BindInt64(1, *end).BindText(2, master.id);
            update.Step();
        }
    }
    transaction.Commit();
}

void Db::SaveEvent(Event& event) {
    std::lock_guard lock(mutex);
    if (event.id.empty()) event.id = NewId();
    if (event.uid.empty()) event.uid = event.id + "@quorvanta";
    event.updated = StoreNow();
    const std::string data = EventDataText(event);

    const std::optional<int64_t> seriesEnd = MasterSeriesEnd(*this, event);

    Statement save(*this, std::string("INSERT OR REPLACE INTO events(") + kEventColumns +
                              ",series_end) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    save.BindText(1, event.id)
        .BindText(2, event.calendarId)
        .BindText(3, event.remoteId)
        .BindText(4, event.etag)
        .BindText(5, event.uid)
        .BindText(6, event.title)
        .BindText(7, event.location)
        .BindText(8, event.description)
        .BindText(9, event.color)
        .BindBool(10, event.allDay)
        .BindInt64(11, event.start)
        .BindInt64(12, event.end)
        .BindText(13, event.tz)
        .BindText(14, event.rrule)
        .BindText(15, event.masterId)
        .BindInt64(16, event.originalStart)
        .BindBool(17, event.cancelled)
        .BindText(18, data)
        .BindInt64(19, event.updated)
        .BindBool(20, event.dirty)
        .BindBool(21, event.deleted);
    if (seriesEnd) {
        save.BindInt64(22, *seriesEnd);
    } else {
        save.BindNull(22);
    }
    save.Step();
    // An override may end after everything its master's value covers.
    if (!event.masterId.empty()) {
        Statement widen(*this, "UPDATE events SET series_end=MAX(series_end,?) WHERE id=? AND series_end IS NOT NULL");
        widen.BindInt64(1, event.end).BindText(2, event.masterId);
        widen.Step();
    }
}

std::optional<Event> Db::GetEvent(const std::string& id) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE id=?");
    query.BindText(1, id);
    return ReadFirstEvent(query);
}

std::optional<Event> Db::FindEventByRemoteId(const std::string& calendarId, const std::string& remoteId) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE calendar_id=? AND remote_id=?");
    query.BindText(1, calendarId).BindText(2, remoteId);
    return ReadFirstEvent(query);
}

std::optional<Event> Db::FindException(const std::string& masterId, int64_t originalStart) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE master_id<>'' AND master_id=? AND original_start=?");
    query.BindText(1, masterId).BindInt64(2, originalStart);
    return ReadFirstEvent(query);
}

std::optional<Event> Db::FindMasterByUid(const std::string& calendarId, const std::string& uid) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents +
                               " WHERE calendar_id=? AND uid=? AND deleted=0 AND (master_id='' OR master_id IS NULL)");
    query.BindText(1, calendarId).BindText(2, uid);
    return ReadFirstEvent(query);
}

void Db::DeleteEvent(const std::string& id) {
    // Its own guard: a master must never lose its overrides without going
    // itself, nor the reverse (inside a caller's transaction it only counts).
    Transaction tx(*this);
    {
        Statement overrides(*this, "DELETE FROM events WHERE master_id<>'' AND master_id=?");
        overrides.BindText(1, id);
        overrides.Step();
    }
    {
        Statement row(*this, "DELETE FROM events WHERE id=?");
        row.BindText(1, id);
        row.Step();
    }
    tx.Commit();
}

namespace {

void BindRangeQuery(Statement& query, const std::set<std::string>& calendarIds, int64_t from, int64_t to) {
    int index = 1;
    auto bindIds = [&] {
        for (const std::string& id : calendarIds) query.BindText(index++, id);
    };
    // Branch 1: repeating masters that start before the day after `to` and
    // may still have an occurrence ending after the day before `from`.
    query.BindInt64(index++, to + kDay);
    query.BindInt64(index++, from - kDay);
    bindIds();
    // Branches 2-4: other events overlapping the widened window, by when they
    // start (see kShortStartSlack).
    auto bindOverlap = [&] {
        query.BindInt64(index++, to + kDay);
        query.BindInt64(index++, from - kDay);
        query.BindInt64(index++, from - kDay);
    };
    bindOverlap();
    query.BindInt64(index++, from - kShortStartSlack);
    bindIds();
    bindOverlap();
    query.BindInt64(index++, from - kLongStartSlack);
    query.BindInt64(index++, from - kShortStartSlack);
    bindIds();
    bindOverlap();
    query.BindInt64(index++, from - kLongStartSlack);
    bindIds();
}

}  // namespace

std::vector<Event> Db::EventsForRange(const std::set<std::string>& calendarIds, int64_t from, int64_t to) {
    std::lock_guard lock(mutex);
    Statement query(*this, EventsForRangeSql(calendarIds.size()));
    BindRangeQuery(query, calendarIds, from, to);
    std::vector<Event> events;
    events.reserve(lastRangeRows + lastRangeRows / 8);
    ReadRowsInto(query, events);
    lastRangeRows = events.size();
    return events;
}

void Db::VisitEventsForRange(const std::set<std::string>& calendarIds, int64_t from, int64_t to,
                             const std::function<void(const Event&)>& visit) {
    std::lock_guard lock(mutex);
    Statement query(*this, EventsForRangeSql(calendarIds.size(), kListingColumns));
    BindRangeQuery(query, calendarIds, from, to);
    EventReader reader;
    while (query.Step()) visit(reader.ReadOver(query));
}

std::vector<Event> Db::ListExceptions(const std::string& masterId) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE master_id<>'' AND master_id=?");
    query.BindText(1, masterId);
    return ReadEvents(query);
}

std::vector<Event> Db::ListExceptionsOfMasters(const std::vector<std::string>& masterIds) {
    std::lock_guard lock(mutex);
    std::vector<Event> overrides;
    if (masterIds.empty()) return overrides;
    // Most stores hold fewer overrides than a listing has masters: then one
    // pass over all of them (their index keeps each master's together) costs
    // less than a lookup per master. The count stops once it has shown the
    // lookups to be the cheaper way.
    int64_t stored = 0;
    {
        Statement count(*this, "SELECT COUNT(*) FROM (SELECT 1 FROM events INDEXED BY ix_events_exc WHERE master_id<>'' LIMIT ?)");
        count.BindInt64(1, static_cast<int64_t>(masterIds.size()) + 1);
        if (count.Step()) stored = count.ColumnInt64(0);
    }
    if (stored <= static_cast<int64_t>(masterIds.size())) {
        std::vector<std::string_view> wanted(masterIds.begin(), masterIds.end());
        std::sort(wanted.begin(), wanted.end());
        Statement query(*this, kSelectEvents + " INDEXED BY ix_events_exc WHERE master_id<>''");
        EventReader reader;
        while (query.Step()) {
            if (std::binary_search(wanted.begin(), wanted.end(), query.ColumnView(14))) reader.Read(query, overrides.emplace_back(), &overrides);
        }
        return overrides;
    }
    const std::string sql = ExceptionsOfMastersSql();
    for (std::size_t first = 0; first < masterIds.size(); first += kMastersPerStatement) {
        Statement query(*this, sql);
        const std::size_t count = std::min(kMastersPerStatement, masterIds.size() - first);
        for (std::size_t i = 0; i < count; ++i) query.BindText(static_cast<int>(i + 1), masterIds[first + i]);
        ReadRowsInto(query, overrides);
    }
    return overrides;
}

std::vector<Event> Db::ListEventsOfCalendar(const std::string& calendarId, bool includeDeleted) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE calendar_id=?" + (includeDeleted ? "" : " AND deleted=0"));
    query.BindText(1, calendarId);
    return ReadEvents(query);
}

std::vector<Event> Db::ListDirtyEvents(const std::string& calendarId) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE calendar_id=? AND dirty=1");
    query.BindText(1, calendarId);
    return ReadEvents(query);
}

void Db::DeleteCleanEvents(const std::string& calendarId) {
    std::lock_guard lock(mutex);
    Statement erase(*this, "DELETE FROM events WHERE calendar_id=? AND dirty=0");
    erase.BindText(1, calendarId);
    erase.Step();
}

std::string Db::CalendarFingerprint(const std::string& calendarId) {
    std::lock_guard lock(mutex);
    Statement query(*this,
                    "SELECT COUNT(*), TOTAL(updated), MAX(updated) FROM events WHERE calendar_id=? AND deleted=0");
    query.BindText(1, calendarId);
    if (!query.Step()) return std::string();
    return std::to_string(query.ColumnInt64(0)) + ":" + query.ColumnText(1) + ":" +
           std::to_string(query.ColumnInt64(2));
}

std::vector<Event> Db::SearchEvents(const std::string& text) {
    constexpr int kSearchLimit = 200;
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents +
                               " WHERE deleted=0 AND (title LIKE ?1 ESCAPE '\\' OR location LIKE ?1 ESCAPE '\\' OR "
                               "description LIKE ?1 ESCAPE '\\') ORDER BY start DESC LIMIT ?2");
    query.BindText(1, ContainsLikePattern(text)).BindInt(2, kSearchLimit);
    return ReadEvents(query);
}

}  // namespace qv
