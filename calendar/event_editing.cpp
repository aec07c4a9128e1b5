// Event editing: "events.save", "events.delete", "events.move" and
// "events.respond" with the series scopes, calendar moves, lunar repeats
// stored as single events on synchronised calendars, and the change notice.
//
// Rules every write here keeps for the sync providers:
// (1) On a synchronised calendar an edited row gets dirty; a deleted row that
//     exists on the server (it has a remoteId) stays as a tombstone (dirty and
//     deleted) until its provider has removed it there.
// (2) Overrides are always removed at once; the series change that goes with
//     it (an EXDATE, a cut rule, a tombstoned master) carries it to the server.
// (3) A tombstone is gone as far as the user is concerned: it cannot be
//     edited, moved or answered.
#include "calendar/event_editing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "calendar/expand.h"
#include "calendar/recurrence_rule.h"
#include "calendar/time_zone.h"
#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/time_text.h"
#include "foundation/translations.h"

namespace qv {

using json = nlohmann::json;

namespace {

constexpr int64_t kDay = 86400;

std::string CutAtInstance(const std::string& id) {
    const auto at = id.find('@');
    return at == std::string::npos ? id : id.substr(0, at);
}

[[noreturn]] void ThrowReadOnly() {
    throw RpcFailure(Tr("err.readOnlyCalendar", "This calendar is read-only"));
}

// "instanceStart" as a time; absent or null is 0.
int64_t InstanceStartOf(const json& params) {
    const auto it = params.find("instanceStart");
    if (it == params.end() || it->is_null()) return 0;
    return JsonToTime(*it);
}

// A live row; a tombstone counts as gone.
Event LiveEventOrThrow(Db& db, const std::string& id) {
    std::optional<Event> row = db.GetEvent(id);
    if (!row || row->deleted) throw RpcFailure("event not found");
    return *row;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The end rule of the patch: an end not after the start gets one day or hour.
void KeepEndAfterStart(Event& e) {
    if (e.end <= e.start) e.end = e.start + (e.allDay ? kDay : 3600);
}

// Maps an instance of the series as it was (before) to the same instance of
// the series as it is now (after): its distance from the series start in the
// series' own clock (floating dates for all-day, the zone's wall clock
// otherwise) is kept.
int64_t MapInstance(const Event& before, const Event& after, int64_t t) {
    auto local = [](const Event& e, int64_t utc) { return e.allDay ? utc : UtcToLocal(e.tz, utc); };
    const int64_t offset = local(before, t) - local(before, before.start);
    const int64_t target = local(after, after.start) + offset;
    return after.allDay ? target : LocalToUtc(after.tz, target);
}

// True when cutting the series before instanceStart would leave it without a
// single occurrence: nothing generated before it and no live override before
// it. Such a "following" edit or delete is one of the whole series.
bool CutLeavesNothing(Db& db, const Event& master, int64_t instanceStart) {
    if (instanceStart <= master.start) return true;
    for (const Event& o : db.ListExceptions(master.id)) {
        if (o.originalStart != 0 && o.originalStart < instanceStart && !o.deleted && !o.cancelled) {
            return false;
        }
    }
    Event cut = master;
    cut.rrule = TruncateRuleBefore(master, instanceStart);
    const std::vector<Occurrence> before =
        ExpandEvent(cut, {}, master.start - 2 * kDay, instanceStart + 2 * kDay);
    return std::none_of(before.begin(), before.end(),
                        [&](const Occurrence& o) { return o.start < instanceStart; });
}

void RemoveOverridesFrom(Db& db, const std::string& masterId, int64_t instanceStart) {
    for (const Event& o : db.ListExceptions(masterId)) {
        if (o.originalStart >= instanceStart) db.DeleteEvent(o.id);
    }
}

void AddExdate(Event& master, int64_t t) {
    if (std::find(master.exdates.begin(), master.exdates.end(), t) == master.exdates.end()) {
        master.exdates.push_back(t);
    }
}

// One occurrence becomes (or is) an override of the series.
json SaveOccurrence(Db& db, Event& master, const json& eventJson, int64_t instanceStart, bool synced) {
    Event instance;
    if (std::optional<Event> found = db.FindException(master.id, instanceStart)) {
        instance = *found;
    } else {
        instance = master;
        instance.id.clear();
        instance.remoteId.clear();
        instance.etag.clear();
        instance.rrule.clear();
        instance.exdates.clear();
        instance.masterId = master.id;
        instance.originalStart = instanceStart;
        instance.uid = master.uid;
        // The occurrence's own times, not the series' first ones, for an edit
        // that does not send times (a recolour).
        instance.start = instanceStart;
        instance.end = instanceStart + (master.end - master.start);
    }
    ApplyEventJson(eventJson, instance);
    instance.rrule.clear();  // an override never repeats
    instance.calendarId = master.calendarId;
    if (synced) {
        instance.dirty = true;
        db.SaveEvent(instance);
        master.dirty = true;
        db.SaveEvent(master);
    } else {
        db.SaveEvent(instance);
    }
    return EventToJson(instance);
}

// The series ends before instanceStart and a new series takes over from it.
// The new series keeps what is left of the old one: the instances its COUNT
// still allows and the exclusions from the cut on, moved with its times, so
// that a finite series stays finite and deleted occurrences stay deleted.
json SaveFollowing(Db& db, Event& master, const json& eventJson, int64_t instanceStart, bool synced) {
    Event series = master;
    series.id.clear();
    series.remoteId.clear();
    series.etag.clear();
    series.uid.clear();
    series.exdates.clear();
    // Starts at the edited occurrence even when the edit sends no times.
    series.start = instanceStart;
    series.end = instanceStart + (master.end - master.start);
    const Event cutAt = series;  // the tail before the edit
    ApplyEventJson(eventJson, series);
    const std::optional<RecurrenceRule> masterRule = RecurrenceRule::Parse(master.rrule);
    if (std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(series.rrule)) {
        // A COUNT the edit did not change is the old series' own: the tail
        // gets what remains of it after the instances before the cut.
        if (rule->count > 0 && masterRule && masterRule->count == rule->count) {
            const int64_t remaining = rule->count - CountInstancesBefore(master, instanceStart);
            rule->count = static_cast<int32_t>(std::max<int64_t>(remaining, 1));
        }
        series.rrule = rule->ToString();
    }
    std::vector<int64_t> before;
    for (int64_t t : master.exdates) {
        if (t < instanceStart) {
            before.push_back(t);
        } else {
            series.exdates.push_back(MapInstance(cutAt, series, t));
        }
    }
    master.exdates = std::move(before);

    master.rrule = TruncateRuleBefore(master, instanceStart);
    if (synced) master.dirty = true;
    db.SaveEvent(master);
    RemoveOverridesFrom(db, master.id, instanceStart);

    series.dirty = synced;
    db.SaveEvent(series);
    return EventToJson(series);
}

// An edit of the whole series made from one of its occurrences: the series
// moves by as much as that occurrence moved, and its exclusions and overrides
// move with it so that deleted instances stay deleted and none is doubled.
void ApplyToWholeSeries(Db& db, Event& master, const json& eventJson, int64_t instanceStart, bool synced) {
    const Event before = master;
    const auto startIt = eventJson.find("start");
    const auto endIt = eventJson.find("end");
    const int64_t newStart = startIt != eventJson.end() ? JsonToTime(*startIt) : instanceStart;
    const int64_t newEnd = endIt != eventJson.end() ? JsonToTime(*endIt) : newStart + (master.end - master.start);
    const int64_t delta = newStart - instanceStart;

    json patch = eventJson;
    patch.erase("start");
    patch.erase("end");
    ApplyEventJson(patch, master);

    int64_t base = master.start;
    if (master.allDay != before.allDay) base = FloorDiv(master.start, kDay) * kDay;
    master.start = base + delta;
    master.end = master.start + (newEnd - newStart);
    KeepEndAfterStart(master);

    const bool moved = master.start != before.start || master.allDay != before.allDay || master.tz != before.tz;
    if (!moved) return;
    for (int64_t& t : master.exdates) t = MapInstance(before, master, t);
    for (Event& o : db.ListExceptions(master.id)) {
        if (o.originalStart == 0) continue;
        o.originalStart = MapInstance(before, master, o.originalStart);
        if (synced) o.dirty = true;
        db.SaveEvent(o);
    }
}

// The whole row (a series with all its overrides) goes to another calendar
// under a new id; the old row is tombstoned where the server has it.
json MoveToCalendar(EventService& service, Db& db, const Event& stored, const json& eventJson,
                    const Calendar& target, bool synced, int32_t lunarYears) {
    const std::optional<Calendar> old = db.GetCalendar(stored.calendarId);
    if (old && old->readOnly) ThrowReadOnly();

    // An override never lives apart from its series: the series moves, and
    // the edit lands on this override's copy.
    Event row = stored;
    const json* overridePatch = nullptr;
    if (!stored.masterId.empty()) {
        if (std::optional<Event> master = db.GetEvent(stored.masterId); master && !master->deleted) {
            row = *master;
            overridePatch = &eventJson;
        }
    }

    Event copy = row;
    if (!overridePatch) ApplyEventJson(eventJson, copy);
    copy.id.clear();
    copy.remoteId.clear();
    copy.etag.clear();
    copy.uid.clear();
    copy.calendarId = target.id;
    copy.dirty = synced;
    copy.deleted = false;
    const std::vector<Event> overrides = db.ListExceptions(row.id);

    json result;
    if (service.NeedsLunarSeries(target, synced, copy.rrule, "")) {
        result = service.ExpandLunarSeries(copy, lunarYears, synced);
    } else {
        db.SaveEvent(copy);
        result = EventToJson(copy);
        for (const Event& o : overrides) {
            Event moved = o;
            moved.id.clear();
            moved.remoteId.clear();
            moved.etag.clear();
            moved.masterId = copy.id;
            moved.uid = copy.uid;  // an override shares its series' uid
            moved.calendarId = target.id;
            moved.dirty = synced;
            if (overridePatch && o.id == stored.id) {
                ApplyEventJson(*overridePatch, moved);
                moved.rrule.clear();
                moved.calendarId = target.id;
                db.SaveEvent(moved);
                result = EventToJson(moved);
            } else {
                db.SaveEvent(moved);
            }
        }
    }

    if (old && service.IsSyncedCalendar(*old) && !row.remoteId.empty()) {
        Event tombstone = row;
        tombstone.dirty = true;
        tombstone.deleted = true;
        db.SaveEvent(tombstone);
    } else {
        db.DeleteEvent(row.id);
    }
    service.NotifyCalendarChanged(target.id);
    service.NotifyCalendarChanged(row.calendarId);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Change batch

ChangeBatch::State& ChangeBatch::ThreadState() {
    thread_local State state;
    return state;
}

ChangeBatch::ChangeBatch(EventService& service) : service_(service) { ++ThreadState().depth; }

ChangeBatch::~ChangeBatch() {
    State& state = ThreadState();
    if (--state.depth > 0) return;
    const std::set<std::string> ids = std::move(state.calendarIds);
    state.calendarIds.clear();
    for (const std::string& id : ids) {
        try {
            service_.NotifyCalendarChanged(id);
        } catch (...) {
            // The items are committed; a failing listener must not end the process.
        }
    }
}

bool ChangeBatch::Record(const std::string& calendarId) {
    State& state = ThreadState();
    if (state.depth <= 0) return false;
    state.calendarIds.insert(calendarId);
    return true;
}

bool IsLunarRule(const std::string& rrule) {
    if (rrule.empty()) return false;
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(rrule);
    return rule && rule->rscale != kRscaleGregorian;
}

// ---------------------------------------------------------------------------
// Calendar checks and the notice

void EventService::NotifyCalendarChanged(const std::string& calendarId) {
    if (ChangeBatch::Record(calendarId)) return;
    if (onChanged) onChanged(json{{"calendarId", calendarId}});
}

bool EventService::IsSyncedCalendar(const Calendar& calendar) {
    const std::optional<Account> account = db_.GetAccount(calendar.accountId);
    if (!account) return false;
    return account->provider == "google" || account->provider == "microsoft" || account->provider == "caldav";
}

bool EventService::IsCalendarReadOnly(const std::string& calendarId) {
    const std::optional<Calendar> calendar = db_.GetCalendar(calendarId);
    return !calendar || calendar->readOnly;
}

bool EventService::NeedsLunarSeries(const Calendar& calendar, bool synced, const std::string& newRule,
                                    const std::string& storedRule) {
    if (!synced || !IsLunarRule(newRule)) return false;
    const std::optional<Account> account = db_.GetAccount(calendar.accountId);
    // A CalDAV server keeps RSCALE rules; only a rule newly made lunar there
    // becomes single events.
    if (account && account->provider == "caldav") return !IsLunarRule(storedRule);
    return true;
}

json EventService::ExpandLunarSeries(Event event, int32_t lunarYears, bool synced) {
    const int64_t years = std::clamp<int32_t>(lunarYears, 1, 50);
    const int64_t from = event.start;
    const int64_t to = from + years * 366 * kDay;
    std::vector<Occurrence> occurrences = ExpandEvent(event, {}, from, to);
    if (occurrences.empty()) {
        throw RpcFailure(Tr("err.lunarNoDates", "No dates were found for this lunar repeat"));
    }
    if (occurrences.size() > 200) occurrences.resize(200);

    if (!event.id.empty()) {
        for (const Event& o : db_.ListExceptions(event.id)) db_.DeleteEvent(o.id);
    }
    const std::string seriesId = NewId();
    json result;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        Event single = event;
        if (i > 0) {  // the first replaces the event's own row and its server copy
            single.id.clear();
            single.remoteId.clear();
            single.etag.clear();
            single.uid.clear();
        }
        single.rrule.clear();
        single.exdates.clear();
        single.start = occurrences[i].start;
        single.end = occurrences[i].end;
        if (!single.extra.is_object()) single.extra = json::object();
        single.extra["lunarSeries"] = seriesId;
        if (synced) single.dirty = true;
        db_.SaveEvent(single);
        if (i == 0) result = EventToJson(single);
    }
    result["lunarExpanded"] = occurrences.size();
    return result;
}

// ---------------------------------------------------------------------------
// events.save

json EventService::SaveEvent(const json& params) {
    const json& eventJson = params.at("event");
    eventJson.get_ref<const json::object_t&>();  // the library's type error for a non-object
    const std::string scope = params.value("scope", std::string("all"));
    const int64_t instanceStart = InstanceStartOf(params);
    const int32_t lunarYears = params.value("lunarYears", 10);
    std::string id;
    JsonGetString(eventJson, "id", id);
    id = CutAtInstance(id);
    if (StartsWith(id, kHolidayItemIdPrefix)) {
        throw RpcFailure(Tr("err.holidayReadOnly", "Holidays cannot be edited"));
    }

    Db::Transaction tx(db_);
    std::optional<Event> stored;
    if (!id.empty()) stored = LiveEventOrThrow(db_, id);

    // An existing row without "calendarId" stays where it is; only a new
    // event falls back to the default calendar.
    std::string calendarId;
    JsonGetString(eventJson, "calendarId", calendarId);
    if (calendarId.empty()) {
        if (stored) {
            calendarId = stored->calendarId;
        } else {
            const json fallback = db_.GetSetting("defaultCalendarId", "");
            if (fallback.is_string()) calendarId = fallback.get<std::string>();
        }
    }
    const std::optional<Calendar> calendar = db_.GetCalendar(calendarId);
    if (!calendar) throw RpcFailure("calendar not found");
    if (calendar->readOnly) ThrowReadOnly();
    const bool synced = IsSyncedCalendar(*calendar);

    json result;
    if (!stored) {
        Event event;
        ApplyEventJson(eventJson, event);
        event.calendarId = calendarId;
        if (!event.allDay && event.tz.empty()) event.tz = LocalTimeZoneId();
        if (NeedsLunarSeries(*calendar, synced, event.rrule, "")) {
            result = ExpandLunarSeries(event, lunarYears, synced);
        } else {
            if (synced) event.dirty = true;
            db_.SaveEvent(event);
            result = EventToJson(event);
        }
        NotifyCalendarChanged(calendarId);
        tx.Commit();
        return result;
    }

    if (stored->calendarId != calendarId) {
        result = MoveToCalendar(*this, db_, *stored, eventJson, *calendar, synced, lunarYears);
        tx.Commit();
        return result;
    }

    Event master = *stored;
    const bool isSeries = !master.rrule.empty() && master.masterId.empty();
    if (isSeries && instanceStart != 0 && scope == "this") {
        result = SaveOccurrence(db_, master, eventJson, instanceStart, synced);
        NotifyCalendarChanged(calendarId);
        tx.Commit();
        return result;
    }
    if (isSeries && instanceStart != 0 && scope != "all" && !CutLeavesNothing(db_, master, instanceStart)) {
        result = SaveFollowing(db_, master, eventJson, instanceStart, synced);
        NotifyCalendarChanged(calendarId);
        tx.Commit();
        return result;
    }
    if (isSeries && instanceStart != 0) {
        // "all", or "following" from the first occurrence.
        ApplyToWholeSeries(db_, master, eventJson, instanceStart, synced);
    } else {
        ApplyEventJson(eventJson, master);
    }
    master.calendarId = calendarId;

    if (master.masterId.empty() && NeedsLunarSeries(*calendar, synced, master.rrule, stored->rrule)) {
        result = ExpandLunarSeries(master, lunarYears, synced);
    } else {
        if (synced) master.dirty = true;
        db_.SaveEvent(master);
        result = EventToJson(master);
    }
    NotifyCalendarChanged(calendarId);
    tx.Commit();
    return result;
}

// ---------------------------------------------------------------------------
// events.delete, events.move, events.respond

json EventService::DeleteEvent(const json& params) {
    const std::string id = CutAtInstance(params.at("id").get<std::string>());
    const std::string scope = params.value("scope", std::string("all"));
    const int64_t instanceStart = InstanceStartOf(params);

    Db::Transaction tx(db_);
    std::optional<Event> found = db_.GetEvent(id);
    if (!found) {
        tx.Commit();
        return true;
    }
    Event row = *found;
    const std::optional<Calendar> calendar = db_.GetCalendar(row.calendarId);
    if (!calendar || calendar->readOnly) ThrowReadOnly();
    const bool synced = IsSyncedCalendar(*calendar);
    const std::string calendarId = row.calendarId;
    auto done = [&] {
        NotifyCalendarChanged(calendarId);
        tx.Commit();
        return json(true);
    };

    if (!row.masterId.empty()) {
        std::optional<Event> master = db_.GetEvent(row.masterId);
        if (scope == "this") {
            db_.DeleteEvent(row.id);
            if (master) {
                AddExdate(*master, row.originalStart);
                if (synced) master->dirty = true;
                db_.SaveEvent(*master);
            }
            return done();
        }
        if (master) row = *master;
    }

    if (!row.rrule.empty()) {
        if (scope == "this" && instanceStart != 0) {
            if (std::optional<Event> o = db_.FindException(row.id, instanceStart)) db_.DeleteEvent(o->id);
            AddExdate(row, instanceStart);
            if (synced) row.dirty = true;
            db_.SaveEvent(row);
            return done();
        }
        if (scope == "following" && instanceStart != 0 && !CutLeavesNothing(db_, row, instanceStart)) {
            row.rrule = TruncateRuleBefore(row, instanceStart);
            RemoveOverridesFrom(db_, row.id, instanceStart);
            if (synced) row.dirty = true;
            db_.SaveEvent(row);
            return done();
        }
    }

    if (synced && !row.remoteId.empty()) {
        for (const Event& o : db_.ListExceptions(row.id)) db_.DeleteEvent(o.id);
        row.dirty = true;
        row.deleted = true;
        db_.SaveEvent(row);
    } else {
        db_.DeleteEvent(row.id);
    }
    return done();
}

json EventService::MoveEvent(const json& params) {
    const json& idJson = params.at("id");
    const Event stored = LiveEventOrThrow(db_, CutAtInstance(idJson.get<std::string>()));
    json event = {{"id", idJson},
                  {"start", params.at("start")},
                  {"end", params.at("end")},
                  {"calendarId", stored.calendarId}};
    if (params.contains("allDay")) event["allDay"] = params["allDay"];
    json save = {{"event", std::move(event)}, {"scope", params.value("scope", std::string("this"))}};
    if (params.contains("instanceStart")) save["instanceStart"] = params["instanceStart"];
    return SaveEvent(save);
}

json EventService::RespondToEvent(const json& params) {
    const std::string id = params.at("id").get<std::string>();
    const std::string response = params.at("response").get<std::string>();
    if (response != "accepted" && response != "declined" && response != "tentative" && response != "needsAction") {
        throw RpcFailure(Tr("err.invalidResponse", "The answer must be accepted, declined, tentative or needsAction"));
    }
    Event row = LiveEventOrThrow(db_, id);
    if (IsCalendarReadOnly(row.calendarId)) ThrowReadOnly();

    row.rsvp = response;
    for (Attendee& a : row.attendees) {
        if (a.self) a.response = response;
    }
    const std::optional<Calendar> calendar = db_.GetCalendar(row.calendarId);
    row.dirty = calendar && IsSyncedCalendar(*calendar);
    if (!row.extra.is_object()) row.extra = json::object();
    row.extra["rsvpPending"] = true;
    db_.SaveEvent(row);
    NotifyCalendarChanged(row.calendarId);
    return EventToJson(row);
}

}  // namespace qv
