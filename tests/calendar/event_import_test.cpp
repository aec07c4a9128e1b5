// iCalendar preview and import into a calendar: UID matching on a second
// import, overrides joined to their series, orphans and tasks, refusals,
// all-or-nothing on a store error, and export then import as a round trip.

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "calendar/ics_writer.h"
#include "event_service_fixture.h"
#include "foundation/db.h"
#include "foundation/db_error.h"
#include "foundation/rpc_failure.h"

namespace qv::test {
namespace {

// A weekly series with one exclusion and one moved instance, a single event,
// an override whose series is not in the file, and one to-do.
constexpr const char kDocument[] =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "X-WR-CALNAME:Team\r\n"
    "X-APPLE-CALENDAR-COLOR:#2DB37A\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:series-1@example.org\r\n"
    "DTSTART;TZID=Asia/Seoul:20240603T090000\r\n"
    "DTEND;TZID=Asia/Seoul:20240603T100000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=5\r\n"
    "EXDATE;TZID=Asia/Seoul:20240610T090000\r\n"
    "SUMMARY:Standup\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:series-1@example.org\r\n"
    "RECURRENCE-ID;TZID=Asia/Seoul:20240617T090000\r\n"
    "DTSTART;TZID=Asia/Seoul:20240617T110000\r\n"
    "DTEND;TZID=Asia/Seoul:20240617T120000\r\n"
    "SUMMARY:Standup moved\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:single-1@example.org\r\n"
    "DTSTART:20240605T120000Z\r\n"
    "DTEND:20240605T130000Z\r\n"
    "SUMMARY:Lunch\r\n"
    "LOCATION:Canteen\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:orphan@example.org\r\n"
    "RECURRENCE-ID:20240601T000000Z\r\n"
    "DTSTART:20240601T010000Z\r\n"
    "DTEND:20240601T020000Z\r\n"
    "SUMMARY:Orphan\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\n"
    "UID:todo-1\r\n"
    "SUMMARY:Buy milk\r\n"
    "END:VTODO\r\n"
    "END:VCALENDAR\r\n";

// 09:00 in Seoul is 00:00 UTC, so this value is also a UTC midnight: 19877 * 86400 = 1717372800.
// Expected times below are built from it by adding kDay and kHour.
constexpr int64_t kSeoulMonday9 = 1717372800;  // 2024-06-03T09:00+09:00

// Adds lookup helpers and a task list maker to the shared service fixture. The tests import text
// through the service and then read the stored rows back, finding them by title, because the row
// ids are not in the text and so cannot be written down beforehand.
class EventImportTest : public EventServiceTest {
protected:
    std::vector<Event> Live(const std::string& calendarId) { return db.ListEventsOfCalendar(calendarId, false); }
    // The result points into the given vector, which must outlive it. With equal titles the first
    // row wins, and no match gives null. Called on a temporary vector, the pointer holds only
    // until the end of that statement, so such callers copy the row or compare at once.
    static const Event* ByTitle(const std::vector<Event>& rows, const std::string& title) {
        for (const Event& e : rows)
            if (e.title == title) return &e;
        return nullptr;
    }
    // The id doubles as the name. The order value matters: among the lists of local accounts it
    // decides which one receives imported to-dos.
    std::string AddTaskList(const std::string& accountId, const std::string& id, int32_t order) {
        TaskList list;
        list.id = id;
        list.accountId = accountId;
        list.name = id;
        list.order = order;
        db.SaveTaskList(list);
        return id;
    }
};

TEST_F(EventImportTest, PreviewShowsSeriesAndSinglesAndStoresNothing) {
    const json preview = service.PreviewIcs(kDocument);
    EXPECT_EQ(preview["name"], "Team");
    EXPECT_EQ(preview["color"], "#2DB37A");
    EXPECT_EQ(preview["todoCount"], 1);
    // The document has four VEVENT blocks. Two carry a RECURRENCE-ID, the moved instance and the
    // orphan, which leaves the series and the lunch. Stopping here on a wrong size keeps the index
    // reads below in range.
    ASSERT_EQ(preview["events"].size(), 2u);  // the overrides are not listed
    EXPECT_EQ(preview["events"][0]["title"], "Standup");
    EXPECT_EQ(preview["events"][0]["rrule"], "FREQ=WEEKLY;COUNT=5");
    EXPECT_EQ(preview["events"][1]["title"], "Lunch");
    EXPECT_TRUE(RowsOf(kLocal).empty());
    EXPECT_TRUE(notices.empty());

    // Unreadable text is not an error for the preview: the caller gets the same members, only
    // empty.
    const json empty = service.PreviewIcs("not a calendar");
    EXPECT_EQ(empty, json({{"name", ""}, {"color", ""}, {"events", json::array()}, {"todoCount", 0}}));
}

TEST_F(EventImportTest, ImportJoinsOverridesToTheirSeriesAndDropsOrphans) {
    // Without a list on a local account the to-do would be dropped and the count below would be 0.
    AddTaskList("acc-local", "list-1", 0);
    const json result = service.ImportIcsIntoCalendar(kDocument, kLocal);
    // The count covers the series and the single event. The joined override is stored as a third
    // row but not counted, and the orphan is neither stored nor counted.
    EXPECT_EQ(result, json({{"imported", 2}, {"tasks", 1}}));
    // One notice stands for the whole import, not one for each row.
    EXPECT_EQ(notices, std::vector<std::string>{kLocal});

    const std::vector<Event> rows = RowsOf(kLocal);
    ASSERT_EQ(rows.size(), 3u);
    const Event* series = ByTitle(rows, "Standup");
    const Event* moved = ByTitle(rows, "Standup moved");
    ASSERT_TRUE(series && moved && ByTitle(rows, "Lunch"));
    EXPECT_EQ(series->uid, "series-1@example.org");
    EXPECT_EQ(series->tz, "Asia/Seoul");
    EXPECT_EQ(series->start, kSeoulMonday9);
    // The EXDATE of 10 June 09:00 Seoul time is exactly one week after the first start.
    EXPECT_EQ(series->exdates, std::vector<int64_t>{kSeoulMonday9 + 7 * kDay});
    // An override refers to its series by the id of the stored row, not by the UID the two share
    // in the file.
    EXPECT_EQ(moved->masterId, series->id);
    // The original start comes from RECURRENCE-ID, 17 June 09:00, and names the slot being
    // replaced. The start comes from DTSTART, 11:00 on that day, hence the two extra hours on the
    // next line.
    EXPECT_EQ(moved->originalStart, kSeoulMonday9 + 14 * kDay);
    EXPECT_EQ(moved->start, kSeoulMonday9 + 14 * kDay + 2 * kHour);
    EXPECT_EQ(moved->calendarId, kLocal);
    EXPECT_EQ(ByTitle(rows, "Orphan"), nullptr);
    // Rows imported into this local calendar are not marked dirty. The same document imported into
    // kGoogle marks every row, as the re-import test below checks.
    for (const Event& e : rows) EXPECT_FALSE(e.dirty) << e.title;

    const std::vector<Task> tasks = db.ListTasks("list-1", true);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].title, "Buy milk");
}

TEST_F(EventImportTest, ImportingTwiceReplacesByUidInsteadOfDuplicating) {
    service.ImportIcsIntoCalendar(kDocument, kLocal);
    const std::vector<Event> first = Live(kLocal);
    const Event* series = ByTitle(first, "Standup");
    const Event* moved = ByTitle(first, "Standup moved");
    ASSERT_TRUE(series && moved);
    // These ids are the yardstick for the second import: the first two must be found again, the
    // third must be gone.
    const std::string seriesId = series->id, singleId = ByTitle(first, "Lunch")->id, movedId = moved->id;

    // The second file moves the instance elsewhere; the first override must
    // not survive next to the new one.
    std::string second = kDocument;
    const std::string from = "DTSTART;TZID=Asia/Seoul:20240617T110000";
    // Only the DTSTART changes. The RECURRENCE-ID stays at 17 June 09:00, so the new block still
    // replaces the same slot. If the text were not found, replace would throw instead of importing
    // an unchanged document.
    second.replace(second.find(from), from.size(), "DTSTART;TZID=Asia/Seoul:20240617T150000");
    const json result = service.ImportIcsIntoCalendar(second, kLocal);
    // Replaced events count like new ones, so the second run reports the same number as the first.
    EXPECT_EQ(result["imported"], 2);

    const std::vector<Event> rows = RowsOf(kLocal);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(ByTitle(rows, "Standup")->id, seriesId);
    EXPECT_EQ(ByTitle(rows, "Lunch")->id, singleId);
    const Event* again = ByTitle(rows, "Standup moved");
    ASSERT_TRUE(again);
    // Series and single events keep their row ids, but an override is written as a new row
    // attached to the kept series.
    EXPECT_NE(again->id, movedId);
    EXPECT_EQ(again->masterId, seriesId);
    // 15:00 is six hours after the slot's own 09:00.
    EXPECT_EQ(again->start, kSeoulMonday9 + 14 * kDay + 6 * kHour);
    EXPECT_FALSE(Exists(movedId));  // removed, no tombstone

    // The same UIDs in another calendar are other events.
    service.ImportIcsIntoCalendar(kDocument, kLocal2);
    // UIDs are matched within one calendar, so three new rows appear here and the three in the
    // first calendar stay.
    EXPECT_EQ(RowsOf(kLocal2).size(), 3u);
    EXPECT_EQ(RowsOf(kLocal).size(), 3u);
}

// Rows are written in order of start, but a UID given twice still ends as
// the file's last copy, whatever the starts of the copies.
TEST_F(EventImportTest, RowsGoInOrderOfStartAndTheLastCopyOfAUidStands) {
    // The day must have two digits, since it is pasted into a date of June 2024. Each event runs
    // from 09:00 to 10:00 UTC.
    const auto block = [](const std::string& uid, const std::string& day, const std::string& title) {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:202406" + day + "T090000Z\r\nDTEND:202406" + day +
               "T100000Z\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
    };
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + block("late@x", "20", "Late") +
                             block("twice@x", "15", "First copy") + block("early@x", "02", "Early") +
                             block("twice@x", "01", "Last copy") + "END:VCALENDAR\r\n";
    service.ImportIcsIntoCalendar(text, kLocal);

    std::vector<std::string> byRowid;
    // For fresh inserts SQLite hands out growing rowids, so sorting by rowid shows the order in
    // which the rows were written.
    Statement st(db, "SELECT title FROM events WHERE calendar_id=? ORDER BY rowid");
    st.BindText(1, kLocal);
    while (st.Step()) byRowid.push_back(st.ColumnText(0));
    // The surviving copy starts on 1 June, before Early on 2 June, yet it comes second. It holds
    // the place of the copy of 15 June, which sorts between Early and Late, while its content is
    // that of the later block.
    EXPECT_EQ(byRowid, (std::vector<std::string>{"Early", "Last copy", "Late"}));
    const std::vector<Event> rows = Live(kLocal);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(ByTitle(rows, "Last copy")->start, ByTitle(rows, "Early")->start - kDay);
}

TEST_F(EventImportTest, ReimportIntoASyncedCalendarKeepsTheServerIdentity) {
    service.ImportIcsIntoCalendar(kDocument, kGoogle);
    for (const Event& e : RowsOf(kGoogle)) EXPECT_TRUE(e.dirty) << e.title;

    // The row is copied out of a temporary vector within this statement, so nothing refers to that
    // vector afterwards.
    Event lunch = *ByTitle(Live(kGoogle), "Lunch");
    // Puts the row into the state of one already known to the server: remote id, etag, extra data
    // and no pending change. None of this is in the document, so the next import can only keep it,
    // not restore it.
    lunch.remoteId = "remote-lunch";
    lunch.etag = "\"etag-7\"";
    lunch.extra = json{{"htmlLink", "x"}};
    lunch.dirty = false;
    db.SaveEvent(lunch);

    service.ImportIcsIntoCalendar(kDocument, kGoogle);
    const std::vector<Event> rows = Live(kGoogle);
    const Event* again = ByTitle(rows, "Lunch");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, lunch.id);
    EXPECT_EQ(again->remoteId, "remote-lunch");
    EXPECT_EQ(again->etag, "\"etag-7\"");
    EXPECT_EQ(again->extra, json({{"htmlLink", "x"}}));
    // The flag was cleared before the second import, so it is that import which set it again.
    EXPECT_TRUE(again->dirty);
}

TEST_F(EventImportTest, TasksGoToTheFirstLocalListOrAreDropped) {
    // No task list anywhere: events still come in.
    EXPECT_EQ(service.ImportIcsIntoCalendar(kDocument, kLocal), json({{"imported", 2}, {"tasks", 0}}));

    // A list of a synchronised account does not count; of the local lists the
    // first in the stores' order takes them.
    AddTaskList("acc-google", "list-google", 0);
    // Saved before list-a but with the higher order value, so the order of saving cannot be what
    // picks the list. The synchronised account's list has the lowest value of the three and is
    // still passed over.
    AddTaskList("acc-local", "list-b", 2);
    AddTaskList("acc-local", "list-a", 1);
    EXPECT_EQ(service.ImportIcsIntoCalendar(kDocument, kLocal)["tasks"], 1);
    EXPECT_EQ(db.ListTasks("list-a", true).size(), 1u);
    EXPECT_TRUE(db.ListTasks("list-b", true).empty());
    EXPECT_TRUE(db.ListTasks("list-google", true).empty());
}

TEST_F(EventImportTest, RefusesMissingAndReadOnlyCalendarsWithoutWriting) {
    Calendar holidays;
    holidays.id = "cal-kr";
    holidays.accountId = "acc-local";
    holidays.type = "holiday";
    holidays.readOnly = true;
    holidays.extra = json{{"builtin", "kr"}};
    db.SaveCalendar(holidays);
    // The stored calendar is loaded and saved again with one flag changed, which keeps its other
    // members.
    Calendar feed = *db.GetCalendar(kFeed);
    feed.readOnly = true;  // as a subscription stores it
    db.SaveCalendar(feed);
    AddTaskList("acc-local", "list-1", 0);

    const struct {
        const char* calendarId;
        const char* message;
    } kCases[] = {
        {"nope", "calendar not found"},
        {kReadOnly, "This calendar is read-only"},
        {kFeed, "This calendar is read-only"},
        {"cal-kr", "This calendar is read-only"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendarId);
        try {
            service.ImportIcsIntoCalendar(kDocument, c.calendarId);
            // A non-fatal failure lets the remaining calendars still be tried. FAIL would leave
            // the whole test here.
            ADD_FAILURE() << "no failure";
        } catch (const RpcFailure& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(RowsOf(c.calendarId).empty());
    }
    // The list could have taken the to-do, so its being empty shows that the refusal comes before
    // tasks are stored too.
    EXPECT_TRUE(db.ListTasks("list-1", true).empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(EventImportTest, AStoreErrorRollsBackTheWholeImport) {
    AddTaskList("acc-local", "list-1", 0);
    // A row from before the import. It must remain, so the rollback is seen to return to the
    // earlier state and not merely to empty the calendar.
    const Event kept = Store(kLocal, kMonday, kMonday + kHour);
    // The override is the last row written; it fails after every other row.
    db.Exec("CREATE TRIGGER boom BEFORE INSERT ON events WHEN NEW.title='Standup moved' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. The rows
    // written earlier vanish only because the import rolls back as a whole, and the error still
    // reaches the caller.
    EXPECT_THROW(service.ImportIcsIntoCalendar(kDocument, kLocal), DbError);
    const std::vector<Event> rows = RowsOf(kLocal);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, kept.id);
    EXPECT_TRUE(db.ListTasks("list-1", true).empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(EventImportTest, TheNoticeComesInsideTheWriteTransaction) {
    bool lockedElsewhere = false;
    size_t rowsSeen = 0;
    service.onChanged = [&](const json&) {
        // Another thread cannot take the database: the import still holds it.
        std::thread([&] {
            // The attempt needs a second thread: for the owning thread, try_lock is either
            // undefined or succeeds on a recursive mutex, and neither would tell anything.
            const bool got = db.mutex.try_lock();
            // If the lock was obtained it must be given back, or this thread would end while
            // holding it.
            if (got) db.mutex.unlock();
            // Writing to the outer variable without a lock is sound because join comes before the
            // value is read.
            lockedElsewhere = !got;
        }).join();
        // Read from inside the callback: the series, its override and the lunch must all be
        // visible when the notice arrives.
        rowsSeen = RowsOf(kLocal).size();
    };
    service.ImportIcsIntoCalendar(kDocument, kLocal);
    EXPECT_TRUE(lockedElsewhere);
    EXPECT_EQ(rowsSeen, 3u);
}

TEST_F(EventImportTest, TextWithoutCalendarImportsNothing) {
    // No text, text that is no calendar and a calendar without entries all give zero counts
    // instead of an error.
    for (const char* text : {"", "hello", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(service.ImportIcsIntoCalendar(text, kLocal), json({{"imported", 0}, {"tasks", 0}}));
    }
    EXPECT_TRUE(RowsOf(kLocal).empty());
}

TEST_F(EventImportTest, ExportThenImportRoundTripsSeriesOverridesAndExclusions) {
    // Six Mondays from 3 June to 8 July. Below, 10 and 24 June are excluded, 17 June is moved and
    // 1 July is a deleted override, so each way of altering an instance occurs once.
    Event series = Store(kLocal, kSeoulMonday9, kSeoulMonday9 + kHour, "FREQ=WEEKLY;BYDAY=MO;COUNT=6");
    series.tz = "Asia/Seoul";
    series.exdates = {kSeoulMonday9 + 7 * kDay, kSeoulMonday9 + 21 * kDay};
    // Semicolon, comma and line break are escaped in iCalendar text, so these two fields come back
    // equal only if writer and reader agree on the escaping.
    series.location = "Room 1; east";
    series.description = "Line one\nLine two, with comma";
    series.reminders = {10, 60};
    series.categories = {"Work", "Team"};
    // Store has already written the row; the fields set since then reach the database only through
    // this save.
    db.SaveEvent(series);
    const Event moved = StoreOverride(series, kSeoulMonday9 + 14 * kDay, kSeoulMonday9 + 14 * kDay + 3 * kHour);
    Event dropped = StoreOverride(series, kSeoulMonday9 + 28 * kDay, kSeoulMonday9 + 28 * kDay);
    dropped.deleted = true;  // a tombstone is not exported
    db.SaveEvent(dropped);
    // Dividing and multiplying by kDay cuts the time down to a UTC midnight, where all-day events
    // start. The event covers 3 and 4 June, with the end on 5 June.
    Event day = Store(kLocal, 1717372800 / kDay * kDay, 1717372800 / kDay * kDay + 2 * kDay, "", "", true);
    day.title = "Trip";
    db.SaveEvent(day);

    const std::string text = service.PublishCalendarIcs(kLocal, kExportAsStored);
    // Counts the series and the trip; the moved instance comes along without being counted.
    EXPECT_EQ(service.ImportIcsIntoCalendar(text, kLocal2)["imported"], 2);

    const std::vector<Event> rows = RowsOf(kLocal2);
    ASSERT_EQ(rows.size(), 3u);
    const Event* s = ByTitle(rows, "Standup");
    const Event* o = ByTitle(rows, "Moved");
    const Event* d = ByTitle(rows, "Trip");
    ASSERT_TRUE(s && o && d);
    EXPECT_EQ(s->uid, series.uid);
    EXPECT_EQ(s->start, series.start);
    EXPECT_EQ(s->end, series.end);
    EXPECT_EQ(s->tz, "Asia/Seoul");
    EXPECT_EQ(s->rrule, series.rrule);
    EXPECT_EQ(s->exdates, series.exdates);
    EXPECT_EQ(s->location, series.location);
    EXPECT_EQ(s->description, series.description);
    EXPECT_EQ(s->reminders, series.reminders);
    EXPECT_EQ(s->categories, series.categories);
    // The override must hang on the new series row in the second calendar, not on the row it was
    // exported from.
    EXPECT_EQ(o->masterId, s->id);
    EXPECT_EQ(o->originalStart, moved.originalStart);
    EXPECT_EQ(o->start, moved.start);
    EXPECT_EQ(o->end, moved.end);
    EXPECT_TRUE(d->allDay);
    EXPECT_EQ(d->start, day.start);
    EXPECT_EQ(d->end, day.end);

    // Importing the export back into its own calendar changes no identity.
    service.ImportIcsIntoCalendar(text, kLocal);
    EXPECT_EQ(ByTitle(Live(kLocal), "Standup")->id, series.id);
    EXPECT_EQ(ByTitle(Live(kLocal), "Trip")->id, day.id);
    // Series, override and trip. The tombstone is not among the rows listed here.
    EXPECT_EQ(Live(kLocal).size(), 3u);
}

}  // namespace
}  // namespace qv::test
