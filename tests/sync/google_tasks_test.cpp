// Google Tasks sync against the fake: when a pass is due (and that nothing
// is asked when none is), the request bodies, incoming tasks, the full and
// incremental listings with their updatedMin, pages, 403 on the list of
// lists, vanished lists and tasks, and tombstones.
#include <gtest/gtest.h>

#include "foundation/encoding.h"
#include "sync/google_sync_fixture.h"
#include "sync/google_tasks.h"
#include "sync/sync_thread_flags.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Runs GoogleProvider's task sync against the fake and compares the requests sent, the local rows
// and the stored bookkeeping. SyncTasks on an account uploads dirty tasks and asks for the lists
// only when forced or when tasksPulledAt is old enough. FetchTasks then chooses a full or
// incremental listing for one list from the fullAt and updatedMin kept in its extra data. Instead
// of waiting, the tests move these stored times or the fake's clock. Reading the request log
// empties it, so each check covers the requests since the last read.
constexpr int64_t kServerTime = 1893456000;  // 2030-01-01T00:00:00Z on the fake's clock

class GoogleTasksTest : public GoogleSyncTest {
protected:
    // The SyncTasks helper resets the flag only when the provider returns normally. After an
    // expected exception it is still set, and without this reset the next test could run forced.
    void TearDown() override {
        SyncThreadFlags::forcedSync = false;
        GoogleSyncTest::TearDown();
    }
    void SeedTasks(const json& data) { fake_->Seed("google_tasks", data); }
    json TasksState() { return fake_->State("google_tasks"); }
    // Gives a JSON null when the list or the task is not on the fake.
    json ServerTask(const std::string& list, const std::string& id) {
        for (const json& t : TasksState()["tasks"].value(list, json::array()))
            if (t["id"] == id) return t;
        return nullptr;
    }
    // Moves the fake's clock; the token it accepts is issued again from there.
    void Clock(int64_t t) {
        fake_->Call({{"cmd", "clock"}, {"now", t}});
        // The lifetime of 86400 s leaves the token valid across the one-hour jump made later.
        fake_->Seed("oauth", {{"accessTokens", {{{"token", kGoogleToken}, {"client", "test-google-client"}, {"expiresIn", 86400}}}}});
    }
    // Each call uses a new provider, so whatever carries over between passes lies in the account
    // or the database. The pass updates the fixture's account in place, which is why tests read
    // and edit account.config directly.
    void SyncTasks(bool forced) {
        SyncThreadFlags::forcedSync = forced;
        GoogleProvider provider;
        provider.SyncTasks(account);
        SyncThreadFlags::forcedSync = false;
    }
    // A forced list pass; the log cleared before it.
    std::vector<std::string> ListPass() {
        RawRequests();
        SyncTasks(true);
        return Requests();
    }
    // A missing list marks the test as failed but does not stop it; the caller goes on with an
    // empty TaskList.
    TaskList LocalList(const std::string& remoteId) {
        for (const TaskList& l : Db::Instance().ListTaskLists(account.id))
            if (l.remoteId == remoteId) return l;
        ADD_FAILURE() << "no list " << remoteId;
        return {};
    }
    std::optional<Task> LocalTask(const std::string& list, const std::string& remoteId) {
        return Db::Instance().FindTaskByRemoteId(LocalList(list).id, remoteId);
    }
    // The listing requests of a log.
    static std::vector<std::string> Listings(const std::vector<std::string>& log) {
        std::vector<std::string> out;
        // The prefix leaves out the request for the list of lists, which goes to /users/@me/lists,
        // and the GET leaves out uploads.
        for (const std::string& line : log)
            if (line.rfind("GET /tasks/v1/lists/", 0) == 0) out.push_back(line);
        return out;
    }
    void Dirty(Task& task) {
        task.dirty = true;
        Db::Instance().SaveTask(task);
    }
};

TEST_F(GoogleTasksTest, IntervalSetting) {
    // Numbers and numeric text are used, cut to whole minutes (45.9 gives 45) and raised to at
    // least 15. Any other type gives the default of 60; a bool does not count as 1.
    const struct {
        const char* name;
        json value;  // null: not stored
        int minutes;
    } kCases[] = {{"missing", nullptr, 60}, {"below the floor", 5, 15}, {"the floor", 15, 15}, {"longer", 90, 90},
                  {"a text that is no number", "often", 60}, {"a number as text", "30", 30}, {"a float", 45.9, 45},
                  {"a bool", true, 60}, {"an object", json::object(), 60}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A stored value stays for the following cases, so the "missing" case has to come first.
        if (!c.value.is_null()) Db::Instance().SetSetting("tasksSyncIntervalMin", c.value);
        EXPECT_EQ(GoogleTasksIntervalMinutes(), c.minutes);
    }
}

TEST_F(GoogleTasksTest, NothingDueAsksNothingDirtyTasksUploadOnly) {
    SeedTasks({{"lists", {{{"id", "L1"}, {"title", "Mine"}}}}, {"tasks", {{"L1", {{{"id", "t1"}, {"title", "One"}}}}}}});
    ListPass();
    const int64_t pulledAt = account.config.value("tasksPulledAt", int64_t{0});
    EXPECT_NEAR(static_cast<double>(pulledAt), static_cast<double>(StoreNow()), 5.0);

    // 30 minutes ago with an interval of 60, and nothing dirty: not even the
    // expired token is refreshed.
    const int64_t halfHourAgo = StoreNow() - 1800;  // read once: the clock may tick during the test
    // 1800 s is short of the default 60 minutes, so no list pass is due.
    account.config["tasksPulledAt"] = halfHourAgo;
    account.config["expiresAt"] = 0;
    SyncTasks(false);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(account.status, "");

    // One dirty task: a token, then its upload alone.
    StoreTokens(account, OAuthToken{kGoogleToken, "", "", StoreNow() + 3600});
    Task t1 = *LocalTask("L1", "t1");
    t1.title = "One, edited";
    Dirty(t1);
    // The list pass is still not due, so an unforced pass sends the edit and asks for no listing.
    SyncTasks(false);
    EXPECT_EQ(Requests(), std::vector<std::string>{"PATCH /tasks/v1/lists/L1/tasks/t1"});
    EXPECT_EQ(account.config["tasksPulledAt"], halfHourAgo) << "an upload is no list pass";
    EXPECT_FALSE(LocalTask("L1", "t1")->dirty);

    // The interval has run out, or the pass is forced: the lists are asked.
    for (int64_t ago : {3600, 0}) {
        SCOPED_TRACE(ago);
        // 3600 s is the default interval, so reaching it is enough. With 0 s only the forced flag
        // can bring the pass about.
        account.config["tasksPulledAt"] = StoreNow() - ago;
        SyncTasks(ago == 0);
        const std::vector<std::string> log = Requests();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "GET /tasks/v1/users/@me/lists?maxResults=100");
    }
    // The account's switch wins even over a forced pass.
    account.config["tasksEnabled"] = false;
    SyncTasks(true);
    EXPECT_TRUE(Requests().empty()) << "switched off";
}

TEST_F(GoogleTasksTest, RequestBodies) {
    SeedTasks({{"lists", {{{"id", "L1"}, {"title", "Mine"}}}},
               {"tasks", {{"L1", {{{"id", "t1"}, {"title", "One"}, {"notes", "n"}, {"due", "2024-03-01T00:00:00.000Z"}}}}}}});
    ListPass();
    Task t1 = *LocalTask("L1", "t1");
    // Zero means no due date. The PATCH must carry it as an explicit null, because a field left
    // out of a PATCH keeps its old value at the service.
    t1.due = 0;
    t1.done = true;
    t1.completedAt = 1;
    Dirty(t1);
    Task fresh;
    fresh.listId = LocalList("L1").id;
    fresh.title = "New";
    fresh.due = *ParseDateTime("2024-03-05");
    // Neither this order nor the completedAt set above appears in the expected bodies; completion
    // travels as the status alone.
    fresh.order = 7;
    Dirty(fresh);
    RawRequests();
    SyncTasks(false);

    json writes = json::array();
    for (const json& r : RawRequests())
        writes.push_back({r["method"].get<std::string>() + " " + r["path"].get<std::string>(), json::parse(r["body"].get<std::string>())});
    // Sorting makes the check independent of the order of the two uploads; by its text, PATCH
    // comes before POST.
    std::sort(writes.begin(), writes.end());
    EXPECT_EQ(writes, json::parse(R"([
        ["PATCH /tasks/v1/lists/L1/tasks/t1", {"title": "One", "notes": "n", "status": "completed", "due": null, "id": "t1"}],
        ["POST /tasks/v1/lists/L1/tasks", {"title": "New", "notes": "", "status": "needsAction", "due": "2024-03-05T00:00:00.000Z"}]])"));
    const json server = ServerTask("L1", "t1");
    EXPECT_FALSE(server.contains("due"));
    EXPECT_EQ(server["status"], "completed");
    // After the POST the local row takes over the id and etag that the service gave the task, and
    // its dirty mark is cleared.
    const Task created = *Db::Instance().GetTask(fresh.id);
    EXPECT_FALSE(created.dirty);
    EXPECT_EQ(ServerTask("L1", created.remoteId)["title"], "New");
    EXPECT_EQ(created.etag, ServerTask("L1", created.remoteId)["etag"]);
}

TEST_F(GoogleTasksTest, IncomingTasks) {
    SeedTasks({{"lists", {{{"id", "L1"}, {"title", "Mine"}}}},
               {"tasks", {{"L1", json::parse(R"([
        {"id": "due", "title": "Due", "due": "2024-03-05T15:30:00.000Z", "position": "00000000000000000001"},
        {"id": "done", "title": "Done", "status": "completed", "completed": "2024-03-06T10:00:00.000Z", "position": "00000000000000000123"},
        {"id": "short", "position": "000000123"},
        {"id": "hidden", "title": "Hidden", "hidden": true, "status": "completed", "position": "00000000000000000200"}])")}}}});
    ListPass();
    const Task due = *LocalTask("L1", "due");
    EXPECT_EQ(due.due, *ParseDateTime("2024-03-05")) << "the UTC midnight of its day";
    EXPECT_FALSE(due.done);
    EXPECT_EQ(due.completedAt, 0);
    // Position "00000000000000000001" is cut to "000000000", which gives 0, while the nine
    // characters "000000123" of the short one give 123.
    EXPECT_EQ(due.order, 0) << "only the first nine characters count";
    const Task done = *LocalTask("L1", "done");
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.completedAt, *ParseDateTime("2024-03-06T10:00:00Z"));
    EXPECT_EQ(done.due, 0);
    const Task shortPosition = *LocalTask("L1", "short");
    EXPECT_EQ(shortPosition.order, 123);
    EXPECT_EQ(shortPosition.title, "");
    EXPECT_TRUE(LocalTask("L1", "hidden")) << "hidden tasks are listed";
    EXPECT_EQ(LocalList("L1").name, "Mine");
}

TEST_F(GoogleTasksTest, FullThenIncrementalListings) {
    // Setting the fake's clock to 2030 keeps it apart from the local clock, so the checks can tell
    // which one a stored time came from: updatedMin the server's, fullAt the local one.
    Clock(kServerTime);
    SeedTasks({{"lists", {{{"id", "L1"}, {"title", "Mine"}}}},
               {"tasks", {{"L1", json::parse(R"([{"id": "a", "title": "A"}, {"id": "b", "title": "B"}, {"id": "c", "title": "C"}])")}}}});
    std::vector<std::string> listings = Listings(ListPass());
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0], "GET /tasks/v1/lists/L1/tasks?showCompleted=true&showHidden=true&maxResults=100") << "the first is full";
    TaskList list = LocalList("L1");
    // Here the bound is 2029-12-31T23:58:00Z. The two minutes make successive listings overlap, so
    // a change close to the boundary is listed again rather than missed.
    EXPECT_EQ(list.extra["updatedMin"], FormatUtcDateTime(kServerTime - 120)) << "the server's clock less 120 s";
    const int64_t fullAt = list.extra.value("fullAt", int64_t{0});
    EXPECT_NEAR(static_cast<double>(fullAt), static_cast<double>(StoreNow()), 5.0);

    // An hour later on the server: incremental, with deleted items; a dirty one stays.
    Clock(kServerTime + 3600);
    Task b = *LocalTask("L1", "b");
    b.title = "B here";
    Dirty(b);
    SeedTasks({{"tasks", {{"L1", json::parse(R"([{"id": "a", "title": "A", "deleted": true}, {"id": "b", "title": "B", "deleted": true},
        {"id": "d", "title": "D"}])")}}}});
    // FetchTasks is called directly, so no upload runs before it and b is still dirty when its
    // deletion arrives. The token is set by hand because no account pass supplies it.
    GoogleProvider provider;
    provider.SetAccessToken(kGoogleToken);
    RawRequests();
    provider.FetchTasks(list);
    listings = Listings(Requests());
    ASSERT_EQ(listings.size(), 1u);
    // Only the incremental listing asks for deleted items, since that is how it learns of
    // removals. Its bound is the one stored by the previous listing, with the colons encoded.
    EXPECT_EQ(listings[0], "GET /tasks/v1/lists/L1/tasks?showCompleted=true&showHidden=true&maxResults=100&showDeleted=true&updatedMin=" +
                               UrlEncode(FormatUtcDateTime(kServerTime - 120)));
    EXPECT_FALSE(LocalTask("L1", "a"));
    EXPECT_EQ(LocalTask("L1", "b")->title, "B here") << "dirty: kept";
    EXPECT_TRUE(LocalTask("L1", "c"));
    EXPECT_TRUE(LocalTask("L1", "d"));
    list = LocalList("L1");
    // The bound moves on with the server's clock, to 2030-01-01T00:58:00Z.
    EXPECT_EQ(list.extra["updatedMin"], FormatUtcDateTime(kServerTime + 3600 - 120));
    EXPECT_EQ(list.extra["fullAt"], fullAt) << "no full listing";

    // A Date header that cannot be read: the local clock less 120 s.
    SeedTasks({{"dateHeader", "sometime"}});
    provider.FetchTasks(list);
    const int64_t bound = *ParseDateTime(LocalList("L1").extra.value("updatedMin", std::string()));
    EXPECT_NEAR(static_cast<double>(bound), static_cast<double>(StoreNow() - 120), 5.0);
    SeedTasks({{"dateHeader", nullptr}});

    // 24 hours after the last full listing: full again; tasks missing from it
    // go unless dirty (c was deleted at the service, x never existed there).
    SeedTasks({{"tasks", {{"L1", json::parse(R"([{"id": "c", "title": "C", "deleted": true}])")}}}});
    // The stray has a remote id and is not dirty, so it looks like a task uploaded earlier that
    // the service no longer has.
    Task stray;
    stray.listId = list.id;
    stray.remoteId = "x";
    Db::Instance().SaveTask(stray);
    list = LocalList("L1");
    // Moved back by exactly 24 hours, which already counts as due for a full listing.
    list.extra["fullAt"] = StoreNow() - 86400;
    Db::Instance().SaveTaskList(list);
    RawRequests();
    provider.FetchTasks(list);
    listings = Listings(Requests());
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].find("updatedMin"), std::string::npos) << listings[0];
    // A full listing does not show deleted items, so c goes because it is absent, not because it
    // is marked deleted.
    EXPECT_FALSE(LocalTask("L1", "c"));
    EXPECT_FALSE(LocalTask("L1", "x"));
    EXPECT_TRUE(LocalTask("L1", "b")) << "dirty: kept";
    // Seeding c left the fake's other tasks in place, so d is still listed and survives.
    EXPECT_TRUE(LocalTask("L1", "d"));
    EXPECT_GT(LocalList("L1").extra.value("fullAt", int64_t{0}), StoreNow() - 60);
}

TEST_F(GoogleTasksTest, PagesListsAnd403) {
    json tasks = json::array();
    for (int i = 0; i < 5; ++i) tasks.push_back({{"id", "t" + std::to_string(i)}, {"title", "T"}});
    // With two items a page, the five tasks of L1 come as 2, 2 and 1; the two lists fit on one
    // page.
    SeedTasks({{"pageSize", 2},
               {"lists", {{{"id", "L1"}, {"title", "First"}}, {{"id", "L2"}, {"title", "Second"}}}},
               {"tasks", {{"L1", tasks}}}});
    std::vector<std::string> listings = Listings(ListPass());
    ASSERT_EQ(listings.size(), 4u) << "three pages of L1, one of L2";
    // Entries 1 and 2 are the later pages of L1. Entry 0 starts L1, and entry 3 is the single page
    // of L2.
    for (int i : {1, 2}) EXPECT_NE(listings[i].find("&pageToken=tp-"), std::string::npos) << listings[i];
    // The fake's tokens contain "/+=". Sent unencoded, the plus could be read as a space and the
    // token would no longer match.
    EXPECT_NE(listings[1].find("%2F%2B%3D"), std::string::npos) << "page tokens encoded";
    EXPECT_EQ(Db::Instance().ListTasks(LocalList("L1").id, true).size(), 5u);
    // The order is the list's place in the service's answer, counted from 0; it drops to 0 below
    // once L1 is gone.
    EXPECT_EQ(LocalList("L2").order, 1);

    // This list has no remote id, so its absence from the service's answer must not remove it.
    TaskList localOnly;
    localOnly.accountId = account.id;
    localOnly.id = "local-list";
    localOnly.name = "Never uploaded";
    Db::Instance().SaveTaskList(localOnly);
    // The local id is read before the removal, because LocalList would report a failure
    // afterwards.
    const std::string l1 = LocalList("L1").id;
    SeedTasks({{"removeLists", {"L1"}}});
    ListPass();
    EXPECT_FALSE(Db::Instance().GetTaskList(l1));
    EXPECT_TRUE(Db::Instance().ListTasks(l1, true).empty()) << "its tasks went with it";
    EXPECT_TRUE(Db::Instance().GetTaskList("local-list"));
    EXPECT_EQ(LocalList("L2").order, 0);

    // Erased so that the check below shows whether a refused pass writes the time again.
    account.config.erase("tasksPulledAt");
    SeedTasks({{"listsStatus", 403}});
    // A 403 on the list of lists ends the pass quietly: no exception and no further request. The
    // 500 below is thrown as an error.
    EXPECT_EQ(ListPass(), std::vector<std::string>{"GET /tasks/v1/users/@me/lists?maxResults=100"});
    EXPECT_FALSE(account.config.contains("tasksPulledAt")) << "every pass asks again";
    SeedTasks({{"listsStatus", 500}});
    try {
        SyncTasks(true);
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Google Tasks lists: HTTP 500 Tasks are not enabled");
    }
}

TEST_F(GoogleTasksTest, Tombstones) {
    SeedTasks({{"lists", {{{"id", "L1"}, {"title", "Mine"}}}},
               {"tasks", {{"L1", json::parse(R"([{"id": "a"}, {"id": "b"}, {"id": "c"}])")}}}});
    ListPass();
    const std::string listId = LocalList("L1").id;
    // With an empty id this builds a deleted task that the service never saw; otherwise it marks
    // the synced local copy as deleted.
    const auto tombstone = [&](const std::string& remoteId) {
        Task t = remoteId.empty() ? Task{} : *LocalTask("L1", remoteId);
        t.listId = listId;
        if (remoteId.empty()) t.title = "never uploaded";
        t.deleted = true;
        Dirty(t);
        return t;
    };
    SeedTasks({{"tasks", {{"L1", json::parse(R"([{"id": "b", "deleted": true}])")}}}});  // 410 there
    tombstone("a");
    tombstone("b");
    tombstone("");
    Task ghost;
    ghost.listId = listId;
    ghost.remoteId = "ghost";  // 404 there
    ghost.deleted = true;
    Dirty(ghost);
    RawRequests();
    // Unforced and just after a list pass, so only the tombstones are sent.
    SyncTasks(false);
    std::vector<std::string> log = Requests();
    std::sort(log.begin(), log.end());
    // Four tombstones give three requests, as the one without a remote id has nothing to delete at
    // the service. The 410 for b and the 404 for ghost count as done, so their local rows go too.
    EXPECT_EQ(log, (std::vector<std::string>{"DELETE /tasks/v1/lists/L1/tasks/a", "DELETE /tasks/v1/lists/L1/tasks/b",
                                             "DELETE /tasks/v1/lists/L1/tasks/ghost"}));
    EXPECT_EQ(Db::Instance().ListTasks(listId, true).size(), 1u) << "only c is left";
    // The fake keeps a deleted task with a mark instead of dropping it.
    EXPECT_TRUE(ServerTask("L1", "a").value("deleted", false));

    const Task c = tombstone("c");
    Fault({{"method", "DELETE"}, {"then", {{"status", 500}}}});
    try {
        SyncTasks(false);
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        // The faked answer has no body, so the message ends at the status code.
        EXPECT_STREQ(e.what(), "Saving Google task: HTTP 500");
    }
    EXPECT_TRUE(Db::Instance().GetTask(c.id)) << "the tombstone stays for the next pass";
}

}  // namespace
}  // namespace qv::test
