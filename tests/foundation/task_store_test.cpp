// The task store on a real database file: identity and timestamps on save,
// round trips, ordering, tombstones and lookups by remote id.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "support/store_test.h"

namespace qv {
namespace {

class TaskStore : public test::StoreTest {
};

// Reduces tasks to their titles in the order given, so one vector comparison checks which rows
// came back and how they are sorted.
std::vector<std::string> Titles(const std::vector<Task>& tasks) {
    std::vector<std::string> titles;
    for (const Task& t : tasks) titles.push_back(t.title);
    return titles;
}

TEST_F(TaskStore, SaveAssignsIdAndUpdatedAndRoundTrips) {
    Task t;
    t.listId = "list";
    t.remoteId = "r-1";
    t.etag = "e-1";
    t.title = "Buy milk 우유";
    t.notes = "two litres\nskimmed";
    t.done = true;
    t.due = 1717200000;
    t.completedAt = 1717210000;
    t.order = 4;
    t.dirty = true;
    t.deleted = true;
    // A stale stamp on purpose: SaveTask has to replace it with the current time in the caller's
    // task, or the lower bound below fails.
    t.updated = 5;
    const int64_t before = std::time(nullptr);
    db.SaveTask(t);
    // The id was left empty, so SaveTask generated one and wrote it back into t.
    ASSERT_EQ(t.id.size(), 32u);
    EXPECT_EQ(t.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_GE(t.updated, before);
    EXPECT_LE(t.updated, std::time(nullptr));

    std::optional<Task> back = db.GetTask(t.id);  // tombstones included
    ASSERT_TRUE(back);
    EXPECT_EQ(back->listId, t.listId);
    EXPECT_EQ(back->remoteId, t.remoteId);
    EXPECT_EQ(back->etag, t.etag);
    EXPECT_EQ(back->title, t.title);
    EXPECT_EQ(back->notes, t.notes);
    EXPECT_EQ(back->done, t.done);
    EXPECT_EQ(back->due, t.due);
    EXPECT_EQ(back->completedAt, t.completedAt);
    EXPECT_EQ(back->order, t.order);
    EXPECT_EQ(back->updated, t.updated);
    EXPECT_EQ(back->dirty, t.dirty);
    EXPECT_EQ(back->deleted, t.deleted);

    std::optional<Task> byRemote = db.FindTaskByRemoteId("list", "r-1");
    ASSERT_TRUE(byRemote);
    EXPECT_EQ(byRemote->id, t.id);
    // The list is part of the lookup key: the same remote id under another list finds nothing.
    EXPECT_FALSE(db.FindTaskByRemoteId("other", "r-1"));

    const std::string id = t.id;
    db.SaveTask(t);
    EXPECT_EQ(t.id, id);  // a given id is kept
    db.DeleteTask(id);
    // DeleteTask removes the row itself. The deleted flag only marks it, which is why GetTask
    // could still return the task above.
    EXPECT_FALSE(db.GetTask(id));
}

TEST_F(TaskStore, ListsOpenTasksFirstThenByOrderAndDue) {
    // Rows are inserted out of their sorted order, so insertion order cannot pass for sorting.
    // Done outranks order: the done row has order 0 and still comes last. Due breaks ties: of the
    // two rows with order 1, due 100 comes before due 900.
    const struct {
        const char* title;
        bool done;
        int32_t order;
        int64_t due;
        bool deleted;
    } kRows[] = {
        {"done first order", true, 0, 0, false}, {"open order 2", false, 2, 0, false},
        {"open order 1 late", false, 1, 900, false}, {"open order 1 early", false, 1, 100, false},
        {"removed", false, 0, 0, true},
    };
    for (const auto& r : kRows) {
        Task t;
        t.listId = "list";
        t.title = r.title;
        t.done = r.done;
        t.order = r.order;
        t.due = r.due;
        t.deleted = r.deleted;
        db.SaveTask(t);
    }
    // A task in another list, which must show up in neither listing.
    Task elsewhere;
    elsewhere.listId = "other";
    db.SaveTask(elsewhere);

    EXPECT_EQ(Titles(db.ListTasks("list", false)),
              (std::vector<std::string>{"open order 1 early", "open order 1 late", "open order 2", "done first order"}));
    // Passing true includes tombstones. They get no special place: "removed" is open with order 0,
    // so it sorts ahead of the rows with order 1.
    EXPECT_EQ(Titles(db.ListTasks("list", true)),
              (std::vector<std::string>{"removed", "open order 1 early", "open order 1 late", "open order 2",
                                        "done first order"}));
}

}  // namespace
}  // namespace qv
