// calendar/event_service.h - EventService: every event operation the
// interface asks for, on top of the stores of Db and the recurrence engine.
//
// The process-wide object is reached through Instance() and works on
// Db::Instance(); tests build their own over a Db of their own. Each
// operation takes params and answers JSON exactly as the interface sends and
// receives them, so the bridge only forwards. Failures are exceptions: the
// JSON library's own errors for missing or ill-typed params, RpcFailure for
// what the user should read, DbError from the stores unchanged.
//
// The operations live in several files, one per group; each group below names
// its file.
//
// THREAD SAFETY: the queries hold no state of their own and may run at once on
// any thread. Each store call takes the Db mutex for its own duration only, so
// a listing may see a change committed between two of its calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/records.h"

namespace qv {

class Db;
class JsonBuffer;
struct DefaultName;
struct Occurrence;

// One occurrence handed to the reminder engine. It owns a copy of its event
// (the master, a single event or an override), so the list outlives the rows
// it was read from.
struct ReminderOccurrence {
    int64_t start = 0;
    int64_t end = 0;
    int64_t originalStart = 0;  // 0 for an event that does not repeat
    Event event;
};

// The id prefix of the holiday items made on the fly for the built-in holiday
// calendar; such ids are never stored and never editable.
inline constexpr const char kHolidayItemIdPrefix[] = "kr-holiday-";

class EventService {
public:
    static EventService& Instance();  // over Db::Instance()

    explicit EventService(Db& db) : db_(db) {}
    EventService(const EventService&) = delete;
    EventService& operator=(const EventService&) = delete;

    // The current time in Unix seconds; the search's "next occurrence" is
    // counted from it. Set once before use (tests fix it); empty = the clock.
    std::function<int64_t()> now;

    // -----------------------------------------------------------------------
    // Queries (event_queries.cpp). Read only: no transaction, no change notice.

    // "events.list": {"from", "to" (required; a date is a local midnight of the
    // system zone, an instant is UTC), "calendarIds" (optional array)} ->
    // occurrence JSON of the included calendars, then the holiday items of the
    // built-in holiday calendars; not sorted.
    nlohmann::json ListEvents(const nlohmann::json& params);
    // The same listing as its JSON text (foundation/json_text.h), written
    // without a tree.
    std::string ListEventsText(const nlohmann::json& params);
    // The same text as a pre-written result (PrewrittenJson), written
    // straight into its bytes: what the bridge sends for "events.list".
    nlohmann::json ListEventsPrewritten(const nlohmann::json& params);
    // "events.get": the stored row (tombstones too; "@" and what follows are
    // ignored) with its calendar's "readOnly", "calendarColor", "calendarName".
    // RpcFailure "event not found".
    nlohmann::json GetEvent(const std::string& id);
    // "events.search": at most 200 rows whose title, location or description
    // contains text, newest first; a series shows its next occurrence.
    nlohmann::json SearchText(const std::string& text);
    // "events.searchAdvanced": {"text", "from" + "to", "calendarIds", "limit"}
    // -> {"results", "total", "truncated"}, results sorted by start.
    nlohmann::json SearchAdvanced(const nlohmann::json& params);
    // "lunar.range": {"from", "to", "type"} -> {"2026-03-01": [month, day,
    // leap, lunar year], ...}, at most 800 days.
    nlohmann::json LunarRange(const nlohmann::json& params);

    // The interface form of one occurrence: the event JSON with the
    // occurrence's times and its series identity, and the calendar's colour,
    // name, type and read-only flag when calendar is not null.
    static nlohmann::json OccurrenceToJson(const Event& event, const Occurrence& occurrence,
                                           const Calendar* calendar);

    // Every occurrence in [from, to) of the calendars whose reminders are
    // enabled, visible or not. Runs on the reminder thread.
    std::vector<ReminderOccurrence> ExpandForReminders(int64_t from, int64_t to);
    // The same for the occurrences whose event has reminders, handed to visit
    // without a copy of the event (the pointers live for the call only).
    // visit runs with the Db mutex held: it may use the Db and take leaf
    // mutexes, nothing that is taken before the Db mutex. False when the
    // window may have cut one of its series short (a series gave as many
    // instances as one expansion makes, or steps by seconds, whose walk is
    // bounded within the window): then a narrower window inside this one
    // need not list only occurrences this one listed.
    bool VisitReminderOccurrences(int64_t from, int64_t to, const std::function<void(const Occurrence&)>& visit);

    // -----------------------------------------------------------------------
    // Editing (event_editing.cpp) and bulk actions (event_bulk.cpp). Each save
    // or delete runs in one Db::Transaction and raises its change notice
    // inside it, before COMMIT; a failure rolls back every row of the call.
    // The helpers of the write side (ChangeBatch, IsLunarRule, ShiftByDays)
    // are in event_editing.h.

    // The change notice {"calendarId": id}: set once at start-up, before any
    // worker runs; called on the editing thread with the Db mutex held, so a
    // listener only posts and takes leaf mutexes. Empty: notices are dropped.
    std::function<void(const nlohmann::json&)> onChanged;

    // "events.save": {"event", "scope" ("all" | "this" | other = following),
    // "instanceStart", "lunarYears"} -> the saved row's event JSON (plus
    // "lunarExpanded" when a lunar repeat became single events).
    nlohmann::json SaveEvent(const nlohmann::json& params);
    // "events.delete": {"id", "scope", "instanceStart"} -> true, also when no
    // row has that id.
    nlohmann::json DeleteEvent(const nlohmann::json& params);
    // "events.move": {"id", "start", "end", "allDay", "scope" (default "this"),
    // "instanceStart"}: a save of the times in the event's own calendar.
    nlohmann::json MoveEvent(const nlohmann::json& params);
    // "events.respond": {"id" (not cut at "@"), "response"} -> event JSON.
    nlohmann::json RespondToEvent(const nlohmann::json& params);
    // "events.bulk": {"action", "items", "color", "days", "calendarId",
    // "lunarYears"} -> {"done", "skipped", "error"}; one notice per calendar,
    // in ascending id order, after the last item.
    nlohmann::json BulkAction(const nlohmann::json& params);

    // Inside a ChangeBatch of this thread only recorded; else onChanged.
    void NotifyCalendarChanged(const std::string& calendarId);
    // The calendar's account exists and is "google", "microsoft" or "caldav".
    bool IsSyncedCalendar(const Calendar& calendar);
    // No such calendar, or its readOnly flag is set.
    bool IsCalendarReadOnly(const std::string& calendarId);
    // A lunar rule on a synchronised calendar is stored as single events,
    // except on CalDAV when the row already had a lunar rule.
    bool NeedsLunarSeries(const Calendar& calendar, bool synced, const std::string& newRule,
                          const std::string& storedRule);
    // Up to 200 single events over lunarYears (1..50) years, sharing one
    // extra "lunarSeries" id; the first keeps the event's own id.
    nlohmann::json ExpandLunarSeries(Event event, int32_t lunarYears, bool synced);

    // -----------------------------------------------------------------------
    // Default calendars (default_calendars.cpp) and iCalendar import, export
    // and published content (event_import_export.cpp). The name table and
    // the publish modes are in default_calendars.h.

    // At every start and after a restore, in one transaction: creates the
    // local account ("My calendars", calendar "Personal", list "Tasks") and
    // the holiday account ("Holidays", the built-in holiday calendar) when
    // missing, gives the first account of each an absent default calendar or
    // list again, and points "defaultCalendarId" at an existing calendar.
    void EnsureDefaults();
    // After the interface language changed: every default name still in its
    // English, Korean or oldStrings form takes the current table's text;
    // names the user typed stay. oldStrings: the table in force before ({}
    // when there was none).
    void RelocalizeDefaultNames(const nlohmann::json& oldStrings);
    // name set to Tr(row) when it is one of row's known forms and differs;
    // true when it changed. A missing member of oldStrings never matches.
    static bool RelocalizeName(const DefaultName& row, std::string& name, const nlohmann::json& oldStrings);

    // "ics.preview": {"name", "color", "events" (series and single events in
    // document order), "todoCount"}; stores nothing.
    nlohmann::json PreviewIcs(const std::string& text);
    // "ics.import" into calendarId -> {"imported", "tasks"}. One transaction;
    // a master whose UID the calendar already holds replaces that row (same
    // id, its overrides recreated from the file); overrides whose series is
    // not in the file are dropped; tasks go to the first local task list.
    // RpcFailure "calendar not found", or "err.readOnlyCalendar".
    nlohmann::json ImportIcsIntoCalendar(const std::string& text, const std::string& calendarId);
    // Strips what a published copy must not carry; busy leaves only the
    // free/busy shape. Private and confidential events always become "Busy".
    static void RedactForPublish(Event& event, bool busy);
    // The calendar's events as an iCalendar document. mode: kPublishFull,
    // kPublishBusy, or kExportAsStored for the user's own unredacted export;
    // any other text is treated as kPublishBusy.
    std::string PublishCalendarIcs(const std::string& calendarId, const std::string& mode);
    // "events.exportInvite": METHOD:REQUEST with the series and its
    // overrides, no alarm on the master; organizer fills an empty organizer
    // and must then be an e-mail address ("err.invalidEmail"). RpcFailure
    // "event not found", "err.noAttendees".
    std::string ExportInvite(const std::string& eventId, const std::string& organizer);
    // "events.exportList": each series named by ids (instance ids included)
    // once, in first-seen order; holiday items and unknown ids skipped.
    std::string ExportEventsIcs(const std::vector<std::string>& ids, const std::string& calendarName);

private:
    void WriteListing(const nlohmann::json& params, JsonBuffer& out);
    bool ExpandReminderRows(int64_t from, int64_t to, bool onlyWithReminders,
                            const std::function<void(const Occurrence&)>& visit);

    int64_t Now() const;

    Db& db_;
    // The length of the last listing's text and its number of repeating
    // masters, reserved for the next: a month listing is megabytes that would
    // otherwise be copied as it grows, and a master is a large record.
    std::atomic<std::size_t> listingSize_{0};
    std::atomic<std::size_t> listingMasters_{0};
    std::atomic<std::size_t> reminderMasters_{0};  // the same for the reminder expansion
};

}  // namespace qv
