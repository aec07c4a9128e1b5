// foundation/event_store.cpp - the events table: whole-row saves with the
// JSON data column, lookups, the three-branch range query, search and the
// calendar fingerprint.
//
// A damaged data text never fails a listing: a text that does not parse, a
// member of the wrong type and a list element of the wrong type all read as
// their defaults (the element is skipped), so one bad row cannot hide a
// calendar's other events.
#include "foundation/event_store.h"

#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/json_column.h"

namespace qv {

using nlohmann::json;

namespace {

constexpr int64_t kDay = 86400;
// Windows of the range query: events starting more than 33 days before the
// widened window are only found through ix_events_long (longer than 32 days).
constexpr int64_t kLongStartSlack = 2851200;  // 33 days

const std::string kSelectEvents = std::string("SELECT ") + kEventColumns + " FROM events";

void ReadEventData(const std::string& text, Event& event) {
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

// Fills a default-constructed event in place (lists are read straight into
// the vector that is returned, without a move per row).
void EventFromRow(const Statement& row, Event& e) {
    e.id = row.ColumnText(0);
    e.calendarId = row.ColumnText(1);
    e.remoteId = row.ColumnText(2);
    e.etag = row.ColumnText(3);
    e.uid = row.ColumnText(4);
    e.title = row.ColumnText(5);
    e.location = row.ColumnText(6);
    e.description = row.ColumnText(7);
    e.color = row.ColumnText(8);
    e.allDay = row.ColumnInt64(9) != 0;
    e.start = row.ColumnInt64(10);
    e.end = row.ColumnInt64(11);
    e.tz = row.ColumnText(12);
    e.rrule = row.ColumnText(13);
    e.masterId = row.ColumnText(14);
    e.originalStart = row.ColumnInt64(15);
    e.cancelled = row.ColumnInt64(16) != 0;
    ReadEventData(row.ColumnText(17), e);
    e.updated = row.ColumnInt64(18);
    e.dirty = row.ColumnInt64(19) != 0;
    e.deleted = row.ColumnInt64(20) != 0;
}

std::vector<Event> ReadEvents(Statement& query) {
    std::vector<Event> events;
    while (query.Step()) EventFromRow(query, events.emplace_back());
    return events;
}

std::optional<Event> ReadFirstEvent(Statement& query) {
    if (!query.Step()) return std::nullopt;
    std::optional<Event> event(std::in_place);
    EventFromRow(query, *event);
    return event;
}

}  // namespace

std::string EventsForRangeSql(std::size_t calendarCount) {
    const std::string base = kSelectEvents + " WHERE deleted=0 AND (master_id='' OR master_id IS NULL)";
    std::string ids;
    if (calendarCount > 0) {
        ids = " AND calendar_id IN (";
        for (std::size_t i = 0; i < calendarCount; ++i) ids += i ? ",?" : "?";
        ids += ")";
    }
    const std::string overlap =
        " AND (rrule='' OR rrule IS NULL) AND start<? AND (end>? OR (end=start AND start>=?))";
    return base + " AND rrule<>'' AND start<?" + ids + " UNION ALL " + base + overlap + " AND start>=?" + ids +
           " UNION ALL " + base + overlap + " AND end-start>2764800 AND start<?" + ids;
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

void Db::SaveEvent(Event& event) {
    std::lock_guard lock(mutex);
    if (event.id.empty()) event.id = NewId();
    if (event.uid.empty()) event.uid = event.id + "@quorvanta";
    event.updated = StoreNow();
    const std::string data = EventDataText(event);

    Statement save(*this, std::string("INSERT OR REPLACE INTO events(") + kEventColumns +
                              ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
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
    save.Step();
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

std::vector<Event> Db::EventsForRange(const std::set<std::string>& calendarIds, int64_t from, int64_t to) {
    std::lock_guard lock(mutex);
    Statement query(*this, EventsForRangeSql(calendarIds.size()));
    int index = 1;
    auto bindIds = [&] {
        for (const std::string& id : calendarIds) query.BindText(index++, id);
    };
    // Branch 1: repeating masters that start before the day after `to`.
    query.BindInt64(index++, to + kDay);
    bindIds();
    // Branch 2: other events overlapping the widened window, starting at most
    // 33 days before it; branch 3: the same overlap for longer events.
    for (int branch = 2; branch <= 3; ++branch) {
        query.BindInt64(index++, to + kDay);
        query.BindInt64(index++, from - kDay);
        query.BindInt64(index++, from - kDay);
        query.BindInt64(index++, from - kLongStartSlack);
        bindIds();
    }
    return ReadEvents(query);
}

std::vector<Event> Db::ListExceptions(const std::string& masterId) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectEvents + " WHERE master_id<>'' AND master_id=?");
    query.BindText(1, masterId);
    return ReadEvents(query);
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
