// tests/sync/microsoft_tasks_test.cpp - the To Do pass against the Graph
// fake: the off switch, accounts without To Do, list order and colour,
// vanished lists and tasks, task bodies, due dates and completion, paging,
// and dirty tasks that the download must not touch.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/utc.h"
#include "sync/microsoft_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Drives whole To Do passes against the fake Graph server and compares the local lists and tasks
// with what the fake was seeded with, and the fake's request log with what should have been sent.
// A test usually seeds the fake, runs a pass, changes one side and runs another. The helpers find
// local rows by their remote ids, so a pass must have stored a row before its local id can be
// read.
class MicrosoftTasksTest : public MicrosoftSyncTest {
protected:
    // A new provider is made for each pass, so what one pass hands to the next goes through the
    // database and the account, not through the provider object.
    void SyncTasks() {
        MicrosoftProvider provider;
        provider.SyncTasks(account);
    }
    // A missing list is recorded as a test failure but does not stop the test: the caller goes on
    // with an empty TaskList.
    TaskList ListOf(const std::string& remoteId) {
        for (const TaskList& l : Db::Instance().ListTaskLists(account.id)) {
            if (l.remoteId == remoteId) return l;
        }
        ADD_FAILURE() << "no list " << remoteId;
        return {};
    }
    // Remote task ids are looked up within one local list, so the list is resolved first. Callers
    // that dereference the result rely on an earlier pass having stored the task.
    std::optional<Task> TaskOf(const std::string& listRemoteId, const std::string& remoteId) {
        return Db::Instance().FindTaskByRemoteId(ListOf(listRemoteId).id, remoteId);
    }
};

TEST_F(MicrosoftTasksTest, OffSwitchMakesNoRequestAndNoRefresh) {
    // The switch has to be tested before the token is fetched. With an expired token, a later
    // check would already have caused an exchange, which the count below would show.
    account.config["tasksEnabled"] = false;
    account.config["expiresAt"] = 0;  // a token that would need a refresh
    SyncTasks();
    EXPECT_TRUE(fake_->Requests(true).empty());
    EXPECT_EQ(fake_->State("oauth").at("exchanges").size(), 0u);
}

TEST_F(MicrosoftTasksTest, AccountsWithoutToDoEndQuietly) {
    TaskList kept;
    kept.accountId = account.id;
    kept.id = "kept";
    // The fake never lists this id. A pass that took a 401 or 403 for an empty listing would
    // delete the row as vanished; the count of 1 shows that it stays and that "l1" is not created.
    kept.remoteId = "gone-from-view";
    Db::Instance().SaveTaskList(kept);
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        Seed({{"todoStatus", status}, {"todoLists", {{{"id", "l1"}, {"displayName", "Tasks"}}}}});
        EXPECT_NO_THROW(SyncTasks());
        EXPECT_EQ(Db::Instance().ListTaskLists(account.id).size(), 1u);
    }
    // Other failures must not be swallowed like 401 and 403: a 500 reaches the caller, with the
    // failing step named at the start of the message.
    Seed({{"todoStatus", 500}});
    try {
        SyncTasks();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Microsoft To Do lists: HTTP 500", 0), 0u) << e.what();
    }
}

TEST_F(MicrosoftTasksTest, ListsByPositionAndVanishedLists) {
    TaskList local;  // never on the service: stays
    local.accountId = account.id;
    local.name = "Local only";
    local.id = "local";
    Db::Instance().SaveTaskList(local);
    Seed({{"todoLists", {{{"id", "l1"}, {"displayName", "Tasks"}}, {{"id", "l2"}, {"displayName", "Shopping"}},
                         {{"id", "l3"}}}},
          {"tasks", {{"l3", {{{"id", "t1"}, {"title", "goes with its list"}}}}}}});
    SyncTasks();
    // The order is the list's index in the reply, and a list without displayName gets an empty
    // name.
    const struct { const char* remoteId; const char* name; int order; } kWant[] = {
        {"l1", "Tasks", 0}, {"l2", "Shopping", 1}, {"l3", "", 2}};
    for (const auto& w : kWant) {
        const TaskList l = ListOf(w.remoteId);
        EXPECT_EQ(l.name, w.name);
        EXPECT_EQ(l.order, w.order);
        EXPECT_EQ(l.color, "#4F7CF7");
    }
    // The local ids are read now because the next pass removes these rows, after which they cannot
    // be found by remote id.
    const std::string l3 = ListOf("l3").id;
    const std::string t1 = TaskOf("l3", "t1")->id;
    TaskList recoloured = ListOf("l1");
    recoloured.color = "#E85D75";
    Db::Instance().SaveTaskList(recoloured);

    // l1 moves from index 0 to 1 and is renamed, and l3 is left out. Order and name follow the
    // service, while the colour chosen locally must survive. Removing l3 must take its task along.
    Seed({{"todoLists", {{{"id", "l2"}, {"displayName", "Shopping"}}, {{"id", "l1"}, {"displayName", "Renamed"}}}}});
    SyncTasks();
    EXPECT_EQ(ListOf("l1").order, 1);
    EXPECT_EQ(ListOf("l1").name, "Renamed");
    EXPECT_EQ(ListOf("l1").color, "#E85D75");
    EXPECT_FALSE(Db::Instance().GetTaskList(l3));
    EXPECT_FALSE(Db::Instance().GetTask(t1));
    EXPECT_TRUE(Db::Instance().GetTaskList("local"));
}

TEST_F(MicrosoftTasksTest, DownloadDueCompletionAndPaging) {
    // Task b shows that a due date is a calendar day, not an instant: 23:30 Pacific on 1 May is
    // already 2 May in UTC, yet the due day stays 1 May. In task d the due date is a bare string
    // and the completion time cannot be parsed, so both become 0 and the pass continues.
    json tasks = json::array({
        {{"id", "a"}, {"title", "Due"}, {"status", "notStarted"}, {"body", {{"content", "<b>as is</b>"}, {"contentType", "html"}}},
         {"dueDateTime", {{"dateTime", "2024-05-01T00:00:00.0000000"}, {"timeZone", "UTC"}}}},
        {{"id", "b"}, {"title", "Late in the day"}, {"status", "inProgress"},
         {"dueDateTime", {{"dateTime", "2024-05-01T23:30:00.0000000"}, {"timeZone", "Pacific Standard Time"}}}},
        {{"id", "c"}, {"title", "Done"}, {"status", "completed"},
         {"completedDateTime", {{"dateTime", "2024-05-02T10:20:30.0000000"}, {"timeZone", "UTC"}}}},
        {{"id", "d"}, {"status", "waitingOnOthers"}, {"dueDateTime", "2024-05-01"}, {"completedDateTime", {{"dateTime", "soon"}}}},
        {{"id", "e"}, {"title", "Fifth"}},
    });
    // With two tasks to a page, five tasks take three requests, the last with $skip=4. Together
    // with the request for the lists that makes the four log entries expected below.
    Seed({{"todoLists", {{{"id", "l1"}, {"displayName", "Tasks"}}}}, {"tasks", {{"l1", tasks}}}, {"pageSize", 2}});
    fake_->Requests(true);
    SyncTasks();
    const std::vector<std::string> log = Requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "GET /v1.0/me/todo/lists/l1/tasks?$top=100");
    EXPECT_EQ(log[3], "GET /v1.0/me/todo/lists/l1/tasks?$top=100&$skip=4");

    const struct { const char* id; const char* title; const char* notes; bool done; int64_t due, completedAt; } kWant[] = {
        {"a", "Due", "<b>as is</b>", false, Utc(2024, 5, 1), 0},
        {"b", "Late in the day", "", false, Utc(2024, 5, 1), 0},
        {"c", "Done", "", true, 0, Utc(2024, 5, 2, 10, 20, 30)},
        {"d", "", "", false, 0, 0},
        {"e", "Fifth", "", false, 0, 0},
    };
    for (const auto& w : kWant) {
        SCOPED_TRACE(w.id);
        const std::optional<Task> t = TaskOf("l1", w.id);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->title, w.title);
        EXPECT_EQ(t->notes, w.notes);
        EXPECT_EQ(t->done, w.done);
        EXPECT_EQ(t->due, w.due);
        EXPECT_EQ(t->completedAt, w.completedAt);
        EXPECT_FALSE(t->dirty);
    }

    // A page on another origin is refused with the listing's error.
    Seed({{"nextLinkBase", fake_->HttpBaseUrl()}});
    try {
        SyncTasks();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Fetching To Do tasks: invalid url: " + fake_->HttpBaseUrl(), 0), 0u)
            << e.what();
    }
    // The log holds https requests alone, so the refused link was not followed before the error
    // was raised.
    for (const json& r : fake_->Requests(true)) EXPECT_EQ(r.at("scheme"), "https");
}

TEST_F(MicrosoftTasksTest, Uploads) {
    Seed({{"todoLists", {{{"id", "l1"}, {"displayName", "Tasks"}}}},
          {"tasks", {{"l1", {{{"id", "kept"}, {"title", "Server title"}}, {{"id", "old"}, {"title", "Old"}},
                             {{"id", "gone"}, {"title", "Gone"}}}}}}});
    // The first pass creates clean local rows for the three server tasks, which the edits below
    // then change.
    SyncTasks();
    const std::string list = ListOf("l1").id;
    Db& db = Db::Instance();

    Task fresh;
    fresh.listId = list;
    fresh.title = "Buy milk";
    fresh.notes = "two\nbottles";
    fresh.due = Utc(2024, 5, 1);
    fresh.dirty = true;
    db.SaveTask(fresh);
    // This task has no due date. The PATCH must therefore carry an explicit null, since a property
    // left out of a PATCH keeps its value on the service.
    Task undated = *TaskOf("l1", "kept");
    undated.title = "Edited here";
    undated.done = true;
    undated.dirty = true;
    db.SaveTask(undated);
    Task deleted = *TaskOf("l1", "old");
    deleted.deleted = deleted.dirty = true;
    db.SaveTask(deleted);
    Task missing;  // deleted here, and the service no longer has it
    missing.listId = list;
    missing.remoteId = "never-there";
    missing.deleted = missing.dirty = true;
    db.SaveTask(missing);
    Task unsent;  // deleted before it ever reached the service
    unsent.listId = list;
    unsent.deleted = unsent.dirty = true;
    db.SaveTask(unsent);
    fake_->Requests(true);
    SyncTasks();

    const json log = fake_->Requests(true);
    std::vector<std::string> lines;
    for (const json& r : log) lines.push_back(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELETE /v1.0/me/todo/lists/l1/tasks/old"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELETE /v1.0/me/todo/lists/l1/tasks/never-there"), 1);
    // Two deletions in total, for "old" and "never-there", prove that the unsent task caused no
    // request: it has no remote id to delete.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DELETE", 0) == 0; }), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /v1.0/me/todo/lists/l1/tasks"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PATCH /v1.0/me/todo/lists/l1/tasks/kept"), 1);
    for (const json& r : log) {
        const std::string line = r.at("method").get<std::string>() + " " + r.at("path").get<std::string>();
        if (line == "POST /v1.0/me/todo/lists/l1/tasks") {
            EXPECT_EQ(json::parse(r.at("body").get<std::string>()),
                      json::parse(R"({"title": "Buy milk", "status": "notStarted",
                                      "body": {"content": "two\nbottles", "contentType": "text"},
                                      "dueDateTime": {"dateTime": "2024-05-01T00:00:00", "timeZone": "UTC"}})"));
        } else if (line == "PATCH /v1.0/me/todo/lists/l1/tasks/kept") {
            const json body = json::parse(r.at("body").get<std::string>());
            EXPECT_EQ(body.at("status"), "completed");
            ASSERT_TRUE(body.contains("dueDateTime"));
            EXPECT_TRUE(body.at("dueDateTime").is_null());
        }
    }
    // All three rows marked as deleted are gone after the pass, including the one that the service
    // did not know.
    EXPECT_FALSE(db.GetTask(deleted.id));
    EXPECT_FALSE(db.GetTask(missing.id));
    EXPECT_FALSE(db.GetTask(unsent.id));
    // The created task has taken over its remote id and is clean, so a later pass will not post it
    // again.
    const Task made = *db.GetTask(fresh.id);
    EXPECT_FALSE(made.remoteId.empty());
    EXPECT_FALSE(made.dirty);
    EXPECT_EQ(TaskOf("l1", "kept")->title, "Edited here");

    // A clean task the service no longer lists is removed.
    const std::string goneId = TaskOf("l1", "gone")->id;
    // The new listing is built from the fake's current state, so it includes the task just posted
    // with the id it was given. Seeding the original list again would leave that task out, and the
    // pass would remove it as vanished.
    const json state = GraphState();
    json listed = json::array();
    for (const json& t : state.at("tasks").at("l1")) {
        if (t.at("id") != "gone") listed.push_back(t);
    }
    Seed({{"tasks", {{"l1", listed}}}});
    SyncTasks();
    EXPECT_FALSE(db.GetTask(goneId));
    EXPECT_TRUE(db.GetTask(made.id)) << "what is listed stays";
    // The two are "kept" and the newly created task.
    EXPECT_EQ(db.ListTasks(list, true).size(), 2u);
}

// The user edits two tasks while the download is on its way: the reply
// must overwrite neither, and the one the service no longer lists stays.
TEST_F(MicrosoftTasksTest, DirtyTasksSurviveTheDownload) {
    Seed({{"todoLists", {{{"id", "l1"}, {"displayName", "Tasks"}}}},
          {"tasks", {{"l1", {{{"id", "kept"}, {"title", "Server title"}}, {{"id", "gone"}, {"title", "Gone"}}}}}}});
    SyncTasks();
    Db& db = Db::Instance();
    const std::string keptId = TaskOf("l1", "kept")->id, goneId = TaskOf("l1", "gone")->id;
    // The new reply tempts the pass into both mistakes: it has another title for "kept" and leaves
    // out "gone".
    Seed({{"tasks", {{"l1", {{{"id", "kept"}, {"title", "Server again"}}}}}}});
    // The listing is held back long enough for the edits below to land first.
    Fault({{"method", "GET"}, {"path", "/tasks$"}, {"then", {{"delay", 2}}}});
    fake_->Requests(true);
    // Waits until the fake has logged the request for the tasks, so the edits land after the pass
    // has asked and before the delayed reply arrives. The wait ends after about 10 seconds (2000
    // rounds of 5 ms) even if no request is seen, so the thread cannot hang the test.
    std::thread user([&] {
        for (int i = 0; i < 2000; ++i) {
            bool asked = false;
            for (const json& r : fake_->Requests()) asked |= r.at("path").get<std::string>().ends_with("/tasks");
            if (asked) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const std::string& id : {keptId, goneId}) {
            Task t = *db.GetTask(id);
            t.title = "Edited during the pass";
            t.dirty = true;
            db.SaveTask(t);
        }
    });
    SyncTasks();
    // The thread uses local variables by reference and writes the rows checked below, so it must
    // finish before the checks.
    user.join();
    EXPECT_EQ(db.GetTask(keptId)->title, "Edited during the pass");
    // The flag must stay set too: the edit has not been uploaded, and clearing it would leave the
    // task open to being overwritten or removed by a later download.
    EXPECT_TRUE(db.GetTask(keptId)->dirty);
    ASSERT_TRUE(db.GetTask(goneId));
    EXPECT_TRUE(db.GetTask(goneId)->dirty);
}

}  // namespace
}  // namespace qv::test
