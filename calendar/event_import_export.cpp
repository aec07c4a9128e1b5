// calendar/event_import_export.cpp - EventService's iCalendar side: the
// preview and the import of a document into one calendar, the content of a
// published calendar with its redaction, the invitation and the export of a
// list of events.
//
// The import parses before it takes the database: parsing is pure and the
// longest step, so the lock is held only for the one write transaction.
// UIDs are matched through FindMasterByUid, which the (calendar_id, uid)
// index keeps logarithmic, so an import is linear in the size of the file
// whatever the calendar already holds.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "calendar/ics_calendar.h"
#include "calendar/ics_reader.h"
#include "calendar/ics_writer.h"
#include "foundation/db.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"

namespace qv {

using json = nlohmann::json;

namespace {

std::string CutAtInstance(const std::string& id) {
    const auto at = id.find('@');
    return at == std::string::npos ? id : id.substr(0, at);
}

// A plain address "local@domain" as an ORGANIZER value can carry it: one
// "@", both sides non-empty, no white space, control characters or the
// delimiters of mail and iCalendar syntax, a domain of non-empty labels.
bool IsEmailAddress(const std::string& text) {
    const auto at = text.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= text.size()) return false;
    if (text.find('@', at + 1) != std::string::npos) return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) return false;
        switch (c) {
            case '"': case '(': case ')': case ',': case ':': case ';':
            case '<': case '>': case '[': case ']': case '\\':
                return false;
            default:
                break;
        }
    }
    const std::string domain = text.substr(at + 1);
    if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) return false;
    return true;
}

}  // namespace

json EventService::PreviewIcs(const std::string& text) {
    const IcsCalendar doc = IcsParseCalendar(text);
    json events = json::array();
    for (const Event& e : doc.events)
        if (e.masterId.empty()) events.push_back(EventToJson(e));
    return json{{"name", doc.name},
                {"color", doc.color},
                {"events", std::move(events)},
                {"todoCount", doc.tasks.size()}};
}

json EventService::ImportIcsIntoCalendar(const std::string& text, const std::string& calendarId) {
    IcsCalendar doc = IcsParseCalendar(text);

    Db::Transaction tx(db_);
    const std::optional<Calendar> calendar = db_.GetCalendar(calendarId);
    if (!calendar) throw RpcFailure("calendar not found");
    // A subscription or the holiday calendar would lose the rows at its next
    // refresh, or never show them: refuse rather than import into nowhere.
    if (calendar->readOnly) throw RpcFailure(Tr("err.readOnlyCalendar", "This calendar is read-only"));
    const bool synced = IsSyncedCalendar(*calendar);

    // Series masters and single events first, so that each override finds
    // the id its series was stored under. They are written in order of start,
    // so that the rows of a month lie together in the file and a listing reads
    // few pages; the events of one UID keep the file's order among themselves
    // (the last one stands), as the groups are ordered by their first start.
    std::vector<size_t> masters;
    std::unordered_map<std::string, int64_t> groupStart;
    for (size_t i = 0; i < doc.events.size(); ++i) {
        const Event& e = doc.events[i];
        if (!e.masterId.empty()) continue;
        masters.push_back(i);
        if (!e.uid.empty()) groupStart.try_emplace(e.uid, e.start);
    }
    const auto startKey = [&](size_t i) {
        const Event& e = doc.events[i];
        return e.uid.empty() ? e.start : groupStart.at(e.uid);
    };
    std::stable_sort(masters.begin(), masters.end(), [&](size_t a, size_t b) { return startKey(a) < startKey(b); });

    std::unordered_map<std::string, std::string> storedIdByUid;
    int64_t imported = 0;
    for (const size_t index : masters) {
        Event& e = doc.events[index];
        e.calendarId = calendarId;
        e.dirty = synced;
        if (!e.uid.empty()) {
            if (const std::optional<Event> row = db_.FindMasterByUid(calendarId, e.uid)) {
                e.id = row->id;
                e.remoteId = row->remoteId;
                e.etag = row->etag;
                e.extra = row->extra;
                // The file's overrides replace the stored ones outright.
                for (const Event& o : db_.ListExceptions(row->id)) db_.DeleteEvent(o.id);
            }
        }
        db_.SaveEvent(e);
        if (!e.uid.empty()) storedIdByUid[e.uid] = e.id;
        ++imported;
    }
    for (Event& o : doc.events) {
        if (o.masterId.empty()) continue;
        const auto it = storedIdByUid.find(o.masterId);
        if (it == storedIdByUid.end()) continue;  // its series is not in the file
        o.masterId = it->second;
        o.calendarId = calendarId;
        o.dirty = synced;
        db_.SaveEvent(o);
    }

    int64_t tasks = 0;
    if (!doc.tasks.empty()) {
        std::string listId;
        for (const Account& account : db_.ListAccounts()) {
            if (account.provider != "local") continue;
            const std::vector<TaskList> lists = db_.ListTaskLists(account.id);
            if (lists.empty()) continue;
            listId = lists.front().id;
            break;
        }
        if (!listId.empty()) {
            for (Task& task : doc.tasks) {
                task.listId = listId;
                db_.SaveTask(task);
                ++tasks;
            }
        }
    }

    NotifyCalendarChanged(calendarId);
    tx.Commit();
    return json{{"imported", imported}, {"tasks", tasks}};
}

void EventService::RedactForPublish(Event& event, bool busy) {
    event.reminders.clear();
    event.attendees.clear();
    event.organizer.clear();
    event.rsvp.clear();
    if (busy) {
        event.title = event.showAs == "free" ? Tr("publish.free", "Free") : Tr("publish.busy", "Busy");
        event.location.clear();
        event.description.clear();
        event.meetingUrl.clear();
        event.categories.clear();
    }
    if (event.visibility == "private" || event.visibility == "confidential") {
        event.title = Tr("publish.busy", "Busy");
        event.location.clear();
        event.description.clear();
        event.meetingUrl.clear();
    }
}

std::string EventService::PublishCalendarIcs(const std::string& calendarId, const std::string& mode) {
    // Closed set: only the explicit export mode writes rows as stored, and
    // any text that is not "full" gets the busy form.
    const bool redact = mode != kExportAsStored;
    const bool busy = redact && mode != kPublishFull;

    std::string blocks;
    for (Event& row : db_.ListEventsOfCalendar(calendarId, false)) {
        if (!row.masterId.empty()) continue;
        std::vector<Event> overrides = db_.ListExceptions(row.id);
        if (redact) {
            RedactForPublish(row, busy);
            for (Event& o : overrides) RedactForPublish(o, busy);
        }
        blocks += IcsEventBlocks(row, overrides);
    }
    const std::optional<Calendar> calendar = db_.GetCalendar(calendarId);
    return IcsCalendarDocument(blocks, calendar ? calendar->name : std::string(), "");
}

std::string EventService::ExportInvite(const std::string& eventId, const std::string& organizer) {
    std::optional<Event> row = db_.GetEvent(eventId);
    if (!row) throw RpcFailure("event not found");
    if (row->attendees.empty()) throw RpcFailure(Tr("err.noAttendees", "Add attendees to the event first"));
    Event copy = *row;
    if (copy.organizer.empty() && !organizer.empty()) {
        // It becomes ORGANIZER:mailto:..., which every invitee's program
        // answers to: only a real address may go there.
        if (!IsEmailAddress(organizer)) throw RpcFailure(Tr("err.invalidEmail", "Enter a valid e-mail address"));
        copy.organizer = organizer;
    }
    copy.reminders.clear();
    return IcsCalendarDocument(IcsEventBlocks(copy, db_.ListExceptions(copy.id)), "", "REQUEST");
}

std::string EventService::ExportEventsIcs(const std::vector<std::string>& ids, const std::string& calendarName) {
    std::set<std::string> seen;
    std::string blocks;
    for (const std::string& given : ids) {
        const std::string id = CutAtInstance(given);
        if (id.rfind(kHolidayItemIdPrefix, 0) == 0) continue;
        const std::optional<Event> row = db_.GetEvent(id);
        if (!row) continue;
        const std::string seriesId = row->masterId.empty() ? row->id : row->masterId;
        if (!seen.insert(seriesId).second) continue;
        std::optional<Event> series = seriesId == row->id ? row : db_.GetEvent(seriesId);
        if (!series) continue;
        blocks += IcsEventBlocks(*series, db_.ListExceptions(series->id));
    }
    return IcsCalendarDocument(blocks, calendarName, "");
}

}  // namespace qv
