// Saving, moving and answering events on a real database: new rows, the
// default calendar, the series scopes on singles, series, overrides and lunar
// series, calendar moves, the dirty marks and tombstones of synchronised
// calendars, and when the change notices are raised.
#include "calendar/event_editing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/event_service.h"
#include "calendar/expand.h"
#include "calendar/recurrence_rule.h"
#include "calendar/time_zone.h"
#include "event_service_fixture.h"
#include "foundation/rpc_failure.h"

namespace qv {
namespace {

using test::kCalDav;
using test::kDay;
using test::kFeed;
using test::kGoogle;
using test::kHour;
using test::kLocal;
using test::kLocal2;
using test::kMonday;
using test::kReadOnly;
using json = nlohmann::json;

// Each test puts rows straight into the database through the fixture's Store and StoreOverride,
// calls the service either directly or through Save, and then compares the rows read back, the
// returned JSON and the collected notices. The notices vector gathers calendar ids for the whole
// test, so it has to be cleared before a step whose notices are counted. Table tests run their
// cases against one database; where a case counts the rows of a calendar that a later case uses
// again, the loop deletes its rows before going on. Expected times are offsets from kMonday, which
// is 2024-06-03T09:00:00Z.
class EventEditing : public test::EventServiceTest {
protected:
    // Leaves instanceStart out of the params altogether when the caller gives none, so a plain
    // edit and an edit from an occurrence reach the service as different requests. Exceptions pass
    // through, which the EXPECT_THROW tests rely on.
    json Save(const json& event, const std::string& scope = "all", std::optional<int64_t> instanceStart = {}) {
        json params = {{"event", event}, {"scope", scope}};
        if (instanceStart) params["instanceStart"] = Time(*instanceStart);
        return service.SaveEvent(params);
    }
    // Takes the whole params object rather than an event, so that malformed requests can be sent
    // as well. Any std::exception counts as a refusal, whether it comes from the service or from
    // the JSON library.
    std::string SaveError(const json& params) {
        try {
            service.SaveEvent(params);
        } catch (const std::exception& e) {
            return e.what();
        }
        // A marker text, so that a save that went through cannot be confused with a refusal whose
        // message is empty.
        return "(no error)";
    }
};

// ---------------------------------------------------------------------------
// New events and the calendar of a save

TEST_F(EventEditing, NewEventsGetIdZoneAndDirtyByCalendar) {
    // The dirty mark follows the calendar: Google and CalDAV rows wait for a push, local and feed
    // rows do not. The feed calendar still accepts a new event, unlike kReadOnly in RefusedSaves.
    const struct {
        const char* calendar;
        bool dirty;
    } kCases[] = {{kLocal, false}, {kGoogle, true}, {kCalDav, true}, {kFeed, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendar);
        notices.clear();
        const json saved = Save({{"calendarId", c.calendar}, {"title", "Lunch"}, {"start", Time(kMonday)}});
        const Event row = Row(saved.at("id"));
        EXPECT_EQ(row.id.size(), 32u);
        // The uid is built from the new row's own id, so it is as unique as the id.
        EXPECT_EQ(row.uid, row.id + "@quorvanta");
        EXPECT_EQ(row.calendarId, c.calendar);
        // The request names no zone and no end: the zone falls back to the local one, and the end
        // to one hour after the start, here 10:00Z.
        EXPECT_EQ(row.tz, LocalTimeZoneId());
        EXPECT_EQ(row.end, kMonday + kHour);
        EXPECT_EQ(row.dirty, c.dirty);
        EXPECT_EQ(notices, std::vector<std::string>{c.calendar});
    }
}

TEST_F(EventEditing, NewEventWithoutCalendarGoesToTheDefaultCalendar) {
    db.SetSetting("defaultCalendarId", kGoogle);
    const json saved = Save({{"title", "Lunch"}, {"start", Time(kMonday)}});
    EXPECT_EQ(Row(saved.at("id")).calendarId, kGoogle);
    // The notice carries the calendar the save settled on, although the request did not name one.
    EXPECT_EQ(notices, std::vector<std::string>{kGoogle});
}

// Without a calendarId an update used to land in the default calendar.
TEST_F(EventEditing, UpdateWithoutCalendarKeepsItsOwnCalendar) {
    // The default points at another calendar on purpose: falling back to it would show up as a row
    // and a notice for kGoogle.
    db.SetSetting("defaultCalendarId", kGoogle);
    const Event e = Store(kLocal, kMonday, kMonday + kHour);
    // A partial update: fields that are not sent keep their stored values.
    Save({{"id", e.id}, {"title", "Renamed"}});
    const Event row = Row(e.id);
    EXPECT_EQ(row.calendarId, kLocal);
    EXPECT_EQ(row.title, "Renamed");
    EXPECT_EQ(db.ListEventsOfCalendar(kGoogle, true).size(), 0u);
    EXPECT_EQ(notices, std::vector<std::string>{kLocal});
}

TEST_F(EventEditing, RefusedSaves) {
    const Event e = Store(kLocal, kMonday, kMonday + kHour);
    // Store writes past the service, which is how a row gets into a calendar that SaveEvent
    // refuses.
    const Event inFeed = Store(kReadOnly, kMonday, kMonday + kHour);
    Event tombstone = Store(kGoogle, kMonday, kMonday + kHour, "", "r1");
    // Deleted and dirty together make a tombstone: the row stays until its deletion has been
    // pushed. A calendar move away from Google leaves the same two marks.
    tombstone.deleted = tombstone.dirty = true;
    db.SaveEvent(tombstone);
    // Each case isolates one check. The move out of the read-only calendar names a writable
    // target, so its refusal has to come from the source calendar. The missing event names a valid
    // calendar, so the error has to come from the id. The holiday id has no row stored by this
    // test and still gets its own message instead of "event not found".
    const struct {
        const char* name;
        json params;
        const char* error;
    } kCases[] = {
        {"holiday", {{"event", {{"id", "kr-holiday-2024-06-06"}, {"title", "x"}}}}, "Holidays cannot be edited"},
        {"no such calendar", {{"event", {{"calendarId", "nope"}, {"title", "x"}}}}, "calendar not found"},
        {"no default calendar", {{"event", {{"title", "x"}}}}, "calendar not found"},
        {"read-only target", {{"event", {{"calendarId", kReadOnly}, {"title", "x"}}}}, "This calendar is read-only"},
        {"read-only row", {{"event", {{"id", inFeed.id}, {"title", "x"}}}}, "This calendar is read-only"},
        {"no such event", {{"event", {{"id", "0123"}, {"calendarId", kLocal}}}}, "event not found"},
        // A tombstone is deleted as far as the user is concerned.
        {"tombstone", {{"event", {{"id", tombstone.id}, {"title", "x"}}}}, "event not found"},
        {"move out of read-only", {{"event", {{"id", inFeed.id}, {"calendarId", kLocal}}}},
         "This calendar is read-only"},
        {"event not an object", {{"event", "text"}}, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        const std::string error = SaveError(c.params);
        // An empty expected text means the wording is left open, as for the event that is a
        // string; the check below still demands that something was thrown.
        if (*c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_NE(error, "(no error)");
        // A refused save must not announce a change, or listeners would reload for nothing.
        EXPECT_TRUE(notices.empty());
    }
    // "Standup" is the title Store gives its rows, so finding it here shows that the refused
    // titles were not written.
    EXPECT_EQ(Row(tombstone.id).title, "Standup");
    EXPECT_EQ(Row(e.id).title, "Standup");
}

TEST_F(EventEditing, InstanceIdEditsTheRowOfItsEvent) {
    const Event e = Store(kLocal, kMonday, kMonday + kHour);
    // An occurrence's id is the row's id, "@" and the start. The save cuts the suffix off to find
    // the row; RespondToEvent does not, see RespondRefusals.
    Save({{"id", e.id + "@" + std::to_string(kMonday)}, {"title", "Renamed"}});
    EXPECT_EQ(Row(e.id).title, "Renamed");
    EXPECT_EQ(RowsOf(kLocal).size(), 1u);
}

// ---------------------------------------------------------------------------
// Scope "this"

TEST_F(EventEditing, OneOccurrenceBecomesAnOverrideAndASecondEditUpdatesIt) {
    const struct {
        const char* calendar;
        bool dirty;
    } kCases[] = {{kLocal, false}, {kGoogle, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendar);
        // The master has a remoteId so that the check below can tell whether the override wrongly
        // copies it.
        const Event master = Store(c.calendar, kMonday, kMonday + kHour, "FREQ=DAILY", "r-master");
        const int64_t third = kMonday + 2 * kDay;
        notices.clear();
        // Moves Wednesday 5 June from 09:00Z to 11:00Z. No scope is passed: on a repeating event
        // the move touches just the occurrence named by instanceStart.
        json saved = service.MoveEvent({{"id", master.id + "@" + std::to_string(third)},
                                        {"start", Time(third + 2 * kHour)},
                                        {"end", Time(third + 3 * kHour)},
                                        {"instanceStart", Time(third)}});
        std::vector<Event> overrides = db.ListExceptions(master.id);
        ASSERT_EQ(overrides.size(), 1u);
        EXPECT_EQ(overrides[0].id, saved.at("id"));
        EXPECT_EQ(overrides[0].uid, master.uid);
        // originalStart holds the slot in the series, 09:00Z, while start holds the new time,
        // 11:00Z. The slot is what keeps the series from also generating the regular Wednesday, so
        // it must not follow the move.
        EXPECT_EQ(overrides[0].originalStart, third);
        EXPECT_EQ(overrides[0].start, third + 2 * kHour);
        EXPECT_TRUE(overrides[0].rrule.empty());
        EXPECT_TRUE(overrides[0].remoteId.empty());
        EXPECT_EQ(overrides[0].dirty, c.dirty);
        // The master is marked for the push along with its override, although its own times stay
        // as they were.
        EXPECT_EQ(Row(master.id).dirty, c.dirty);
        EXPECT_EQ(Row(master.id).start, kMonday);

        // The occurrence now carries the override's id before "@".
        service.MoveEvent({{"id", overrides[0].id + "@" + std::to_string(third)},
                           {"start", Time(third + 4 * kHour)},
                           {"end", Time(third + 5 * kHour)},
                           {"instanceStart", Time(third)}});
        overrides = db.ListExceptions(master.id);
        // Still one row: the second move found the override through its own id and updated it
        // instead of adding another for the same slot.
        ASSERT_EQ(overrides.size(), 1u);
        EXPECT_EQ(overrides[0].start, third + 4 * kHour);
        EXPECT_EQ(notices, (std::vector<std::string>{c.calendar, c.calendar}));
    }
}

// An edit that sends no times (a recolour) used to put the override at the
// series' first start.
TEST_F(EventEditing, OverrideWithoutTimesKeepsItsOccurrence) {
    const Event master = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY");
    const int64_t fifth = kMonday + 4 * kDay;
    // Just the colour is sent. The override takes its start from instanceStart, Friday 7 June
    // 09:00Z, and its end from the master's length of one hour.
    Save({{"id", master.id}, {"color", "#E85D75"}}, "this", fifth);
    const std::vector<Event> overrides = db.ListExceptions(master.id);
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_EQ(overrides[0].start, fifth);
    EXPECT_EQ(overrides[0].end, fifth + kHour);
    EXPECT_EQ(overrides[0].color, "#E85D75");
    // The colour belongs to the override alone; the series keeps its own.
    EXPECT_EQ(Row(master.id).color, "");
}

TEST_F(EventEditing, ScopesOnASingleEventOrAnOverrideEditOnlyThatRow) {
    const Event single = Store(kGoogle, kMonday, kMonday + kHour);
    const Event master = Store(kGoogle, kMonday, kMonday + kHour, "FREQ=DAILY");
    // The second argument is the slot the override replaces, Tuesday 09:00Z, and the third its
    // actual start, 10:00Z.
    const Event moved = StoreOverride(master, kMonday + kDay, kMonday + kDay + kHour);
    // Neither row has a rule that could be split or excepted, so the three scopes must all come
    // down to a plain update of the row that was named.
    for (const char* scope : {"this", "following", "all"}) {
        SCOPED_TRACE(scope);
        Save({{"id", single.id}, {"title", std::string("single ") + scope}}, scope, kMonday);
        Save({{"id", moved.id}, {"title", std::string("override ") + scope}}, scope, kMonday + kDay);
        EXPECT_EQ(Row(single.id).title, std::string("single ") + scope);
        EXPECT_TRUE(Row(single.id).dirty);
        EXPECT_EQ(Row(moved.id).title, std::string("override ") + scope);
        EXPECT_EQ(Row(master.id).title, "Standup");
        // Three rows after each pass: no scope has added an override or a tail.
        EXPECT_EQ(RowsOf(kGoogle).size(), 3u);
    }
}

// ---------------------------------------------------------------------------
// Scope "following"

TEST_F(EventEditing, FollowingSplitsATimedSeries) {
    const struct {
        const char* calendar;
        bool dirty;
    } kCases[] = {{kLocal, false}, {kGoogle, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendar);
        const Event master = Store(c.calendar, kMonday, kMonday + kHour, "FREQ=DAILY;COUNT=10", "r-series");
        const int64_t third = kMonday + 2 * kDay;
        // The three overrides lie on Tuesday 4, Wednesday 5 and Saturday 8 June, that is before,
        // at and after the cut on the 5th.
        const Event before = StoreOverride(master, kMonday + kDay, kMonday + kDay + kHour);
        const Event at = StoreOverride(master, third, third + kHour);
        const Event after = StoreOverride(master, third + 3 * kDay, third + 3 * kDay + kHour);
        Event withExdate = Row(master.id);
        // An exclusion on Monday 10 June, past the cut, so it has to change over to the tail.
        withExdate.exdates = {third + 5 * kDay};
        db.SaveEvent(withExdate);
        notices.clear();

        // Splits and changes the hour in one save: the tail begins at the cut but at 10:00Z
        // instead of 09:00Z.
        const json saved = Save({{"id", master.id}, {"title", "Later"}, {"start", Time(third + kHour)},
                                 {"end", Time(third + 2 * kHour)}},
                                "following", third);
        const Event cut = Row(master.id);
        // The head ends one second before the cut: 2024-06-05T09:00:00Z becomes UNTIL 08:59:59Z.
        // UNTIL takes the place of COUNT, as a rule may not carry both.
        EXPECT_EQ(cut.rrule, "FREQ=DAILY;UNTIL=20240605T085959Z");
        EXPECT_EQ(cut.dirty, c.dirty);
        EXPECT_EQ(cut.title, "Standup");
        EXPECT_TRUE(Exists(before.id));
        // Overrides from the cut on are deleted, not carried over to the tail; the one before the
        // cut stays with the head.
        EXPECT_FALSE(Exists(at.id));
        EXPECT_FALSE(Exists(after.id));

        const Event tail = Row(saved.at("id"));
        EXPECT_NE(tail.id, master.id);
        // The tail is a new event with its own uid and no remoteId. Sharing either with the head
        // would make two series pass for one on the server.
        EXPECT_NE(tail.uid, master.uid);
        EXPECT_TRUE(tail.remoteId.empty());
        // Ten instances in all: two before the cut, eight from it; the
        // deleted sixth instance moves with the tail's hour and stays deleted.
        EXPECT_EQ(tail.rrule, "FREQ=DAILY;COUNT=8");
        EXPECT_EQ(tail.start, third + kHour);
        EXPECT_EQ(tail.title, "Later");
        // An exclusion works by matching a generated start exactly. As the tail runs an hour
        // later, 10 June 09:00Z has to become 10:00Z or the deleted day would come back.
        EXPECT_EQ(tail.exdates, std::vector<int64_t>{third + 5 * kDay + kHour});
        EXPECT_TRUE(cut.exdates.empty());
        EXPECT_EQ(tail.dirty, c.dirty);
        // One notice for the whole split, although rows were changed, added and deleted.
        EXPECT_EQ(notices, std::vector<std::string>{c.calendar});
    }
}

// The series' end and its deleted occurrences survive the split: head and
// tail together list what the series listed, from the cut on in the tail.
TEST_F(EventEditing, FollowingKeepsTheCountAndTheExclusions) {
    // A COUNT is shared out: 10 with three instances before the cut leaves 7, and 9 with four
    // before it leaves 5. Rules without COUNT, with or without UNTIL, pass to the tail unchanged.
    // The weekly tail also shows that a rewritten rule puts COUNT before BYDAY, so the texts are
    // compared in that order.
    const struct {
        const char* name;
        const char* rrule;
        int64_t cutAfter;  // instances before the cut
        const char* tailRule;
    } kCases[] = {
        {"daily", "FREQ=DAILY;COUNT=10", 3, "FREQ=DAILY;COUNT=7"},
        {"weekly on two days", "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=9", 4, "FREQ=WEEKLY;COUNT=5;BYDAY=MO,WE"},
        {"without COUNT", "FREQ=DAILY;INTERVAL=2", 5, "FREQ=DAILY;INTERVAL=2"},
        {"UNTIL stays", "FREQ=DAILY;UNTIL=20240620T000000Z", 2, "FREQ=DAILY;UNTIL=20240620T000000Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Event master = Store(kLocal, kMonday, kMonday + kHour, c.rrule, "");
        // Expands within a fixed window of 400 days after the first start, so that the rule
        // without an end also gives a finite list to compare.
        const auto listed = [&](const Event& e) {
            std::vector<int64_t> starts;
            for (const Occurrence& o : ExpandEvent(e, {}, kMonday - kDay, kMonday + 400 * kDay))
                starts.push_back(o.start);
            return starts;
        };
        const std::vector<int64_t> all = listed(master);
        // The test reads all[cutAfter + 1] further down; the stricter bound also leaves at least
        // one instance after that exclusion.
        ASSERT_GT(all.size(), static_cast<size_t>(c.cutAfter + 2));
        const int64_t cutAt = all[c.cutAfter];
        Event withExdates = Row(master.id);
        // One exclusion on each side of the cut. In the daily case the cut falls on 6 June, with 4
        // June excluded before it and 7 June after it. The excluded day still uses up one of the
        // COUNT, so the tail gets 7 and not 8.
        withExdates.exdates = {all[1], all[c.cutAfter + 1]};
        db.SaveEvent(withExdates);

        // No start is sent, so the tail begins at the cut itself and its exclusion keeps its time.
        const json saved = Save({{"id", master.id}, {"title", "Later"}}, "following", cutAt);
        const Event head = Row(master.id);
        const Event tail = Row(saved.at("id"));
        EXPECT_EQ(tail.rrule, c.tailRule);
        EXPECT_EQ(head.exdates, std::vector<int64_t>{all[1]});
        EXPECT_EQ(tail.exdates, std::vector<int64_t>{all[c.cutAfter + 1]});

        std::vector<int64_t> expected = all;
        std::erase(expected, all[1]);
        std::erase(expected, all[c.cutAfter + 1]);
        std::vector<int64_t> after = listed(head);
        for (int64_t t : listed(tail)) after.push_back(t);
        // Compares order and content: an instance lost at the cut, or listed by both head and
        // tail, would fail here.
        EXPECT_EQ(after, expected);
    }
}

TEST_F(EventEditing, FollowingOnAnAllDaySeriesCutsAtTheDayBefore) {
    const int64_t day = 1717372800;  // 2024-06-03
    const Event master = Store(kLocal, day, day + kDay, "FREQ=DAILY;COUNT=10", "", true);
    const json saved = Save({{"id", master.id}, {"title", "Later"}}, "following", day + 2 * kDay);
    // An all-day rule takes a bare date, and UNTIL includes its day. The cut on 5 June therefore
    // gives 4 June, where a timed series would step back one second.
    EXPECT_EQ(Row(master.id).rrule, "FREQ=DAILY;UNTIL=20240604");
    EXPECT_EQ(Row(saved.at("id")).start, day + 2 * kDay);
}

// At the first occurrence a split used to leave the old series empty.
TEST_F(EventEditing, FollowingAtTheFirstOccurrenceEditsTheWholeSeries) {
    // The two cases show that comparing the instance with the row's start is not enough: in the
    // second one the first occurrence comes a day after it.
    const struct {
        const char* name;
        const char* rrule;
        int64_t instance;
    } kCases[] = {
        {"at the start", "FREQ=DAILY;COUNT=5", kMonday},
        // DTSTART on a Monday that the rule does not produce: the first
        // occurrence is the Tuesday.
        {"first generated", "FREQ=WEEKLY;BYDAY=TU", kMonday + kDay},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Event master = Store(kGoogle, kMonday, kMonday + kHour, c.rrule, "r-series");
        const json saved = Save({{"id", master.id}, {"title", "Renamed"}}, "following", c.instance);
        // The same id comes back and no second row appears, so "following" has been handled as an
        // edit of the whole series, with its rule and COUNT untouched.
        EXPECT_EQ(saved.at("id"), master.id);
        EXPECT_EQ(RowsOf(kGoogle).size(), 1u);
        const Event row = Row(master.id);
        EXPECT_EQ(row.title, "Renamed");
        EXPECT_EQ(row.rrule, c.rrule);
        EXPECT_TRUE(row.dirty);
        // The next case stores its series in the same calendar and expects exactly one row there.
        db.DeleteEvent(master.id);
        EXPECT_TRUE(RowsOf(kGoogle).empty());
    }
}

// ---------------------------------------------------------------------------
// Scope "all" from an occurrence

TEST_F(EventEditing, AllFromAMovedOccurrenceShiftsTheSeriesItsExclusionsAndOverrides) {
    const struct {
        const char* calendar;
        bool dirty;
    } kCases[] = {{kLocal, false}, {kGoogle, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendar);
        Event master = Store(c.calendar, kMonday, kMonday + kHour, "FREQ=DAILY");
        master.exdates = {kMonday + kDay};
        db.SaveEvent(master);
        // Thursday's occurrence, moved from 09:00Z to 14:00Z.
        const Event moved = StoreOverride(master, kMonday + 3 * kDay, kMonday + 3 * kDay + 5 * kHour);
        const int64_t fifth = kMonday + 4 * kDay;

        // Friday's occurrence is dragged from 09:00Z to 11:00Z. What applies to the series is the
        // difference of two hours, not the Friday date itself.
        Save({{"id", master.id}, {"start", Time(fifth + 2 * kHour)}, {"end", Time(fifth + 3 * kHour)}}, "all", fifth);
        const Event row = Row(master.id);
        // Monday 09:00Z plus two hours: the series still begins on its own first day.
        EXPECT_EQ(row.start, kMonday + 2 * kHour);
        EXPECT_EQ(row.end, kMonday + 3 * kHour);
        EXPECT_EQ(row.dirty, c.dirty);
        // The deleted Tuesday stays deleted and the moved Thursday is not
        // doubled by a generated one.
        EXPECT_EQ(row.exdates, std::vector<int64_t>{kMonday + kDay + 2 * kHour});
        const Event o = Row(moved.id);
        // The slot has to follow the series, from 09:00Z to 11:00Z, because it names the generated
        // instance that the override replaces. The override's own start, 14:00Z, was set
        // separately and stays.
        EXPECT_EQ(o.originalStart, kMonday + 3 * kDay + 2 * kHour);
        EXPECT_EQ(o.start, moved.start);
        EXPECT_EQ(o.dirty, c.dirty);
    }
}

TEST_F(EventEditing, AllFromAnOccurrenceWithoutATimeChangeKeepsExclusions) {
    Event master = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY");
    master.exdates = {kMonday + kDay};
    db.SaveEvent(master);
    const Event moved = StoreOverride(master, kMonday + 3 * kDay, kMonday + 3 * kDay + 5 * kHour);
    const int64_t fifth = kMonday + 4 * kDay;
    // The occurrence's own times are sent back unchanged, so the difference is zero. Taking them
    // as the new start would move the series from Monday to Friday and lose the days between.
    Save({{"id", master.id}, {"title", "Renamed"}, {"start", Time(fifth)}, {"end", Time(fifth + kHour)}}, "all",
         fifth);
    const Event row = Row(master.id);
    EXPECT_EQ(row.title, "Renamed");
    EXPECT_EQ(row.start, kMonday);
    EXPECT_EQ(row.exdates, std::vector<int64_t>{kMonday + kDay});
    EXPECT_EQ(Row(moved.id).originalStart, kMonday + 3 * kDay);
}

TEST_F(EventEditing, AllFromAnOccurrenceKeepsWallClockExclusionsAcrossADstChange) {
    // Daily 09:00 in Berlin from 2024-03-28 (UTC+1) over the change to summer
    // time on 31 March; an exclusion on 2 April (UTC+2).
    const int64_t first = 1711612800;  // 2024-03-28T08:00:00Z = 09:00 CET
    // Store is given no zone, so the row gets it here, before the save that depends on it.
    Event master = Store(kLocal, first, first + kHour, "FREQ=DAILY");
    master.tz = "Europe/Berlin";
    const int64_t april2 = 1712041200;  // 2024-04-02T07:00:00Z = 09:00 CEST
    master.exdates = {april2};
    db.SaveEvent(master);
    Save({{"id", master.id}, {"start", Time(first + kHour)}, {"end", Time(first + 2 * kHour)}}, "all", first);
    // The series moves to 10:00 Berlin time, and the exclusion must land on 2 April 10:00 CEST,
    // which is 08:00Z. Counted in seconds it lies 4 days and 23 hours after the first start, not a
    // whole number of days, because the clock change falls between them.
    EXPECT_EQ(Row(master.id).exdates, std::vector<int64_t>{april2 + kHour});
}

// ---------------------------------------------------------------------------
// Calendar moves

TEST_F(EventEditing, MovingASeriesToAnotherCalendarTakesItsOverrides) {
    // A tombstone is due when the old calendar is synchronised and the row has a remoteId, since
    // then the server has to be told of the deletion. The dirty mark of the copy depends on the
    // target alone.
    const struct {
        const char* from;
        const char* to;
        const char* remoteId;
        bool tombstone;
        bool dirty;
    } kCases[] = {
        {kLocal, kLocal2, "", false, false},
        {kLocal, kGoogle, "", false, true},
        {kGoogle, kLocal, "r1", true, false},  // the server still has it
        {kGoogle, kLocal, "", false, false},   // never pushed
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " " + c.remoteId);
        const Event master = Store(c.from, kMonday, kMonday + kHour, "FREQ=DAILY", c.remoteId);
        const Event moved = StoreOverride(master, kMonday + kDay, kMonday + kDay + kHour);
        notices.clear();
        // Scope and instance are ignored: the whole series moves.
        const json saved = Save({{"id", master.id}, {"calendarId", c.to}}, "this", kMonday + kDay);
        const Event copy = Row(saved.at("id"));
        // A move makes a new series under a new id and uid and removes the old one; callers must
        // go on with the returned id.
        EXPECT_NE(copy.id, master.id);
        EXPECT_NE(copy.uid, master.uid);
        EXPECT_EQ(copy.calendarId, c.to);
        EXPECT_EQ(copy.rrule, "FREQ=DAILY");
        EXPECT_EQ(copy.dirty, c.dirty);
        // The old remoteId means nothing in the target calendar, so the copy counts as not yet
        // pushed there.
        EXPECT_TRUE(copy.remoteId.empty());
        const std::vector<Event> overrides = db.ListExceptions(copy.id);
        ASSERT_EQ(overrides.size(), 1u);
        EXPECT_EQ(overrides[0].calendarId, c.to);
        EXPECT_EQ(overrides[0].uid, copy.uid);  // the new master's uid
        EXPECT_EQ(overrides[0].originalStart, kMonday + kDay);
        EXPECT_EQ(overrides[0].dirty, c.dirty);
        // The old master is kept as a deleted, dirty row, its override along with it, and a later
        // save to it is refused as for any tombstone.
        if (c.tombstone) {
            const Event old = Row(master.id);
            EXPECT_TRUE(old.deleted);
            EXPECT_TRUE(old.dirty);
            EXPECT_TRUE(Exists(moved.id));
            EXPECT_THROW(service.SaveEvent({{"event", {{"id", master.id}, {"title", "x"}}}}), RpcFailure);
        } else {
            // No server knows this series, so its rows are erased at once.
            EXPECT_FALSE(Exists(master.id));
            EXPECT_FALSE(Exists(moved.id));
        }
        // Target first, then source. Outside a ChangeBatch the notices are not sorted by id:
        // kLocal2 comes before kLocal in the first case.
        EXPECT_EQ(notices, (std::vector<std::string>{c.to, c.from}));
        db.DeleteEvent(copy.id);
        db.DeleteEvent(master.id);
    }
}

TEST_F(EventEditing, MovingAnOverrideMovesItsWholeSeries) {
    const Event master = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY");
    const Event moved = StoreOverride(master, kMonday + kDay, kMonday + kDay + kHour);
    // The edit names the override, but an override cannot be in another calendar than its master,
    // so both move. The new title goes to the override alone, and the returned id is that of its
    // copy.
    const json saved = Save({{"id", moved.id}, {"calendarId", kLocal2}, {"title", "Edited"}});
    EXPECT_TRUE(RowsOf(kLocal).empty());
    const std::vector<Event> rows = RowsOf(kLocal2);
    ASSERT_EQ(rows.size(), 2u);
    const Event copy = Row(saved.at("id"));
    EXPECT_EQ(copy.title, "Edited");
    EXPECT_EQ(copy.originalStart, kMonday + kDay);
    // The copied override must point at the copied master; the old master's id no longer exists.
    const Event newMaster = Row(copy.masterId);
    EXPECT_EQ(newMaster.calendarId, kLocal2);
    EXPECT_EQ(newMaster.title, "Standup");
    EXPECT_EQ(newMaster.start, kMonday);
}

// ---------------------------------------------------------------------------
// Lunar repeats

TEST_F(EventEditing, LunarRepeatOnAGoogleCalendarBecomesSingleEvents) {
    const int64_t day = 1707782400;  // 2024-02-13, lunar 1/4
    // lunarYears sets how far the repeat is written out as single rows: 3 x 366 = 1098 days from
    // 2024-02-13, which reaches to 2027-02-15.
    const json saved = service.SaveEvent({{"event",
                                           {{"calendarId", kGoogle},
                                            {"title", "Birthday"},
                                            {"allDay", true},
                                            {"start", Date(day)},
                                            {"end", Date(day + kDay)},
                                            {"rrule", "RSCALE=DANGI;FREQ=YEARLY"}}},
                                          {"lunarYears", 3}});
    const std::vector<Event> rows = RowsOf(kGoogle);
    // 2024-02-13, 2025-02-01, 2026-02-20 and 2027-02-09 lie within 3 x 366 days.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(saved.at("lunarExpanded"), rows.size());
    EXPECT_EQ(saved.at("start"), "2024-02-13");
    // With no rule left to tie the rows together, a shared value in extra marks them as one
    // series.
    const json seriesId = rows[0].extra.at("lunarSeries");
    for (const Event& e : rows) {
        EXPECT_TRUE(e.rrule.empty());
        EXPECT_TRUE(e.dirty);
        EXPECT_EQ(e.extra.at("lunarSeries"), seriesId);
        EXPECT_LT(e.start, day + 3 * 366 * kDay);
        EXPECT_EQ(e.end - e.start, kDay);
    }
    // Four new rows still give one notice.
    EXPECT_EQ(notices, std::vector<std::string>{kGoogle});
}

TEST_F(EventEditing, LunarRepeatStaysARuleWhereTheCalendarKeepsRules) {
    const int64_t day = 1707782400;
    const json lunar = {{"title", "Birthday"},
                        {"allDay", true},
                        {"start", Date(day)},
                        {"rrule", "RSCALE=DANGI;FREQ=YEARLY"}};
    for (const char* calendar : {kLocal, kFeed}) {
        SCOPED_TRACE(calendar);
        json event = lunar;
        event["calendarId"] = calendar;
        const json saved = Save(event);
        EXPECT_FALSE(saved.contains("lunarExpanded"));
        EXPECT_EQ(RowsOf(calendar).size(), 1u);
    }
    // A CalDAV server keeps a rule that is already lunar...
    Event stored = Store(kCalDav, day, day + kDay, "RSCALE=DANGI;FREQ=YEARLY", "r1", true);
    // The request does not mention the rule, so a rename must not set off the expansion into
    // single events.
    Save({{"id", stored.id}, {"title", "Renamed"}});
    EXPECT_EQ(Row(stored.id).rrule, "RSCALE=DANGI;FREQ=YEARLY");
    EXPECT_EQ(RowsOf(kCalDav).size(), 1u);
    // ...but a rule newly made lunar becomes single events, the first of them
    // in the row's own place.
    Event plain = Store(kCalDav, day, day + kDay, "FREQ=YEARLY", "r2", true);
    const json saved = service.SaveEvent(
        {{"event", {{"id", plain.id}, {"rrule", "RSCALE=DANGI;FREQ=YEARLY"}}}, {"lunarYears", 2}});
    EXPECT_EQ(saved.at("id"), plain.id);
    EXPECT_GE(saved.at("lunarExpanded").get<int>(), 1);
    EXPECT_TRUE(Row(plain.id).rrule.empty());
    // The row keeps its link to the server's event, so the push updates that event instead of
    // creating a second one.
    EXPECT_EQ(Row(plain.id).remoteId, "r2");
}

TEST_F(EventEditing, LunarSeriesScopesOnACalDavCalendar) {
    const int64_t day = 1707782400;  // lunar 1/4 of 2024; next years 2025-02-01, 2026-02-20
    const int64_t second = 1738368000;  // 2025-02-01
    // "this" adds an override and leaves the rule alone. "following" ends the old rule on
    // 2025-01-31, the day before the cut on 2025-02-01, and adds one row for the tail. "all" adds
    // nothing.
    const struct {
        const char* scope;
        size_t rows;
        const char* masterRule;
    } kCases[] = {
        {"this", 2, "RSCALE=DANGI;FREQ=YEARLY"},
        {"following", 2, "RSCALE=DANGI;FREQ=YEARLY;UNTIL=20250131"},
        {"all", 1, "RSCALE=DANGI;FREQ=YEARLY"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.scope);
        const Event master = Store(kCalDav, day, day + kDay, "RSCALE=DANGI;FREQ=YEARLY", "r1", true);
        Save({{"id", master.id}, {"title", "Edited"}}, c.scope, second);
        const std::vector<Event> rows = RowsOf(kCalDav);
        EXPECT_EQ(rows.size(), c.rows);
        const Event row = Row(master.id);
        EXPECT_EQ(row.rrule, c.masterRule);
        EXPECT_TRUE(row.dirty);
        for (const Event& e : rows) EXPECT_TRUE(e.dirty);
        // The cases share one calendar and count its rows, so each has to leave it empty.
        for (const Event& e : rows) db.DeleteEvent(e.id);
    }
}

TEST_F(EventEditing, LunarRuleWithoutDatesFailsAndWritesNothing) {
    // Lunar dates end with the year 2200.
    const int64_t late = 7334236800;  // 2202-06-01
    EXPECT_THROW(Save({{"calendarId", kGoogle},
                       {"allDay", true},
                       {"start", Date(late)},
                       {"rrule", "RSCALE=DANGI;FREQ=YEARLY"}}),
                 RpcFailure);
    // With no date to expand to, the save has to fail as a whole; keeping the bare rule would
    // leave a row that this calendar does not take.
    EXPECT_TRUE(RowsOf(kGoogle).empty());
}

// ---------------------------------------------------------------------------
// The change notice and the transaction

TEST_F(EventEditing, NoticeIsRaisedBeforeCommitAndAFailingListenerRollsBack) {
    // A second connection to the same file sees committed data only, which makes it a probe for
    // the moment of the commit.
    Db other;
    other.Open(dir.File("quorvanta.db"));
    // 99 cannot come from the listing, so the 0 expected below also proves that the listener ran.
    size_t seenByOther = 99;
    service.onChanged = [&](const json&) { seenByOther = other.ListEventsOfCalendar(kLocal, true).size(); };
    Save({{"calendarId", kLocal}, {"title", "Lunch"}, {"start", Time(kMonday)}});
    EXPECT_EQ(seenByOther, 0u);  // not committed yet
    EXPECT_EQ(other.ListEventsOfCalendar(kLocal, true).size(), 1u);

    service.onChanged = [](const json&) { throw std::runtime_error("listener failed"); };
    // Store raises no notice, so the throwing listener is first called by the save below.
    const Event master = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY");
    // A split changes the master and adds a tail before the notice goes out, so there is something
    // to roll back. The listener's exception reaches the caller with its type unchanged.
    EXPECT_THROW(Save({{"id", master.id}, {"title", "x"}}, "following", kMonday + 2 * kDay), std::runtime_error);
    EXPECT_EQ(Row(master.id).rrule, "FREQ=DAILY");
    // The lunch event and the master: the tail was rolled back together with the UNTIL.
    EXPECT_EQ(RowsOf(kLocal).size(), 2u);
}

TEST_F(EventEditing, ABatchFoldsNoticesIntoOnePerCalendarInIdOrder) {
    // kLocal2 is edited first, so the order expected at the end can come from sorting by id but
    // not from the order of the saves.
    const Event a = Store(kLocal2, kMonday, kMonday + kHour);
    const Event b = Store(kLocal, kMonday, kMonday + kHour);
    {
        ChangeBatch outer(service);
        {
            // Closing the inner batch must not raise anything while the outer one is open; its ten
            // saves are carried over and end up as a single notice.
            ChangeBatch inner(service);
            for (int i = 0; i < 10; ++i) Save({{"id", a.id}, {"title", std::to_string(i)}});
        }
        Save({{"id", b.id}, {"title", "b"}});
        EXPECT_TRUE(notices.empty());
    }
    // The notices go out when the outer batch is destroyed at the end of its block, which is why
    // they are checked after it.
    EXPECT_EQ(notices, (std::vector<std::string>{kLocal, kLocal2}));
    notices.clear();
    // With no batch open, a save raises its notice right away again.
    Save({{"id", b.id}, {"title", "after"}});
    EXPECT_EQ(notices, std::vector<std::string>{kLocal});
}

TEST_F(EventEditing, WithoutAListenerNoticesAreDropped) {
    // A service without a listener has to skip the call, not fail in it, or the save would be
    // rolled back as in the listener test above.
    service.onChanged = nullptr;
    const json saved = Save({{"calendarId", kLocal}, {"start", Time(kMonday)}});
    EXPECT_TRUE(Exists(saved.at("id")));
}

// ---------------------------------------------------------------------------
// events.move and events.respond

TEST_F(EventEditing, MoveChangesTimesButNeverTheCalendar) {
    db.SetSetting("defaultCalendarId", kLocal2);
    const Event e = Store(kGoogle, kMonday, kMonday + kHour, "", "r1");
    // Turns the timed event into an all-day one. kMonday is 09:00Z, so taking off nine hours gives
    // midnight and the dates are 4 June to 5 June, with the end day not included.
    const json moved = service.MoveEvent(
        {{"id", e.id}, {"start", Date(kMonday - 9 * kHour + kDay)}, {"end", Date(kMonday - 9 * kHour + 2 * kDay)},
         {"allDay", true}});
    const Event row = Row(e.id);
    EXPECT_EQ(moved.at("id"), e.id);
    EXPECT_EQ(row.calendarId, kGoogle);
    EXPECT_TRUE(row.allDay);
    EXPECT_EQ(row.start, kMonday - 9 * kHour + kDay);
    EXPECT_TRUE(row.dirty);
    EXPECT_THROW(service.MoveEvent({{"id", "missing"}, {"start", 0}, {"end", 0}}), RpcFailure);
    Event tombstone = Store(kGoogle, kMonday, kMonday + kHour, "", "r2");
    tombstone.deleted = tombstone.dirty = true;
    db.SaveEvent(tombstone);
    EXPECT_THROW(service.MoveEvent(
                     {{"id", tombstone.id}, {"start", Time(kMonday + kDay)}, {"end", Time(kMonday + kDay + kHour)}}),
                 RpcFailure);
    EXPECT_EQ(Row(tombstone.id).start, kMonday);
    // A missing end surfaces as an exception of the JSON library, not as an RpcFailure.
    EXPECT_THROW(service.MoveEvent({{"id", e.id}, {"start", 0}}), json::exception);
}

TEST_F(EventEditing, RespondAnswersForTheUserAndMarksThePush) {
    const struct {
        const char* calendar;
        bool dirty;
    } kCases[] = {{kLocal, false}, {kGoogle, true}, {kFeed, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendar);
        Event e = Store(c.calendar, kMonday, kMonday + kHour);
        e.attendees = {{"me@example.org", "Me", "needsAction", true, true, false},
                       {"boss@example.org", "Boss", "accepted", true, false, true}};
        // Starts from the opposite of the expected mark, so the answer must set it for Google and
        // take it away for the local and feed calendars.
        e.dirty = !c.dirty;
        db.SaveEvent(e);
        notices.clear();
        const json answered = service.RespondToEvent({{"id", e.id}, {"response", "tentative"}});
        const Event row = Row(e.id);
        // The answer is written twice, to the event's rsvp and to the user's own attendee entry,
        // and these must agree. The other attendee's answer stays.
        EXPECT_EQ(row.rsvp, "tentative");
        EXPECT_EQ(row.attendees[0].response, "tentative");
        EXPECT_EQ(row.attendees[1].response, "accepted");
        // The pending mark is set on every calendar in the table, also where the row is not dirty.
        EXPECT_EQ(row.extra.at("rsvpPending"), true);
        EXPECT_EQ(row.dirty, c.dirty);
        EXPECT_EQ(answered.at("rsvp"), "tentative");
        EXPECT_EQ(notices, std::vector<std::string>{c.calendar});
    }
}

TEST_F(EventEditing, RespondRefusals) {
    const Event e = Store(kLocal, kMonday, kMonday + kHour);
    const Event ro = Store(kReadOnly, kMonday, kMonday + kHour);
    Event tombstone = Store(kGoogle, kMonday, kMonday + kHour, "", "r1");
    tombstone.deleted = tombstone.dirty = true;
    db.SaveEvent(tombstone);
    // A null error leaves the wording open, but the refusal must still be an RpcFailure: any other
    // exception type would escape the catch below and fail the test.
    const struct {
        const char* name;
        json params;
        const char* error;
    } kCases[] = {
        {"read-only calendar", {{"id", ro.id}, {"response", "accepted"}}, "This calendar is read-only"},
        {"tombstone", {{"id", tombstone.id}, {"response", "accepted"}}, "event not found"},
        {"instance id is not cut", {{"id", e.id + "@1"}, {"response", "accepted"}}, "event not found"},
        {"unknown answer", {{"id", e.id}, {"response", "maybe"}}, nullptr},
        {"empty answer", {{"id", e.id}, {"response", ""}}, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            service.RespondToEvent(c.params);
            ADD_FAILURE() << "accepted";
        } catch (const RpcFailure& failure) {
            if (c.error) {
                EXPECT_STREQ(failure.what(), c.error);
            }
        }
    }
    EXPECT_EQ(Row(e.id).rsvp, "");
    EXPECT_EQ(Row(ro.id).rsvp, "");
    EXPECT_FALSE(Row(e.id).extra.contains("rsvpPending"));
    // Checked before the loop below, because the valid answers there raise notices of their own.
    EXPECT_TRUE(notices.empty());
    // The four accepted words. needsAction is among them, so an answer can be taken back, whereas
    // an empty string is refused.
    for (const char* answer : {"accepted", "declined", "tentative", "needsAction"}) {
        EXPECT_EQ(service.RespondToEvent({{"id", e.id}, {"response", answer}}).at("rsvp"), answer);
    }
}

}  // namespace
}  // namespace qv
