// The calendar and task-list stores on a real database file: round trips,
// listing by account with its ordering, and the JSON extra column.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "support/store_test.h"

namespace qv {
namespace {

// An empty subclass, there to give these tests their own suite name; the `db` they use is
// inherited from the base fixture.
class CalendarStore : public test::StoreTest {
};

// Reduces records to their ids in list order, so one comparison checks both which rows came back
// and how they were sorted. Works for any type with a string-like `id`.
template <typename T>
std::vector<std::string> Ids(const std::vector<T>& items) {
    std::vector<std::string> ids;
    for (const T& item : items) ids.push_back(item.id);
    return ids;
}

// The text fields all hold different strings, so two columns swapped between saving and loading
// would fail a comparison. The name also mixes in non-ASCII text.
TEST_F(CalendarStore, CalendarRoundTripsEveryMember) {
    Calendar c;
    c.id = "cal";
    c.accountId = "acc";
    c.remoteId = "https://dav.example.test/cal/";
    c.name = "Family 가족";
    c.color = "#123456";
    c.type = "birthday";
    c.visible = false;
    c.readOnly = true;
    c.reminderEnabled = false;
    c.syncToken = "token-9";
    c.tz = "Asia/Seoul";
    // A nested object, so the JSON text has to survive more than one level.
    c.extra = {{"publish", {{"path", "/x"}}}};
    c.order = -2;
    db.SaveCalendar(c);

    std::optional<Calendar> back = db.GetCalendar("cal");
    // ASSERT rather than EXPECT: the lines below dereference the optional and must not run when it
    // is empty.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accountId, c.accountId);
    EXPECT_EQ(back->remoteId, c.remoteId);
    EXPECT_EQ(back->name, c.name);
    EXPECT_EQ(back->color, c.color);
    EXPECT_EQ(back->type, c.type);
    EXPECT_EQ(back->visible, c.visible);
    EXPECT_EQ(back->readOnly, c.readOnly);
    EXPECT_EQ(back->reminderEnabled, c.reminderEnabled);
    EXPECT_EQ(back->syncToken, c.syncToken);
    EXPECT_EQ(back->tz, c.tz);
    EXPECT_EQ(back->extra, c.extra);
    EXPECT_EQ(back->order, c.order);
    // An unknown id gives an empty optional, not a default calendar.
    EXPECT_FALSE(db.GetCalendar("missing"));
}

TEST_F(CalendarStore, CalendarsListByAccountInOrderThenName) {
    // Saved in neither order nor name sequence, so insertion order cannot pass for sorting.
    const struct {
        const char *id, *account, *name;
        int32_t order;
    } kRows[] = {{"a-z", "a", "Zeta", 0}, {"a-b", "a", "Beta", 1}, {"a-a", "a", "Alpha", 1},
                 {"b-1", "b", "Alpha", 0}, {"a-m", "a", "Mid", -1}};
    for (const auto& r : kRows) {
        Calendar c;
        c.id = r.id;
        c.accountId = r.account;
        c.name = r.name;
        c.order = r.order;
        db.SaveCalendar(c);
    }
    // Order comes first: Mid has -1 and Zeta 0, although Zeta is last by name. Alpha and Beta
    // share order 1, so the name decides between them.
    EXPECT_EQ(Ids(db.ListCalendars("a")), (std::vector<std::string>{"a-m", "a-z", "a-a", "a-b"}));
    // An empty account id lists every account. Here b-1 and a-z tie at order 0 and Alpha goes
    // before Zeta, so the name decides, not the id or the account.
    EXPECT_EQ(Ids(db.ListCalendars("")), (std::vector<std::string>{"a-m", "b-1", "a-z", "a-a", "a-b"}));
    EXPECT_TRUE(db.ListCalendars("none").empty());
}

TEST_F(CalendarStore, ExtraColumnsReadAsTheirJson) {
    Calendar c;
    c.id = "cal";
    db.SaveCalendar(c);
    TaskList l;
    l.id = "list";
    db.SaveTaskList(l);
    const struct {
        const char* text;
        nlohmann::json calendar;  // other JSON values are kept for calendars
        nlohmann::json list;      // task lists keep objects only
    } kCases[] = {
        {"[]", nlohmann::json::array(), nlohmann::json::object()},
        {"{\"a\":1}", {{"a", 1}}, {{"a", 1}}},
        {"not json", nlohmann::json::object(), nlohmann::json::object()},
        {"", nlohmann::json::object(), nlohmann::json::object()},
        {"7", 7, nlohmann::json::object()},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.text);
        // Written with plain SQL to get around the store's own serialising, which is how malformed
        // text can reach the column. No WHERE is needed, as each table holds one row.
        Statement setCal(db, "UPDATE calendars SET extra=?");
        setCal.BindText(1, k.text).Step();
        Statement setList(db, "UPDATE task_lists SET extra=?");
        setList.BindText(1, k.text).Step();
        EXPECT_EQ(db.GetCalendar("cal")->extra, k.calendar);
        EXPECT_EQ(db.GetTaskList("list")->extra, k.list);
    }
}

TEST_F(CalendarStore, TaskListsRoundTripAndListInOrder) {
    const struct {
        const char *id, *account, *name;
        int32_t order;
    } kRows[] = {{"l2", "a", "Errands", 0}, {"l1", "a", "Chores", 0}, {"l3", "a", "Alpha", 5}, {"x", "b", "Other", 0}};
    // Saved with l2 before l1 although both have order 0; Chores sorts before Errands. List l3 is
    // named Alpha yet comes last, because its order is 5.
    for (const auto& r : kRows) {
        TaskList l;
        l.id = r.id;
        l.accountId = r.account;
        l.remoteId = std::string("remote-") + r.id;
        l.name = r.name;
        l.color = "#00FF00";
        l.order = r.order;
        l.extra = {{"etag", r.id}};
        db.SaveTaskList(l);
    }
    EXPECT_EQ(Ids(db.ListTaskLists("a")), (std::vector<std::string>{"l1", "l2", "l3"}));
    EXPECT_EQ(db.ListTaskLists("").size(), 4u);

    std::optional<TaskList> back = db.GetTaskList("l3");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accountId, "a");
    EXPECT_EQ(back->remoteId, "remote-l3");
    EXPECT_EQ(back->name, "Alpha");
    EXPECT_EQ(back->color, "#00FF00");
    EXPECT_EQ(back->order, 5);
    EXPECT_EQ(back->extra, (nlohmann::json{{"etag", "l3"}}));
    EXPECT_FALSE(db.GetTaskList("missing"));
}

}  // namespace
}  // namespace qv
