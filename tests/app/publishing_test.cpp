// tests/app/publishing_test.cpp - the setting "publish" and the pass over a
// real database file, with the published files in a temporary folder: the
// busy form written and signed, no rewrite (and the modification time kept)
// when nothing changed, rewrites after an edit, a rename or a mode switch,
// failures recorded and retried with the old file kept, links planted at the
// temporary name, entries of deleted calendars, the worker, and a loop of
// real kill -9 during passes of a helper program.
#include "app/publishing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "support/store_test.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs publishing passes on the test's own thread and compares the stored entry, the text of the
// file and its modification time. A pass takes its time from the fixture's clock, so a test moves
// the clock forward to see whether an entry was touched. SetPublishConfig stores an entry and
// writes at once, while Publish with an empty id and false goes over all entries and writes only
// where something changed or the last write failed. The worker is tested by itself, and the last
// test shares the database file with a helper process that it kills.
constexpr int64_t kMonday = 1717405200;  // 2024-06-03T09:00:00Z
// Far from any time a rewrite could give a file, so finding it unchanged after a pass means the
// file was not replaced.
const fs::file_time_type kLongAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

// Looks at the name itself and does not follow a link, so a dangling link counts as existing. An
// error counts as missing and does not throw.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Gives an empty string when the file cannot be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Two calendars with one event each: cal-a is the one published and edited, cal-b shows that
// changes elsewhere leave it alone.
class PublishingTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Reads the member at each call, so adding to clock in a test takes effect in the next
        // pass.
        publishing.now = [this] { return clock; };
        Account account;
        account.id = "acc";
        account.provider = "local";
        account.name = "Mine";
        db.SaveAccount(account);
        AddCalendar("cal-a", "Team");
        AddCalendar("cal-b", "Home");
        meeting = AddEvent("cal-a", "Budget review");
        AddEvent("cal-b", "Dentist");
        // Stored a while ago: the row stamps count whole seconds, and an edit
        // must not land in the second of the first save.
        Statement age(db, "UPDATE events SET updated=updated-1000");
        age.Step();
    }

    // Saving under an id that exists changes that calendar, which is how a test renames cal-a.
    void AddCalendar(const std::string& id, const std::string& name) {
        Calendar calendar;
        calendar.id = id;
        calendar.accountId = "acc";
        calendar.name = name;
        db.SaveCalendar(calendar);
    }
    Event AddEvent(const std::string& calendarId, const std::string& title) {
        Event e;
        e.calendarId = calendarId;
        e.title = title;
        e.start = kMonday;
        e.end = kMonday + 3600;
        db.SaveEvent(e);
        // Returned after the save, so that a test can change the title and save the same event
        // again, as it does with meeting.
        return e;
    }

    // The stored entry, "sig" included.
    json Entry(const std::string& calendarId) { return db.GetSetting("publish", json::object()).value(calendarId, json()); }
    // Changes one entry and keeps the others. It goes past SetPublishConfig, so no pass runs and
    // the signature stays whatever the caller puts in.
    void StoreEntry(const std::string& calendarId, const json& entry) {
        json publish = db.GetSetting("publish", json::object());
        publish[calendarId] = entry;
        db.SetSetting("publish", publish);
    }

    test::TempDir out;
    EventService events{db};
    std::recursive_mutex lock;
    Publishing publishing{db, events, lock};
    int64_t clock = 1'780'000'000;
    Event meeting;
};

TEST_F(PublishingTest, BusyFormIsWrittenAndSigned) {
    const std::string path = out.File("team.ics");
    publishing.SetPublishConfig("cal-a", {{"path", path}, {"mode", "busy"}});

    const std::string text = ReadAll(path);
    EXPECT_TRUE(Contains(text, "SUMMARY:Busy")) << text;
    // The real title must not reach a busy file, whatever else the file holds.
    EXPECT_FALSE(Contains(text, "Budget")) << text;
    EXPECT_TRUE(Contains(text, "X-WR-CALNAME:Team")) << text;
    // The document is written under a temporary name first; after a good pass nothing may be left
    // there.
    EXPECT_FALSE(Exists(path + kPublishTempSuffix));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::owner_read);

    const json entry = Entry("cal-a");
    EXPECT_EQ(entry.at("sig"), publishing.Signature("cal-a", "busy", "Team"));
    // Spells out the form of the signature: the fingerprint of the calendar's data, the mode and
    // the name, joined by bars. A change in any of the three makes it differ from the stored one,
    // and that is what causes a rewrite.
    EXPECT_EQ(entry.at("sig"), db.CalendarFingerprint("cal-a") + "|busy|Team");
    EXPECT_EQ(entry.at("at"), clock);
    EXPECT_EQ(entry.at("error"), "");
    // The signature is never given out; the other calendar has no entry.
    EXPECT_EQ(publishing.GetPublishConfig("cal-a"),
              json({{"path", path}, {"mode", "busy"}, {"at", clock}, {"error", ""}}));
    EXPECT_TRUE(publishing.GetPublishConfig("cal-b").is_null());
}

TEST_F(PublishingTest, RewritesOnlyWhatChanged) {
    const std::string path = out.File("team.ics");
    // No mode is given, and the file comes out with the real titles, so full is the default.
    publishing.SetPublishConfig("cal-a", {{"path", path}});
    ASSERT_TRUE(Contains(ReadAll(path), "SUMMARY:Budget review"));

    const struct {
        const char* name;
        std::function<void()> change;
        const char* expected;  // in the rewritten file; nullptr: no rewrite
    } kCases[] = {
        {"nothing", [] {}, nullptr},
        {"another calendar's event", [this] { AddEvent("cal-b", "Swim"); }, nullptr},
        {"an edited event",
         [this] {
             meeting.title = "Budget review (moved)";
             db.SaveEvent(meeting);
         },
         "SUMMARY:Budget review (moved)"},
        {"a renamed calendar", [this] { AddCalendar("cal-a", "Team 2"); }, "X-WR-CALNAME:Team 2"},
        {"the mode switched",
         [this] {
             // The stored signature was made for the earlier mode, so it no longer matches the one
             // the pass computes, although no event changed.
             json entry = Entry("cal-a");
             entry["mode"] = "busy";
             StoreEntry("cal-a", entry);  // the signature stays as it was
         },
         "SUMMARY:Busy"},
    };
    // The cases share one file and run in order, each from the state the last one left.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int64_t before = Entry("cal-a").at("at").get<int64_t>();
        fs::last_write_time(path, kLongAgo);
        // Moves the clock even when no rewrite is expected; otherwise an entry stamped again would
        // look the same as an untouched one.
        clock += 60;
        c.change();
        publishing.Publish("", false);
        if (c.expected) {
            EXPECT_NE(fs::last_write_time(path), kLongAgo);
            EXPECT_TRUE(Contains(ReadAll(path), c.expected));
            EXPECT_EQ(Entry("cal-a").at("at"), clock);
        } else {
            EXPECT_EQ(fs::last_write_time(path), kLongAgo);
            // A calendar that is up to date keeps its entry as well as its file.
            EXPECT_EQ(Entry("cal-a").at("at"), before);
        }
        EXPECT_FALSE(Exists(path + kPublishTempSuffix));
    }

    // A forced pass rewrites an unchanged calendar.
    fs::last_write_time(path, kLongAgo);
    publishing.Publish("cal-a", true);
    EXPECT_NE(fs::last_write_time(path), kLongAgo);
}

TEST_F(PublishingTest, FailedWritesAreRecordedKeepTheOldFileAndAreRetried) {
    const std::string good = out.File("good.ics");
    publishing.SetPublishConfig("cal-a", {{"path", good}});
    // The text from before any edit. Each case below saves a new title, so a write that got
    // through to this file would make it differ.
    const std::string before = ReadAll(good);

    const struct {
        const char* name;
        std::string path;
        std::function<void()> prepare;
    } kCases[] = {
        {"a missing folder", out.File("missing/team.ics"), [] {}},
        {"a folder at the temporary name", good,
         [&] { fs::create_directory(good + kPublishTempSuffix); }},
        {"a folder at the path", out.File("folder.ics"), [this] { fs::create_directory(out.File("folder.ics")); }},
    };
    // The folder made in the second case stays at the temporary name through the third, which does
    // not mind because it publishes to another path.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        meeting.title = std::string("Edited for ") + c.name;
        db.SaveEvent(meeting);
        clock += 60;
        publishing.SetPublishConfig("cal-a", {{"path", c.path}});
        json entry = Entry("cal-a");
        EXPECT_EQ(entry.at("error"), "Cannot write " + c.path);
        // An empty signature matches no computed one, which is what makes the unforced pass below
        // try again without any further edit.
        EXPECT_EQ(entry.at("sig"), "");
        EXPECT_EQ(entry.at("at"), clock);
        EXPECT_EQ(ReadAll(good), before);

        // Not forced, nothing changed: tried again all the same.
        clock += 60;
        publishing.Publish("", false);
        entry = Entry("cal-a");
        // The new time proves the second attempt, since the error text is the same as before.
        EXPECT_EQ(entry.at("at"), clock);
        EXPECT_EQ(entry.at("error"), "Cannot write " + c.path);
        EXPECT_EQ(ReadAll(good), before);
        // A folder at the temporary name may stay, because the second case put it there itself. A
        // regular file would be the pass's own leftover, for example when the document was written
        // but could not be moved onto the folder in the third case.
        EXPECT_FALSE(Exists(c.path + kPublishTempSuffix) && fs::is_regular_file(c.path + kPublishTempSuffix));
    }

    // Once the way is clear the next pass writes and clears the error.
    fs::remove(good + kPublishTempSuffix);
    publishing.SetPublishConfig("cal-a", {{"path", good}});
    EXPECT_EQ(Entry("cal-a").at("error"), "");
    // The file jumps from the oldest title to the last one saved, as the edits in between were
    // never written to it.
    EXPECT_TRUE(Contains(ReadAll(good), "Edited for a folder at the path"));
}

TEST_F(PublishingTest, WhatHoldsTheTemporaryNameIsReplacedNeverFollowed) {
    const std::string path = out.File("team.ics");
    const std::string victim = out.File("victim.txt");
    std::ofstream(victim) << "keep me";
    const struct {
        const char* name;
        std::function<void()> plant;
    } kCases[] = {
        {"a link to another file", [&] { fs::create_symlink(victim, path + kPublishTempSuffix); }},
        {"a dangling link", [&] { fs::create_symlink(out.File("nowhere/x"), path + kPublishTempSuffix); }},
        {"a leftover of a cut pass", [&] { std::ofstream(path + kPublishTempSuffix) << "BEGIN:VCAL"; }},
    };
    // Each case relies on the one before it having left the temporary name free, because creating
    // a link fails where something exists.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.plant();
        publishing.SetPublishConfig("cal-a", {{"path", path}});
        EXPECT_EQ(Entry("cal-a").at("error"), "");
        // The link status is asked for on purpose: a planted link moved into place would otherwise
        // pass for the regular file it points to.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_TRUE(Contains(ReadAll(path), "SUMMARY:Budget review"));
        EXPECT_FALSE(Exists(path + kPublishTempSuffix));
        // Writing through the first link would have overwritten this text.
        EXPECT_EQ(ReadAll(victim), "keep me");
        // The dangling link points into a folder that does not exist, and the pass must not create
        // it.
        EXPECT_FALSE(Exists(out.File("nowhere")));
    }
}

TEST_F(PublishingTest, EntriesOfDeletedCalendarsGoAndEmptyPathsWriteNothing) {
    publishing.SetPublishConfig("cal-b", {{"path", out.File("home.ics")}});
    publishing.SetPublishConfig("cal-a", {{"mode", "busy"}});  // no path yet
    db.DeleteCalendar("cal-b");
    AddCalendar("cal-c", "Club");
    // The call names only cal-c, yet the entry of the deleted cal-b has to be gone when it
    // returns, while cal-a's stays.
    publishing.SetPublishConfig("cal-c", {{"path", out.File("club.ics")}});

    const json publish = db.GetSetting("publish", json::object());
    EXPECT_FALSE(publish.contains("cal-b"));
    ASSERT_TRUE(publish.contains("cal-a"));
    // Neither "at" nor "error" is there, because without a path no write was tried.
    EXPECT_EQ(publish.at("cal-a"), json({{"mode", "busy"}, {"sig", ""}}));
    EXPECT_TRUE(Exists(out.File("home.ics")));  // what was written stays
    EXPECT_TRUE(Exists(out.File("club.ics")));

    // Stop: the entry goes, the file stays, the other entries are untouched.
    publishing.SetPublishConfig("cal-c", nullptr);
    EXPECT_TRUE(publishing.GetPublishConfig("cal-c").is_null());
    EXPECT_TRUE(Exists(out.File("club.ics")));
    EXPECT_EQ(publishing.GetPublishConfig("cal-a"), json({{"mode", "busy"}}));
}

TEST_F(PublishingTest, UnreadableSettingIsNeitherTrustedNorOverwrittenBlindly) {
    // An array where an object is expected: the pass finds no entries in it and must not throw.
    db.SetSetting("publish", json::array({1, 2}));
    publishing.Publish("", true);  // nothing to do
    EXPECT_TRUE(publishing.GetPublishConfig("cal-a").is_null());
    db.SetSetting("publish", {{"cal-a", "not an entry"}});
    publishing.Publish("", true);
    // A pass leaves an entry it cannot read as it was, instead of replacing or dropping it.
    EXPECT_EQ(Entry("cal-a"), "not an entry");
    // Setting the calendar explicitly does replace the bad entry with a proper one.
    publishing.SetPublishConfig("cal-a", {{"path", out.File("team.ics")}});
    EXPECT_EQ(Entry("cal-a").at("error"), "");
    EXPECT_TRUE(Exists(out.File("team.ics")));
}

TEST(PublishWorker, RunsJobsInOrderAndFinishesThemWhenJoined) {
    std::mutex mutex;
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    PublishWorker worker;
    for (int i = 0; i < 20; ++i)
        worker.Post([&, i] {
            // An exception that left the worker's thread would end the whole program, so the
            // worker has to catch it and go on with the next job.
            if (i == 3) throw std::runtime_error("one job fails");
            std::lock_guard guard(mutex);
            done.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    worker.Join();
    // Twenty jobs less the one that throws. The list is read without the mutex because the join
    // has ended the thread that filled it.
    ASSERT_EQ(done.size(), 19u);
    for (std::size_t k = 1; k < done.size(); ++k) EXPECT_LT(done[k - 1], done[k]);
    for (const std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());

    // After the join a job runs at once, on the caller's thread.
    std::thread::id ranOn;
    worker.Post([&] { ranOn = std::this_thread::get_id(); });
    // Can be checked at once, since the job ran inside Post.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The published file through kill -9 at random moments of forced passes
// (each one switching the mode, so each replaces the file with a different
// document): it is always one whole document, busy or full, never a part.
TEST_F(PublishingTest, KillDuringPassesLeavesTheOldOrTheNewFileWhole) {
    // Makes the document long, so that a write takes long enough for a kill to land inside it.
    for (int i = 0; i < 1500; ++i) AddEvent("cal-a", "Session " + std::to_string(i) + " with a longer title");
    const std::string path = out.File("team.ics");
    // Drops the DTSTAMP lines, which depend on when a document was made, so that two documents of
    // the same content compare equal.
    const auto strip = [](const std::string& text) {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("DTSTAMP:", 0) != 0) kept += line + "\n";
        return kept;
    };
    const std::string full = strip(events.PublishCalendarIcs("cal-a", "full"));
    const std::string busy = strip(events.PublishCalendarIcs("cal-a", "busy"));
    ASSERT_NE(full, busy);

    const auto started = std::chrono::steady_clock::now();
    // Gives the time of one pass for the delays below and also stores the path, which the helper
    // needs because it sets only the mode.
    publishing.SetPublishConfig("cal-a", {{"path", path}});
    const auto onePass = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(strip(ReadAll(path)), full);

    std::mt19937 random(20261226);
    // From nothing up to four passes and a millisecond more: a pass of 5000 microseconds gives
    // delays of 0 to 21000, so kills fall at different stages of several passes.
    std::uniform_int_distribution<long long> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(onePass).count() * 4 + 1000);
    int sawFull = 0, sawBusy = 0, cutWrites = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(ready[1], 1);
            execl(QV_PUBLISH_LOOP, QV_PUBLISH_LOOP, dir.File("quorvanta.db").c_str(), "cal-a", nullptr);
            // Reached only when the helper could not be started. It leaves at once, without
            // running the test program's own exit handlers in the child.
            _exit(127);
        }
        // The parent must give up its copy of the writing end, or the read below would wait
        // forever if the helper died before sending its byte.
        close(ready[1]);
        char byte = 0;
        // The byte comes once the database is open, so the delay counts from there and not from
        // the start of the process.
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the helper did not start";
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        // Once the child is reaped nothing writes to the file any more, and the checks below see a
        // settled state.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself";

        // Something at the temporary name means the kill came before the finished document was
        // moved into place. It is only counted, as it depends on timing.
        if (Exists(path + kPublishTempSuffix)) ++cutWrites;
        const std::string now = strip(ReadAll(path));
        if (now == full) ++sawFull;
        else if (now == busy) ++sawBusy;
        else ADD_FAILURE() << "a partial file of " << now.size() << " bytes";
    }
    EXPECT_GT(sawFull + sawBusy, 0);
    std::printf("kill loop: %d rounds ended on the full file, %d on the busy one, %d cut a write short; one pass "
                "took %lld us\n",
                sawFull, sawBusy, cutWrites,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(onePass).count()));

    // Whatever a killed pass left at the temporary name goes with the next one.
    publishing.SetPublishConfig("cal-a", {{"mode", "full"}});
    EXPECT_EQ(Entry("cal-a").at("error"), "");
    EXPECT_EQ(strip(ReadAll(path)), full);
    EXPECT_FALSE(Exists(path + kPublishTempSuffix));
}

}  // namespace
}  // namespace qv
