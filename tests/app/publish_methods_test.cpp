// tests/app/publish_methods_test.cpp - picking, setting and opening published
// calendars through the bridge over a real database file, with the recording
// desktop for the save dialog and the opener: the answer before the file
// exists, failures before any dialog, modes, stop, folders that may and may
// not be opened, and the controller joining the publish worker before its
// last pass.
#include "app/publish_methods.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_controller.h"
#include "app/methods_fixture.h"
#include "app/publishing.h"
#include "calendar/reminder_engine.h"

namespace qv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Calls the three publishing methods by name through the bridge, over a database holding one
// account, one calendar and one event. Results are checked in up to three places: the method's
// answer, the stored setting "publish" and the disk. Picking leaves its work to the worker, so a
// test joins the worker before it looks at the file or the entry; setting and opening are checked
// straight after the call. The last test leaves the methods aside and watches the order of the
// controller's shutdown.
class PublishMethods : public test::MethodsTest {
protected:
    void SetUp() override {
        // The table freezes when the fixture attaches its window.
        bridge.Register("calendars.publish.pick", CalendarsPublishPick, true);
        bridge.Register("calendars.publish.set", CalendarsPublishSet, false);
        bridge.Register("calendars.publish.openFolder", CalendarsPublishOpenFolder, false);
        // The pointer refers to a member of this fixture, so TearDown has to take it back before
        // the fixture is destroyed.
        qv::testing::SetPublishServices(&publishServices);
        MethodsTest::SetUp();
        AddAccount("acc", "local");
        Calendar calendar;
        calendar.id = "cal-a";
        calendar.accountId = "acc";
        // The colon and the question mark are there for the save dialog: the pick test expects
        // both as underscores in the suggested name, "Team_ plan_.ics".
        calendar.name = "Team: plan?";
        db.SaveCalendar(calendar);
        Event e;
        e.calendarId = "cal-a";
        e.title = "Budget review";
        e.start = kStart;
        e.end = kStart + 3600;
        db.SaveEvent(e);
    }
    void TearDown() override {
        // Joined first, so that a job still queued finishes while the database and the publishing
        // services it works with exist.
        worker.Join();
        MethodsTest::TearDown();
        qv::testing::SetPublishServices(nullptr);
    }

    // A file that cannot be opened gives an empty string, so a search in it fails the test without
    // an exception.
    std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The whole setting, keyed by calendar id; an empty object when nothing was ever stored.
    json Stored() { return db.GetSetting("publish", json::object()); }

    test::TempDir out;
    std::recursive_mutex lock;
    // The order of these members matters: publishing takes the lock, and publishServices is built
    // from publishing and the worker, so each stands after what it uses. Destruction runs the
    // other way round.
    Publishing publishing{db, events, lock};
    PublishWorker worker;
    PublishServices publishServices{publishing, worker};
};

TEST_F(PublishMethods, PickAnswersThePathThenTheWorkerStoresAndWrites) {
    const std::string path = out.File("team.ics");
    desktop.saveFileAnswer = path;
    {
        // A pass in progress holds the lock: the dialog's answer does not wait.
        std::lock_guard busy(lock);
        // The lock is recursive and would let a pass on this thread through. The file is missing
        // on the next line because the write belongs to the worker's thread, which has to wait
        // until this scope ends.
        EXPECT_EQ(Result("calendars.publish.pick", {{"id", "cal-a"}, {"mode", "busy"}}), path);
        EXPECT_FALSE(fs::exists(path));
    }
    worker.Join();
    EXPECT_NE(ReadAll(path).find("SUMMARY:Busy"), std::string::npos);
    EXPECT_EQ(Stored().at("cal-a").at("path"), path);
    EXPECT_EQ(Stored().at("cal-a").at("mode"), "busy");
    EXPECT_EQ(Stored().at("cal-a").at("error"), "");

    // Comparing the whole list also proves that picking made no other desktop call.
    EXPECT_EQ(desktop.Calls(), std::vector<std::string>{"saveFile Save As | Team_ plan_.ics"});
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].parent, window);
    ASSERT_EQ(desktop.requests[0].filters.size(), 2u);
    EXPECT_EQ(desktop.requests[0].filters[0].name, "iCalendar files (*.ics)");
}

TEST_F(PublishMethods, PickRefusesBeforeAnyDialogAndStoresNothingWhenCancelled) {
    // A usable answer is ready, so a refused call that opened the dialog anyway would show up in
    // the list of calls below.
    desktop.saveFileAnswer = out.File("x.ics");
    EXPECT_EQ(Error("calendars.publish.pick", {{"id", "nope"}}), "calendar not found");
    EXPECT_NE(Error("calendars.publish.pick", json::object()).find("'id'"), std::string::npos);
    EXPECT_NE(Error("calendars.publish.pick", {{"id", 7}}).find("string"), std::string::npos);
    EXPECT_TRUE(desktop.Calls().empty());

    desktop.saveFileAnswer.reset();
    EXPECT_TRUE(Result("calendars.publish.pick", {{"id", "cal-a"}}).is_null());
    // Joined before looking, so that a job posted in spite of the cancel would have stored its
    // entry by now.
    worker.Join();
    EXPECT_EQ(Stored(), json::object());
}

TEST_F(PublishMethods, SetStoresTheModeRewritesNowAndStops) {
    const std::string path = out.File("team.ics");
    // Runs on this thread and has written the file when it returns; the loop below needs that file
    // to set its time back.
    publishing.SetPublishConfig("cal-a", {{"path", path}, {"mode", "busy"}});

    const struct {
        json params;
        const char* mode;
    } kCases[] = {
        {{{"id", "cal-a"}, {"mode", "other"}}, "full"},
        {{{"id", "cal-a"}, {"mode", "busy"}}, "busy"},
        {{{"id", "cal-a"}, {"mode", nullptr}}, "full"},
        {{{"id", "cal-a"}}, "full"},  // the mode stays; the file is written again
    };
    // The cases build on one another: each starts with the mode the one before it left. The last
    // passes no mode and gets "full" only because the null before it switched "busy" back.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.params.dump());
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
        // Read back instead of reusing the value just set, because a file system may round the
        // time it stores.
        const fs::file_time_type before = fs::last_write_time(path);
        const json answer = Result("calendars.publish.set", c.params);
        EXPECT_EQ(answer.at("mode"), c.mode);
        EXPECT_EQ(answer.at("path"), path);
        EXPECT_EQ(answer.at("error"), "");
        EXPECT_FALSE(answer.contains("sig"));
        EXPECT_NE(fs::last_write_time(path), before);
    }

    // A calendar without an entry gets one without a path, which writes nothing.
    Calendar other;
    other.id = "cal-b";
    other.accountId = "acc";
    other.name = "Home";
    db.SaveCalendar(other);
    EXPECT_EQ(Result("calendars.publish.set", {{"id", "cal-b"}}), json::object());

    // Stopping removes this calendar's entry alone and leaves the published file on disk.
    EXPECT_TRUE(Result("calendars.publish.set", {{"id", "cal-a"}, {"stop", true}}).is_null());
    EXPECT_FALSE(Stored().contains("cal-a"));
    EXPECT_TRUE(Stored().contains("cal-b"));
    EXPECT_TRUE(fs::exists(path));

    EXPECT_NE(Error("calendars.publish.set", json::object()).find("'id'"), std::string::npos);
    EXPECT_NE(Error("calendars.publish.set", {{"id", "cal-a"}, {"stop", "yes"}}).find("boolean"), std::string::npos);
}

TEST_F(PublishMethods, OpenFolderOpensOnlyAnAbsoluteFolder) {
    std::ofstream(out.File("plain.txt")) << "not a folder";
    fs::create_symlink(out.File("plain.txt"), out.File("link-to-file"));
    fs::create_symlink(out.path(), out.File("link-to-folder"));
    const std::string base = out.path();
    const struct {
        json entry;                         // null: no entry
        std::optional<std::string> folder;  // handed to the opener; nullopt: false
    } kCases[] = {
        {nullptr, std::nullopt},
        {json::object(), std::nullopt},
        {{{"path", ""}}, std::nullopt},
        {{{"path", 7}}, std::nullopt},
        {"not an entry", std::nullopt},
        {{{"path", base + "/team.ics"}}, base},
        {{{"path", base + "/plain.txt"}}, base},  // the folder of a file
        {{{"path", base + "/link-to-folder/team.ics"}}, base + "/link-to-folder"},
        {{{"path", "/team.ics"}}, "/"},
        {{{"path", base + "/plain.txt/team.ics"}}, std::nullopt},
        {{{"path", base + "/link-to-file/team.ics"}}, std::nullopt},
        {{{"path", base + "/missing/team.ics"}}, std::nullopt},
        {{{"path", "team.ics"}}, std::nullopt},
        {{{"path", "relative/team.ics"}}, std::nullopt},
    };
    // Only the folder has to exist, not the file: base + "/team.ics" was never written and still
    // opens base. A link to a folder is handed over under its own name, unresolved, while a link
    // to a plain file counts as no folder.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.entry.dump());
        db.SetSetting("publish", c.entry.is_null() ? json::object() : json{{"cal-a", c.entry}});
        desktop.ClearCalls();
        const json answer = Result("calendars.publish.openFolder", {{"id", "cal-a"}});
        EXPECT_EQ(answer, c.folder.has_value());
        if (c.folder) EXPECT_EQ(desktop.Calls(), std::vector<std::string>{"open file://" + *c.folder});
        else EXPECT_TRUE(desktop.Calls().empty());
    }

    // The folder is fine here and the opener fails, which comes back as the answer false and not
    // as an error.
    desktop.openUriAnswer = false;
    db.SetSetting("publish", {{"cal-a", {{"path", out.File("team.ics")}}}});
    EXPECT_EQ(Result("calendars.publish.openFolder", {{"id", "cal-a"}}), false);
    EXPECT_NE(Error("calendars.publish.openFolder", json::object()).find("'id'"), std::string::npos);
}

// What the controller's last pass depends on: a file chosen just before the
// exit is stored and written first.
TEST_F(PublishMethods, ShutdownFinishesThePublishWorkerBeforeTheLastPass) {
    struct RecordingPublisher : Publisher {
        void Publish(const std::string&, bool) override {
            std::lock_guard guard(mutex);
            log.push_back("pass");
        }
        // Guards the log, since the job appends to it from the worker's thread.
        std::mutex mutex;
        std::vector<std::string> log;
    } publisher;
    ReminderEngine reminders(db);
    AppController controller({db, events, reminders, scheduler, network, bridge, desktop});
    controller.Shell().publisher = &publisher;
    controller.Shell().cancelSignIn = nullptr;

    controller.PublishJobs().Post([&publisher] {
        // Long enough that a pass not waiting for the job would come first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard guard(publisher.mutex);
        publisher.log.push_back("job");
    });
    controller.Shutdown();
    // Had the pass not waited for the job, "pass" would stand first; the exact comparison also
    // allows one pass only.
    EXPECT_EQ(publisher.log, (std::vector<std::string>{"job", "pass"}));
}

}  // namespace
}  // namespace qv
