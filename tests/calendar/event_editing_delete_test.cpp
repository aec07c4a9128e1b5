// Deleting events on a real database: every scope on single events, series,
// overrides and lunar series, in local and synchronised calendars, with the
// EXDATEs, cut rules and tombstones left in the rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/event_service.h"
#include "event_service_fixture.h"
#include "foundation/rpc_failure.h"

namespace qv {
namespace {

using test::kCalDav;
using test::kDay;
using test::kGoogle;
using test::kHour;
using test::kLocal;
using test::kMonday;
using test::kReadOnly;
using json = nlohmann::json;

// Helper for deletes that are expected to be accepted. The tests then read the rows directly,
// because a delete may remove a row, turn it into a tombstone or merely edit its rule.
class EventDeleting : public test::EventServiceTest {
protected:
    // Expects the reply true, which is also what an unknown id gives. Exceptions pass through, so
    // the helper can be used inside EXPECT_THROW.
    void Delete(const std::string& id, const std::string& scope, int64_t instanceStart = 0) {
        json params = {{"id", id}, {"scope", scope}};
        // Zero leaves the member out altogether, which is how the table expresses a request
        // without an occurrence.
        if (instanceStart != 0) params["instanceStart"] = Time(instanceStart);
        EXPECT_EQ(service.DeleteEvent(params), true);
    }
};

// What a delete leaves: the master (or single) row, whether it is a
// tombstone, its rule and EXDATEs, and how many overrides remain.
struct Outcome {
    bool rowLeft;
    // Compared only when the row is left.
    bool tombstone;
    const char* rrule;  // nullptr: not checked
    // When this is 1, the date itself is checked too: it must be the occurrence that was named.
    size_t exdates;
    size_t overrides;
};

TEST_F(EventDeleting, EveryScopeOnEveryKindOfRow) {
    enum Kind { kSingle, kSeries, kOverride, kLunar };
    // 2024-06-05 09:00:00 UTC. The cut rule ends one second earlier, hence UNTIL=20240605T085959Z
    // in the expectations, and COUNT is gone because UNTIL takes its place.
    const int64_t third = kMonday + 2 * kDay;
    const struct {
        const char* name;
        Kind kind;
        const char* calendar;
        const char* scope;
        int64_t instance;  // 0: none
        Outcome expect;
    } kCases[] = {
        {"local single all", kSingle, kLocal, "all", 0, {false, false, nullptr, 0, 0}},
        {"local single this", kSingle, kLocal, "this", 0, {false, false, nullptr, 0, 0}},
        {"google single all", kSingle, kGoogle, "all", 0, {true, true, "", 0, 0}},
        {"google single following", kSingle, kGoogle, "following", kMonday, {true, true, "", 0, 0}},

        {"local series this", kSeries, kLocal, "this", third, {true, false, "FREQ=DAILY;COUNT=10", 1, 2}},
        {"google series this", kSeries, kGoogle, "this", third, {true, false, "FREQ=DAILY;COUNT=10", 1, 2}},
        {"local series following", kSeries, kLocal, "following", third,
         {true, false, "FREQ=DAILY;UNTIL=20240605T085959Z", 0, 1}},
        {"google series following", kSeries, kGoogle, "following", third,
         {true, false, "FREQ=DAILY;UNTIL=20240605T085959Z", 0, 1}},
        {"local series following from the first", kSeries, kLocal, "following", kMonday,
         {false, false, nullptr, 0, 0}},
        {"google series following from the first", kSeries, kGoogle, "following", kMonday,
         {true, true, nullptr, 0, 0}},
        {"local series all", kSeries, kLocal, "all", third, {false, false, nullptr, 0, 0}},
        {"google series all", kSeries, kGoogle, "all", third, {true, true, nullptr, 0, 0}},
        {"google series this without instance", kSeries, kGoogle, "this", 0, {true, true, nullptr, 0, 0}},

        // The override of the third occurrence is the row named.
        {"local override this", kOverride, kLocal, "this", third, {true, false, "FREQ=DAILY;COUNT=10", 1, 2}},
        {"google override this", kOverride, kGoogle, "this", third, {true, false, "FREQ=DAILY;COUNT=10", 1, 2}},
        {"local override following", kOverride, kLocal, "following", third,
         {true, false, "FREQ=DAILY;UNTIL=20240605T085959Z", 0, 1}},
        {"google override all", kOverride, kGoogle, "all", third, {true, true, nullptr, 0, 0}},

        {"local lunar this", kLunar, kLocal, "this", 1738368000, {true, false, "RSCALE=DANGI;FREQ=YEARLY", 1, 0}},
        {"caldav lunar following", kLunar, kCalDav, "following", 1738368000,
         {true, false, "RSCALE=DANGI;FREQ=YEARLY;UNTIL=20250131", 0, 0}},
        {"caldav lunar all", kLunar, kCalDav, "all", 0, {true, true, nullptr, 0, 0}},
        {"local lunar all", kLunar, kLocal, "all", 0, {false, false, nullptr, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Local rows have nowhere to be sent, so a changed row is expected to be dirty only in the
        // other calendars.
        const bool synced = std::string(c.calendar) != kLocal;
        Event row;
        std::string named;
        if (c.kind == kSingle) {
            // The remote id "r1" marks the row as already pushed. Without it a deletion would
            // leave no tombstone even in a synchronised calendar.
            row = Store(c.calendar, kMonday, kMonday + kHour, "", "r1");
            named = row.id;
        } else if (c.kind == kLunar) {
            // An all-day series that starts on 2024-02-13 and recurs by the Korean lunar calendar,
            // so its next occurrence is 2025-02-01 (1738368000). Cutting there gives a plain date
            // one day earlier, UNTIL=20250131.
            row = Store(c.calendar, 1707782400, 1707782400 + kDay, "RSCALE=DANGI;FREQ=YEARLY", "r1", true);
            named = row.id;
        } else {
            row = Store(c.calendar, kMonday, kMonday + kHour, "FREQ=DAILY;COUNT=10", "r1");
            // Overrides replace the second, third and fifth occurrences. Deleting just the third
            // leaves two of them; deleting from the third onwards leaves the one on the second
            // day.
            StoreOverride(row, kMonday + kDay, kMonday + kDay + kHour);
            const Event third_ = StoreOverride(row, third, third + 3 * kHour);
            StoreOverride(row, third + 2 * kDay, third + 2 * kDay + kHour);
            // For an override the request names its own row, yet the checks below look at the
            // master, because that is where the EXDATE or the cut rule must end up.
            named = c.kind == kOverride ? third_.id : row.id;
        }
        // Drops what earlier cases recorded, so the comparison covers this delete alone.
        notices.clear();
        Delete(c.instance != 0 ? named + "@" + std::to_string(c.instance) : named, c.scope, c.instance);

        EXPECT_EQ(notices, std::vector<std::string>{c.calendar});
        EXPECT_EQ(db.ListExceptions(row.id).size(), c.expect.overrides);
        std::optional<Event> left = db.GetEvent(row.id);
        // An ASSERT, as a row that is wrongly present or absent makes the remaining checks of the
        // case pointless.
        ASSERT_EQ(left.has_value(), c.expect.rowLeft);
        if (left) {
            EXPECT_EQ(left->deleted, c.expect.tombstone);
            EXPECT_EQ(left->dirty, synced);
            if (c.expect.rrule) {
                EXPECT_EQ(left->rrule, c.expect.rrule);
            }
            EXPECT_EQ(left->exdates.size(), c.expect.exdates);
            if (c.expect.exdates == 1) {
                EXPECT_EQ(left->exdates[0], c.instance);
            }
        }
        // The cases share one database and reuse the same calendars, so leftover rows are removed
        // directly, without going through the service.
        for (const Event& e : db.ListEventsOfCalendar(c.calendar, true)) db.DeleteEvent(e.id);
    }
}

// Stored without a remote id. The other side has not heard of the series, so there is nothing to
// tell it, and both the master and its override are removed outright.
TEST_F(EventDeleting, RowsNeverPushedDisappearEvenOnSynchronisedCalendars) {
    const Event e = Store(kGoogle, kMonday, kMonday + kHour, "FREQ=DAILY");
    StoreOverride(e, kMonday + kDay, kMonday + kDay);
    Delete(e.id, "all");
    EXPECT_TRUE(RowsOf(kGoogle).empty());
}

// The cut that "following" makes must leave at least one occurrence.
TEST_F(EventDeleting, FollowingFromTheFirstGeneratedOccurrenceDeletesTheSeries) {
    // Starts on a Monday but repeats on Tuesdays only.
    const Event e = Store(kLocal, kMonday, kMonday + kHour, "FREQ=WEEKLY;BYDAY=TU");
    // The occurrence named is a day later than the start of the row, so comparing it with the
    // start would not reveal that it is the first. Cutting before Tuesday would leave a rule that
    // yields nothing.
    Delete(e.id, "following", kMonday + kDay);
    EXPECT_TRUE(RowsOf(kLocal).empty());
}

TEST_F(EventDeleting, NothingToDeleteAndRefusals) {
    // Deleting something that is already gone succeeds quietly: the reply is true and no calendar
    // is announced.
    Delete("no-such-id@123", "all", 123);
    EXPECT_TRUE(notices.empty());

    const Event ro = Store(kReadOnly, kMonday, kMonday + kHour);
    EXPECT_THROW(service.DeleteEvent({{"id", ro.id}}), RpcFailure);
    EXPECT_TRUE(Exists(ro.id));
    // The calendar of this event does not exist, so it cannot be established that the event may be
    // changed, and the delete is refused.
    Event orphan = Store("cal-gone", kMonday, kMonday + kHour);
    EXPECT_THROW(service.DeleteEvent({{"id", orphan.id}}), RpcFailure);
    // A request without an id fails while its members are being read, hence the JSON exception
    // instead of an RpcFailure.
    EXPECT_THROW(service.DeleteEvent({{"scope", "all"}}), json::exception);
    EXPECT_TRUE(notices.empty());
}

TEST_F(EventDeleting, AFailingListenerRollsTheDeleteBack) {
    const Event e = Store(kGoogle, kMonday, kMonday + kHour, "FREQ=DAILY", "r1");
    StoreOverride(e, kMonday + kDay, kMonday + kDay);
    // The listener has to run before the transaction is committed; otherwise its exception would
    // come too late to undo anything.
    service.onChanged = [](const json&) { throw std::runtime_error("listener failed"); };
    EXPECT_THROW(Delete(e.id, "all"), std::runtime_error);
    // The row had been pushed, so a delete that went through would have left it here as a
    // tombstone.
    EXPECT_FALSE(Row(e.id).deleted);
    // The override must come back together with its master.
    EXPECT_EQ(db.ListExceptions(e.id).size(), 1u);
}

}  // namespace
}  // namespace qv
