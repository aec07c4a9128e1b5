// tests/app/task_methods_test.cpp - the task and task-list methods through
// the bridge over a real database file: listings with their summaries, saves
// and deletes on local and synchronised lists with their dirty marks,
// "tasks.changed" and the sync request 3 seconds later, and the rules of
// creating, renaming and deleting lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/methods_fixture.h"
#include "foundation/record_json.h"

namespace qv {
namespace {

using nlohmann::json;

// Drives the task methods by name through the bridge and compares three things: the JSON reply,
// the row left in the database, and the events the page received. The set-up seeds one list in a
// local account and one in a cloud account, and most expectations turn on which of the two a task
// belongs to. AddTask writes straight to the database and so raises no event, while Result and
// Error go through the methods under test. Events are read after Settle, once the calls of the
// test are done.
class TaskMethods : public test::MethodsTest {
protected:
    void SetUp() override {
        MethodsTest::SetUp();
        AddAccount("acc-local", "local", "My tasks");
        AddAccount("acc-google", "google", "Work");
        AddList("list-a", "acc-local", 0);
        AddList("list-g", "acc-google", 1);
    }

    // Puts a row in place without the methods under test, so a remote id or a tombstone can be set
    // up directly. The task is returned after the save because callers look the row up again by
    // its id.
    Task AddTask(const std::string& listId, const std::string& title, bool done = false,
                 const std::string& remoteId = "", bool deleted = false) {
        Task task;
        task.listId = listId;
        task.title = title;
        task.done = done;
        task.remoteId = remoteId;
        task.deleted = deleted;
        db.SaveTask(task);
        return task;
    }
    // Keeps the order of the reply, so comparing titles checks the order of a listing as well as
    // its content.
    std::vector<std::string> Titles(const json& tasks) {
        std::vector<std::string> titles;
        for (const json& t : tasks) titles.push_back(t.at("title"));
        return titles;
    }
};

TEST_F(TaskMethods, ListingsCountOpenTasksAndLeaveTombstonesOut) {
    AddTask("list-a", "Buy milk");
    AddTask("list-a", "Call Ann", true);
    // This task is not done, so only its deleted mark keeps it out of the count: list-a has three
    // rows but an openCount of 1, not 2.
    AddTask("list-a", "Gone", false, "r1", true);
    AddTask("list-g", "Report");

    const json lists = Result("tasks.lists");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].at("id"), "list-a");
    EXPECT_EQ(lists[0].at("accountName"), "My tasks");
    EXPECT_EQ(lists[0].at("provider"), "local");
    EXPECT_EQ(lists[0].at("openCount"), 1);
    EXPECT_EQ(lists[1].at("provider"), "google");
    EXPECT_EQ(lists[1].at("openCount"), 1);
    EXPECT_FALSE(lists[0].contains("extra"));

    EXPECT_EQ(Titles(Result("tasks.list")), (std::vector<std::string>{"Buy milk", "Call Ann", "Report"}));
    // A null listId means the same as leaving the member out: no filter, the tasks of every list.
    EXPECT_EQ(Titles(Result("tasks.list", {{"listId", nullptr}})), Titles(Result("tasks.list")));
    EXPECT_EQ(Titles(Result("tasks.list", {{"listId", "list-g"}})), std::vector<std::string>{"Report"});
    // A filter on an unknown list is not an error; it just matches nothing.
    EXPECT_EQ(Result("tasks.list", {{"listId", "no-such-list"}}), json::array());
}

TEST_F(TaskMethods, SaveMarksOnlyTasksOfCloudListsDirty) {
    // A new task without a list lands in the first list.
    const json created = Result("tasks.save", {{"task", {{"title", "Water plants"}}}});
    EXPECT_EQ(created.at("listId"), "list-a");
    // A task with nothing to upload has no "pending" member at all, rather than one set to false.
    EXPECT_FALSE(created.contains("pending"));
    EXPECT_FALSE(created.at("id").get<std::string>().empty());
    Settle();
    EXPECT_EQ(page.Events("tasks.changed"), std::vector<json>{json({{"listId", "list-a"}})});

    // Moved to the Google list: dirty; only the members sent change.
    const std::string id = created.at("id");
    const json moved = Result("tasks.save", {{"task", {{"id", id}, {"listId", "list-g"}, {"done", true}}}});
    EXPECT_EQ(moved.at("title"), "Water plants");
    EXPECT_EQ(moved.at("done"), true);
    // Reading with a default turns an absent member into a plain failed comparison instead of an
    // exception.
    EXPECT_EQ(moved.value("pending", false), true);
    EXPECT_TRUE(db.GetTask(id)->dirty);

    // Back to a local list: clean again, although it was dirty.
    const json back = Result("tasks.save", {{"task", {{"id", id}, {"listId", "list-a"}}}});
    EXPECT_FALSE(back.contains("pending"));
    EXPECT_FALSE(db.GetTask(id)->dirty);

    // An id that no task has makes a new task.
    const json fresh = Result("tasks.save", {{"task", {{"id", "unknown"}, {"title", "New"}}}});
    // The id that was sent is not adopted; the new task gets one of its own.
    EXPECT_NE(fresh.at("id"), "unknown");
}

TEST_F(TaskMethods, SaveWithoutAnyListFails) {
    // With both lists of the set-up gone, a save that names no list has no first list to fall back
    // on.
    db.DeleteTaskList("list-a");
    db.DeleteTaskList("list-g");
    EXPECT_EQ(Error("tasks.save", {{"task", {{"title", "Nowhere"}}}}), "There is no task list");
    EXPECT_EQ(Result("tasks.list"), json::array());
}

TEST_F(TaskMethods, RequiredMembersFailWithTheLibrarysText) {
    // Only a fragment is compared, because the rest of the sentence is the JSON library's wording.
    EXPECT_NE(Error("tasks.save").find("'task'"), std::string::npos);
    EXPECT_NE(Error("tasks.save", {{"task", json::array()}}).find("must be object"), std::string::npos);
    EXPECT_NE(Error("tasks.delete").find("'id'"), std::string::npos);
    // The number fails the type check before any lookup; otherwise the answer would be "list not
    // found".
    EXPECT_NE(Error("tasks.updateList", {{"id", 7}}).find("must be string"), std::string::npos);
}

TEST_F(TaskMethods, DeleteKeepsATombstoneOnlyForTasksTheServerKnows) {
    // Three cases: a cloud task with a remote id becomes a tombstone, a cloud task without one is
    // removed outright, and a local task is removed even though it carries a remote id, so the
    // kind of list decides first.
    const Task known = AddTask("list-g", "Known", false, "remote-1");
    const Task newOnGoogle = AddTask("list-g", "Not yet uploaded");
    const Task local = AddTask("list-a", "Local", false, "stale-remote-id");

    EXPECT_EQ(Result("tasks.delete", {{"id", known.id}}), true);
    const std::optional<Task> tombstone = db.GetTask(known.id);
    ASSERT_TRUE(tombstone.has_value());
    EXPECT_TRUE(tombstone->deleted);
    EXPECT_TRUE(tombstone->dirty);
    EXPECT_TRUE(Titles(Result("tasks.list", {{"listId", "list-g"}})) ==
                std::vector<std::string>{"Not yet uploaded"});

    EXPECT_EQ(Result("tasks.delete", {{"id", newOnGoogle.id}}), true);
    EXPECT_FALSE(db.GetTask(newOnGoogle.id).has_value());
    EXPECT_EQ(Result("tasks.delete", {{"id", local.id}}), true);
    EXPECT_FALSE(db.GetTask(local.id).has_value());
    EXPECT_EQ(Result("tasks.delete", {{"id", "no-such-task"}}), false);

    Settle();
    // Four deletes but three events: the one that found no task answered false and announced
    // nothing.
    EXPECT_EQ(page.Events("tasks.changed"),
              (std::vector<json>{{{"listId", "list-g"}}, {{"listId", "list-g"}}, {{"listId", "list-a"}}}));
}

TEST_F(TaskMethods, ChangesInCloudListsAskForASyncThreeSecondsLater) {
    scheduler.Start();
    clock.Advance(3);  // the start's own pass of every account
    // One call for two accounts: the pass has nothing to fetch for the local one.
    ASSERT_TRUE(test::RunUntil([&] { return script.CalledIds().size() == 1; }));
    // Waits for the pass to end as well, so that the calls recorded after the clear can only come
    // from the saves below.
    ASSERT_TRUE(test::RunUntil([&] { return !scheduler.IsRunning(); }));
    script.ClearCalls();

    Result("tasks.save", {{"task", {{"listId", "list-a"}, {"title", "Local"}}}});
    // Far longer than the delay of 3 seconds, so a request that was merely late would still show
    // up.
    clock.Advance(60);
    clock.Settle();
    EXPECT_TRUE(script.CalledIds().empty());

    Result("tasks.save", {{"task", {{"listId", "list-g"}, {"title", "Synced"}}}});
    // The wait is split as 2 + 1 seconds to pin the delay from both sides: nothing yet after 2,
    // the sync after 3.
    clock.Advance(2);
    clock.Settle();
    EXPECT_TRUE(script.CalledIds().empty());
    clock.Advance(1);
    ASSERT_TRUE(test::RunUntil([&] { return script.CalledIds().size() == 1; }));
    EXPECT_EQ(script.CalledIds()[0], "acc-google");
    EXPECT_FALSE(script.Calls()[0].forced);
}

TEST_F(TaskMethods, ListsAreCreatedOnlyInLocalAccounts) {
    AddAccount("acc-local2", "local", "Second");
    const std::string localOnly = "Lists can only be created in a local account";
    EXPECT_EQ(Error("tasks.createList", {{"accountId", "acc-google"}}), localOnly);
    EXPECT_EQ(Error("tasks.createList", {{"accountId", "no-such-account"}}), localOnly);

    // Without an account: the first local one, after its lists.
    const json made = Result("tasks.createList");
    EXPECT_EQ(made.at("accountId"), "acc-local");
    EXPECT_EQ(made.at("name"), "New list");
    EXPECT_EQ(made.at("color"), "#4F7CF7");
    // Orders are counted within one account: list-a holds 0 in acc-local, so the new list gets 1,
    // and the first list of the empty acc-local2 gets 0.
    EXPECT_EQ(made.at("order"), 1);
    const json named = Result("tasks.createList", {{"accountId", "acc-local2"}, {"name", "Trips"}, {"color", "#112233"}});
    EXPECT_EQ(named.at("order"), 0);
    EXPECT_EQ(db.GetTaskList(named.at("id"))->name, "Trips");

    Settle();
    // Changes to lists are announced without a listId. The two refused calls above add no event.
    EXPECT_EQ(page.Events("tasks.changed"), (std::vector<json>{json::object(), json::object()}));
}

TEST_F(TaskMethods, UpdateChangesOnlyTheMembersSent) {
    EXPECT_EQ(Error("tasks.updateList", {{"id", "no-such-list"}}), "list not found");
    const json renamed = Result("tasks.updateList", {{"id", "list-g"}, {"name", "Errands"}});
    EXPECT_EQ(renamed.at("name"), "Errands");
    EXPECT_EQ(renamed.at("color"), "#4F7CF7");
    const json recoloured = Result("tasks.updateList", {{"id", "list-g"}, {"color", "#ABCDEF"}});
    EXPECT_EQ(recoloured.at("name"), "Errands");
    EXPECT_EQ(db.GetTaskList("list-g")->color, "#ABCDEF");
    Settle();
    // Three calls, two events: the update of an unknown list announces nothing.
    EXPECT_EQ(page.Events("tasks.changed").size(), 2u);
}

TEST_F(TaskMethods, DeleteListRules) {
    AddTask("list-a", "In the only list");
    // list-g still exists at this point, so a cloud list does not save list-a from being the last
    // one.
    EXPECT_EQ(Error("tasks.deleteList", {{"id", "list-a"}}), "The last list cannot be deleted");
    // With a second list in the same account, list-g is not the last there, and the refusal can
    // only come from its provider.
    AddList("list-g2", "acc-google", 2);
    EXPECT_EQ(Error("tasks.deleteList", {{"id", "list-g"}}), "Delete lists of a connected account in that service");
    // Unlike updateList, an unknown id is answered with false and not with an error.
    EXPECT_EQ(Result("tasks.deleteList", {{"id", "no-such-list"}}), false);

    // A second local list makes list-b deletable, since list-a remains.
    AddList("list-b", "acc-local", 1);
    const Task inB = AddTask("list-b", "Goes with its list");
    EXPECT_EQ(Result("tasks.deleteList", {{"id", "list-b"}}), true);
    EXPECT_FALSE(db.GetTaskList("list-b").has_value());
    EXPECT_FALSE(db.GetTask(inB.id).has_value());
    Settle();
    EXPECT_EQ(page.Events("tasks.changed"), std::vector<json>{json::object()});
}

}  // namespace
}  // namespace qv
