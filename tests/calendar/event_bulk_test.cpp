// Bulk event actions on a real database: item filtering and counting, the
// first error, the day shift in the event's own zone, moving whole series
// once, and one change notice per calendar after the last item.
#include "calendar/event_editing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/event_service.h"
#include "event_service_fixture.h"
#include "foundation/rpc_failure.h"

namespace qv {
namespace {

using test::kDay;
using test::kGoogle;
using test::kHour;
using test::kLocal;
using test::kLocal2;
using test::kMonday;
using test::kReadOnly;
using json = nlohmann::json;

// The tests pass items to BulkAction the way the interface does and check three things: the
// counted result, the rows in the database, and the calendar ids that arrive in notices.
class EventBulk : public test::EventServiceTest {
protected:
    // The item the interface holds for one occurrence.
    static json Item(const Event& e, int64_t instanceStart = 0) {
        json item = {{"id", e.id}, {"masterId", e.masterId}, {"instanceStart", nullptr}};
        // Zero stands for "no occurrence", so the item then names the row itself and its
        // instanceStart stays null.
        if (instanceStart != 0) {
            // An occurrence id is the row id, an "@" and the start in Unix seconds.
            item["id"] = e.id + "@" + std::to_string(instanceStart);
            // An override already knows its master. For a series row the row is its own master, so
            // its id is used.
            item["masterId"] = e.masterId.empty() ? e.id : e.masterId;
            item["instanceStart"] = Time(instanceStart);
        }
        return item;
    }
    // Builds the complete reply, so comparing with it also proves that no error was reported when
    // the last argument is left out.
    static json Result(int done, int skipped, const std::string& error = "") {
        return {{"done", done}, {"skipped", skipped}, {"error", error}};
    }
};

TEST_F(EventBulk, UnknownActionTouchesNothing) {
    const Event e = Store(kLocal, kMonday, kMonday + kHour);
    try {
        service.BulkAction({{"action", "archive"}, {"items", {Item(e)}}});
        // Without this line the test would pass silently if the action were accepted, because the
        // catch block would just not run.
        ADD_FAILURE() << "accepted";
    } catch (const RpcFailure& failure) {
        EXPECT_STREQ(failure.what(), "unknown action: archive");
    }
    // A missing action is refused just like an unknown one, before any item is handled.
    EXPECT_THROW(service.BulkAction({{"items", {Item(e)}}}), RpcFailure);
    EXPECT_TRUE(Exists(e.id));
    EXPECT_TRUE(notices.empty());
}

TEST_F(EventBulk, HolidaysReadOnlyAndMissingItemsAreSkipped) {
    const Event mine = Store(kLocal, kMonday, kMonday + kHour);
    const Event ro = Store(kReadOnly, kMonday, kMonday + kHour);
    Event tombstone = Store(kGoogle, kMonday, kMonday + kHour, "", "r1");
    // This is how a deleted row looks while the deletion still has to be sent: present in the
    // table, but no longer an event that can be acted on.
    tombstone.deleted = tombstone.dirty = true;
    db.SaveEvent(tombstone);
    const json items = {{{"id", "kr-holiday-2024-06-06"}}, Item(ro), Item(mine), {{"id", "gone"}},
                        {{"title", "no id"}}, Item(tombstone)};
    // One of the six items is deleted. The holiday, the read-only event, the unknown id, the item
    // without an id and the tombstone are skipped, and skipping them sets no error.
    EXPECT_EQ(service.BulkAction({{"action", "delete"}, {"items", items}}), Result(1, 5));
    EXPECT_FALSE(Exists(mine.id));
    EXPECT_TRUE(Exists(ro.id));
    // The read-only and synchronised calendars had items in the request too, but nothing changed
    // there, so they get no notice.
    EXPECT_EQ(notices, std::vector<std::string>{kLocal});
}

TEST_F(EventBulk, DeleteTakesOneOccurrenceOrTheWholeEvent) {
    const Event series = Store(kGoogle, kMonday, kMonday + kHour, "FREQ=DAILY", "r1");
    const Event single = Store(kGoogle, kMonday, kMonday + kHour, "", "r2");
    const json items = {Item(series, kMonday + kDay), Item(series, kMonday + 2 * kDay), Item(single)};
    EXPECT_EQ(service.BulkAction({{"action", "delete"}, {"items", items}}), Result(3, 0));
    // Both items belong to one row, so the second deletion must build on the row as the first one
    // left it. Working from a copy read at the beginning would lose the first EXDATE.
    EXPECT_EQ(Row(series.id).exdates, (std::vector<int64_t>{kMonday + kDay, kMonday + 2 * kDay}));
    EXPECT_FALSE(Row(series.id).deleted);
    // The event carries a remote id, so it stays as a tombstone instead of vanishing.
    EXPECT_TRUE(Row(single.id).deleted);
    EXPECT_EQ(notices, std::vector<std::string>{kGoogle});
}

TEST_F(EventBulk, RecolourRaisesOneNoticePerCalendarAfterTheLastItem) {
    json items = json::array();
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        // Alternates between two calendars, five events in each, so that notices sent per item or
        // per run of equal calendars would show up as more than two.
        const Event e = Store(i % 2 ? kLocal2 : kLocal, kMonday + i * kDay, kMonday + i * kDay + kHour);
        ids.push_back(e.id);
        items.push_back(Item(e));
    }
    size_t recolouredAtFirstNotice = 0;
    // Replaces the listener of the fixture, so it has to fill notices itself for the check further
    // down.
    service.onChanged = [&](const json& notice) {
        // Counts at the first notice only. Ten recoloured rows at that moment prove that no notice
        // went out while items were still being processed.
        if (notices.empty()) {
            for (const std::string& id : ids) recolouredAtFirstNotice += db.GetEvent(id)->color == "#2DB37A";
        }
        notices.push_back(notice.at("calendarId"));
    };
    EXPECT_EQ(service.BulkAction({{"action", "color"}, {"color", "#2DB37A"}, {"items", items}}), Result(10, 0));
    EXPECT_EQ(notices, (std::vector<std::string>{kLocal, kLocal2}));
    EXPECT_EQ(recolouredAtFirstNotice, 10u);
}

TEST_F(EventBulk, RecolouringAnOccurrenceMakesAnOverrideInItsOwnPlace) {
    const Event series = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY");
    const int64_t fourth = kMonday + 3 * kDay;
    EXPECT_EQ(service.BulkAction({{"action", "color"}, {"color", "#E85D75"}, {"items", {Item(series, fourth)}}}),
              Result(1, 0));
    const std::vector<Event> overrides = db.ListExceptions(series.id);
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_EQ(overrides[0].color, "#E85D75");
    // The override is tied to its occurrence by originalStart. start equals it here because a new
    // colour does not move the event.
    EXPECT_EQ(overrides[0].originalStart, fourth);
    EXPECT_EQ(overrides[0].start, fourth);
    // The colour must not spread to the other days of the series.
    EXPECT_EQ(Row(series.id).color, "");
}

TEST_F(EventBulk, ShiftByDays) {
    // 2024-03-30 09:00 in Berlin is 08:00 UTC; a day later, after the change
    // to summer time, 09:00 is 07:00 UTC.
    Event berlin = Store(kLocal, 1711785600, 1711785600 + kHour);
    berlin.tz = "Europe/Berlin";
    db.SaveEvent(berlin);
    const int64_t date = 1717372800;  // 2024-06-03
    // Two whole days. Shifting must move both ends and keep that length.
    const Event allDay = Store(kLocal, date, date + 2 * kDay, "", "", true);
    const Event series = Store(kLocal2, kMonday, kMonday + kHour, "FREQ=DAILY");

    // A shift by zero days changes nothing, so the items count as skipped, without an error and
    // without a notice.
    EXPECT_EQ(service.BulkAction({{"action", "shift"}, {"days", 0}, {"items", {Item(berlin), Item(allDay)}}}),
              Result(0, 2));
    EXPECT_TRUE(notices.empty());

    json items = {Item(berlin), Item(allDay), Item(series, kMonday + kDay)};
    // The occurrence brings its own times. Without them the shift would start from the row, which
    // holds the first day: kMonday + 1 day instead of the expected kMonday + 2 days.
    items[2]["start"] = Time(kMonday + kDay);
    items[2]["end"] = Time(kMonday + kDay + kHour);
    EXPECT_EQ(service.BulkAction({{"action", "shift"}, {"days", 1}, {"items", items}}), Result(3, 0));
    // 08:00 UTC plus 24 hours would be 10:00 in Berlin on the new day. One hour less keeps it at
    // 09:00.
    EXPECT_EQ(Row(berlin.id).start, 1711785600 + kDay - kHour);
    EXPECT_EQ(Row(berlin.id).end, 1711785600 + kDay);
    EXPECT_EQ(Row(allDay.id).start, date + kDay);
    EXPECT_EQ(Row(allDay.id).end, date + 3 * kDay);
    EXPECT_TRUE(Row(allDay.id).allDay);
    const std::vector<Event> overrides = db.ListExceptions(series.id);
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_EQ(overrides[0].originalStart, kMonday + kDay);
    // originalStart still names the day that was replaced, while start is the new day: one day
    // into the series, shifted by one.
    EXPECT_EQ(overrides[0].start, kMonday + 2 * kDay);
    EXPECT_EQ(Row(series.id).start, kMonday);
    EXPECT_EQ(notices, (std::vector<std::string>{kLocal, kLocal2}));
}

// A null time in an item used to shift the event from 1970.
TEST_F(EventBulk, ShiftTakesTheRowsTimesForMissingOrNullItemTimes) {
    const Event e = Store(kLocal, kMonday, kMonday + kHour);
    json item = Item(e);
    item["start"] = nullptr;
    item["end"] = nullptr;
    EXPECT_EQ(service.BulkAction({{"action", "shift"}, {"days", -1}, {"items", {item}}}), Result(1, 0));
    EXPECT_EQ(Row(e.id).start, kMonday - kDay);
    EXPECT_EQ(Row(e.id).end, kMonday - kDay + kHour);
}

TEST_F(EventBulk, ShiftByDaysKeepsTheWallClock) {
    const Event utc = Store(kLocal, kMonday, kMonday + kHour);
    // In a zone without a clock change a day is exactly kDay seconds, backwards as well as
    // forwards and with either value of the first argument.
    EXPECT_EQ(ShiftByDays(false, -2, utc, kMonday), kMonday - 2 * kDay);
    EXPECT_EQ(ShiftByDays(true, 3, utc, kMonday), kMonday + 3 * kDay);
    Event ny = utc;
    // Only the zone differs from the event above. The day in question has 25 hours, so the
    // expected time is 1730552400 + 90000 = 1730642400.
    ny.tz = "America/New_York";
    // 2024-11-02 09:00 EDT (13:00 UTC) + 1 day = 2024-11-03 09:00 EST (14:00 UTC).
    EXPECT_EQ(ShiftByDays(false, 1, ny, 1730552400), 1730552400 + kDay + kHour);
}

TEST_F(EventBulk, MoveCalendarMovesEachSeriesOnce) {
    const Event series = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY");
    const Event moved = StoreOverride(series, kMonday + 2 * kDay, kMonday + 2 * kDay + kHour);
    const Event there = Store(kGoogle, kMonday, kMonday + kHour);
    // The first three items are different occurrences, one of them an override, but share a
    // masterId. That is what lets the move treat them as one series.
    const json items = {Item(series, kMonday), Item(series, kMonday + kDay),
                        json{{"id", moved.id + "@" + std::to_string(moved.originalStart)},
                             {"masterId", series.id},
                             {"instanceStart", Time(moved.originalStart)}},
                        Item(there)};
    // Three occurrences of one series count once; the event already in the
    // target calendar is skipped.
    EXPECT_EQ(service.BulkAction({{"action", "moveCalendar"}, {"calendarId", kGoogle}, {"items", items}}),
              Result(1, 1));
    // The override has to leave together with its master. If it stayed behind, it would be in a
    // different calendar from the series it belongs to.
    EXPECT_TRUE(RowsOf(kLocal).empty());
    const std::vector<Event> rows = RowsOf(kGoogle);
    // The series, its override and the event that was there from the start.
    ASSERT_EQ(rows.size(), 3u);
    for (const Event& e : rows) {
        // The event already in the target was not moved, so nothing is claimed about its dirty
        // flag.
        if (e.id != there.id) {
            EXPECT_TRUE(e.dirty);
        }
    }
    // A move changes two calendars, so both the source and the target are announced, once each.
    EXPECT_EQ(notices, (std::vector<std::string>{kGoogle, kLocal}));
}

TEST_F(EventBulk, MoveCalendarFailuresKeepTheFirstError) {
    const Event a = Store(kLocal, kMonday, kMonday + kHour);
    const Event b = Store(kLocal, kMonday + kDay, kMonday + kDay + kHour);
    const Event c = Store(kLocal2, kMonday, kMonday + kHour);
    // Failures inside the loop are reported in the reply and not thrown. Both items count as
    // skipped, while error holds a single message.
    EXPECT_EQ(service.BulkAction({{"action", "moveCalendar"}, {"calendarId", kReadOnly},
                                  {"items", {Item(a), Item(b)}}}),
              Result(0, 2, "This calendar is read-only"));
    EXPECT_EQ(service.BulkAction({{"action", "moveCalendar"}, {"calendarId", "nope"},
                                  {"items", {Item(c), Item(a)}}}),
              Result(0, 2, "calendar not found"));
    EXPECT_EQ(RowsOf(kLocal).size(), 2u);
    EXPECT_TRUE(notices.empty());
}

// Without a target the moves used to go to the default calendar.
TEST_F(EventBulk, MoveCalendarWithoutATargetFails) {
    // Points the default at a calendar other than the one holding the event, so a fallback to the
    // default would show up as a moved row.
    db.SetSetting("defaultCalendarId", kLocal2);
    const Event a = Store(kLocal, kMonday, kMonday + kHour);
    EXPECT_THROW(service.BulkAction({{"action", "moveCalendar"}, {"items", {Item(a)}}}), RpcFailure);
    // An empty target is refused like a missing one.
    EXPECT_THROW(service.BulkAction({{"action", "moveCalendar"}, {"calendarId", ""}, {"items", {Item(a)}}}),
                 RpcFailure);
    EXPECT_EQ(Row(a.id).calendarId, kLocal);
    EXPECT_TRUE(RowsOf(kLocal2).empty());
}

TEST_F(EventBulk, AFailingItemUndoesOnlyItself) {
    const Event a = Store(kLocal, kMonday, kMonday + kHour);
    const Event b = Store(kLocal, kMonday, kMonday + kHour);
    // A numeric id is an error of that item, unlike an item without an id, which is skipped with
    // no message.
    const json items = {Item(a), json{{"id", 42}}, Item(b)};
    const json result = service.BulkAction({{"action", "color"}, {"color", "#16A9C9"}, {"items", items}});
    EXPECT_EQ(result.at("done"), 2);
    EXPECT_EQ(result.at("skipped"), 1);
    // Only the presence of a message is checked, not its wording.
    EXPECT_NE(result.at("error"), "");
    EXPECT_EQ(Row(a.id).color, "#16A9C9");
    // The item after the failing one is still carried out, and the one before it keeps its change.
    EXPECT_EQ(Row(b.id).color, "#16A9C9");
    EXPECT_EQ(notices, std::vector<std::string>{kLocal});
}

}  // namespace
}  // namespace qv
