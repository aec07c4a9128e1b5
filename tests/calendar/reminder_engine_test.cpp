// The reminder engine on a real database file with a clock of the test's own:
// what is due when, each reminder once (also across a restart), the payload,
// all-day and series reminders, overrides, disabled calendars and the switch,
// snoozing, a failing callback or purge losing nothing, reminders set further
// ahead than eight days, the purge and the maintenance; the expansion a scan
// keeps for the next ones, against every change of the store, the clock and
// a fresh scan; then the thread: ticks, waking and stopping.
#include "calendar/reminder_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/record_json.h"
#include "foundation/protected_value.h"
#include "foundation/translations.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;
constexpr int64_t kMinute = 60;

using test::Utc;

// 2026-05-05 10:00 UTC: the start of most events below.
const int64_t kTen = Utc(2026, 5, 5, 10);

class ReminderEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        SetTranslations(json::object());
        path_ = dir_.File("quorvanta.db");
        db_ = std::make_unique<Db>();
        db_->Open(path_);
        AddAccount(*db_);
        AddCalendar("work", "#2DB37A", true);
        engine_ = MakeEngine();
    }
    void TearDown() override {
        engine_.reset();
    }

    std::unique_ptr<ReminderEngine> MakeEngine() {
        auto engine = std::make_unique<ReminderEngine>(*db_);
        engine->now = [this] { return now_.load(); };
        engine->onFired = [this](const json& payload) {
            std::lock_guard lock(firedMutex_);
            fired_.push_back(payload);
        };
        return engine;
    }
    // A new process on the same file: a fresh Db and a fresh engine.
    void Restart() {
        engine_.reset();
        db_ = std::make_unique<Db>();
        db_->Open(path_);
        engine_ = MakeEngine();
    }

    static void AddAccount(Db& db) {
        Account a;
        a.id = "local";
        a.provider = "local";
        a.name = "Local";
        db.SaveAccount(a);
    }
    // Into the test's store unless another is given.
    void AddCalendar(const std::string& id, const std::string& color, bool reminders, Db* into = nullptr) {
        Calendar c;
        c.id = id;
        c.accountId = "local";
        c.name = id;
        c.color = color;
        c.reminderEnabled = reminders;
        (into ? *into : *db_).SaveCalendar(c);
    }
    Event Save(Event e) {
        db_->SaveEvent(e);
        return e;
    }
    Event Timed(const std::string& id, int64_t start, std::vector<int32_t> reminders,
                const std::string& calendarId = "work") {
        Event e;
        e.id = id;
        e.calendarId = calendarId;
        e.title = "Meeting " + id;
        e.start = start;
        e.end = start + kHour;
        e.tz = "UTC";
        e.reminders = std::move(reminders);
        return e;
    }

    // Keys fired by one scan at t, in delivery order.
    std::vector<std::string> ScanAt(int64_t t) {
        now_ = t;
        {
            std::lock_guard lock(firedMutex_);
            fired_.clear();
        }
        engine_->CheckDue();
        return FiredKeys();
    }
    std::vector<std::string> FiredKeys() {
        std::lock_guard lock(firedMutex_);
        std::vector<std::string> keys;
        for (const json& p : fired_) keys.push_back(p.at("key").get<std::string>());
        return keys;
    }
    int64_t Count(const std::string& sql) {
        Statement st(*db_, sql);
        return st.Step() ? st.ColumnInt64(0) : -1;
    }

    test::TempDir dir_;
    std::string path_;
    std::unique_ptr<Db> db_;
    std::unique_ptr<ReminderEngine> engine_;
    std::atomic<int64_t> now_{0};
    std::mutex firedMutex_;
    std::vector<json> fired_;

private:
    test::ScopedEnv tz_{"TZ", "Asia/Seoul"};
};

std::string Key(const std::string& id, int64_t start, int minutes) {
    return FiredReminderKey(id, start, minutes);
}

using Keys = std::vector<std::string>;

TEST_F(ReminderEngineTest, EachReminderFiresOnceInItsWindowAndNotAfterRestart) {
    Save(Timed("a", kTen, {10, 0}));
    const std::string k10 = Key("a", kTen, 10), k0 = Key("a", kTen, 0);
    const struct {
        const char* what;
        int64_t at;
        Keys keys;
    } kScans[] = {
        {"a second before the first is due", kTen - 10 * kMinute - 1, {}},
        {"10 minutes before", kTen - 10 * kMinute, {k10}},
        {"again: already fired", kTen - 9 * kMinute, {}},
        {"at the start", kTen, {k0}},
        {"five minutes later", kTen + 5 * kMinute, {}},
    };
    for (const auto& scan : kScans) {
        SCOPED_TRACE(scan.what);
        EXPECT_EQ(ScanAt(scan.at), scan.keys);
    }
    Restart();
    EXPECT_EQ(ScanAt(kTen + 6 * kMinute), Keys{});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders"), 2);
}

TEST_F(ReminderEngineTest, LateStartFiresOnlyWhatIsAtMostFifteenMinutesOld) {
    Save(Timed("a", kTen, {10, 0}));
    // 10:05:00: the 09:50 reminder is exactly 900 s old and still fires.
    EXPECT_EQ(ScanAt(kTen + 5 * kMinute), (Keys{Key("a", kTen, 10), Key("a", kTen, 0)}));

    Save(Timed("b", kTen + kHour, {10, 0}));
    // 11:05:01: the 10:50 reminder is 901 s old; the 11:00 one still fires.
    EXPECT_EQ(ScanAt(kTen + kHour + 5 * kMinute + 1), Keys{Key("b", kTen + kHour, 0)});
}

TEST_F(ReminderEngineTest, PayloadCarriesTheOccurrenceAndFallbacks) {
    Event e = Timed("a", kTen, {15});
    e.title = "";
    e.location = "Room 4";
    e.description = "join https://meet.google.com/abc-defg-hij please";
    Save(e);
    Event own = Timed("b", kTen, {15});
    own.color = "#E85D75";
    own.meetingUrl = "https://example.invalid/stored";
    own.location = "https://zoom.us/j/123";
    Save(own);
    AddCalendar("bare", "", true);
    Save(Timed("c", kTen, {15}, "bare"));

    ScanAt(kTen - 15 * kMinute);
    ASSERT_EQ(fired_.size(), 3u);
    json byId;
    for (const json& p : fired_) byId[p.at("eventId").get<std::string>()] = p;

    const json expected = {
        {"key", Key("a", kTen, 15)},
        {"eventId", "a"},
        {"masterId", "a"},
        {"title", "(No title)"},
        {"start", "2026-05-05T10:00:00Z"},
        {"end", "2026-05-05T11:00:00Z"},
        {"allDay", false},
        {"location", "Room 4"},
        {"minutes", 15},
        {"instanceStart", nullptr},
        {"meetingUrl", "https://meet.google.com/abc-defg-hij"},
        {"color", "#2DB37A"},
    };
    EXPECT_EQ(byId["a"], expected);
    EXPECT_EQ(byId["b"]["color"], "#E85D75");
    EXPECT_EQ(byId["b"]["meetingUrl"], "https://example.invalid/stored");
    EXPECT_EQ(byId["b"]["title"], "Meeting b");
    EXPECT_EQ(byId["c"]["color"], "#4F7CF7");  // calendar without a colour

    SetTranslations(json{{"common.untitled", "(제목 없음)"}});
    Save(Timed("d", kTen + kHour, {0}));
    Event untitled = Timed("e", kTen + kHour, {0});
    untitled.title = "";
    Save(untitled);
    ScanAt(kTen + kHour);
    SetTranslations(json::object());
    ASSERT_EQ(fired_.size(), 2u);
    for (const json& p : fired_) {
        if (p.at("eventId") == "e") {
            EXPECT_EQ(p.at("title"), "(제목 없음)");
        }
    }
}

TEST_F(ReminderEngineTest, AllDayRemindersCountFromLocalMidnight) {
    // Stored as the UTC midnights of the date; TZ is Asia/Seoul (+09:00).
    Event e;
    e.id = "holiday";
    e.calendarId = "work";
    e.title = "Children's Day";
    e.allDay = true;
    e.start = Utc(2026, 5, 5);
    e.end = Utc(2026, 5, 6);
    e.reminders = {540, -540};
    Save(e);
    const int64_t localMidnight = Utc(2026, 5, 4, 15);  // 2026-05-05 00:00 in Seoul
    const struct {
        const char* what;
        int64_t at;
        Keys keys;
    } kScans[] = {
        {"May 4 14:59 local", localMidnight - 9 * kHour - 1 * kMinute, {}},
        {"May 4 15:00 local", localMidnight - 9 * kHour, {Key("holiday", e.start, 540)}},
        {"May 5 08:59 local", localMidnight + 9 * kHour - 1 * kMinute, {}},
        {"May 5 09:00 local", localMidnight + 9 * kHour, {Key("holiday", e.start, -540)}},
    };
    for (const auto& scan : kScans) {
        SCOPED_TRACE(scan.what);
        EXPECT_EQ(ScanAt(scan.at), scan.keys);
    }
    ScanAt(localMidnight - 9 * kHour + 1);
    EXPECT_TRUE(fired_.empty());
    // The payload of an all-day event carries dates.
    Event two = e;
    two.id = "two";
    two.reminders = {0};
    Save(two);
    ScanAt(localMidnight);
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0]["start"], "2026-05-05");
    EXPECT_EQ(fired_[0]["end"], "2026-05-06");
    EXPECT_EQ(fired_[0]["allDay"], true);
}

TEST_F(ReminderEngineTest, SeriesOccurrencesOverridesAndCancellations) {
    // Daily at 10:00 UTC from May 5; the May 6 instance is moved to 14:00 and
    // the May 7 one cancelled.
    Event master = Timed("series", kTen, {5});
    master.rrule = "FREQ=DAILY;COUNT=5";
    Save(master);
    Event moved = Timed("moved", kTen + kDay + 4 * kHour, {5});
    moved.masterId = "series";
    moved.originalStart = kTen + kDay;
    moved.title = "Moved";
    Save(moved);
    Event cancelled = Timed("gone", kTen + 2 * kDay, {5});
    cancelled.masterId = "series";
    cancelled.originalStart = kTen + 2 * kDay;
    cancelled.cancelled = true;
    Save(cancelled);

    EXPECT_EQ(ScanAt(kTen - 5 * kMinute), Keys{Key("series", kTen, 5)});
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0]["masterId"], "series");
    EXPECT_EQ(fired_[0]["instanceStart"], "2026-05-05T10:00:00Z");

    EXPECT_EQ(ScanAt(kTen + kDay - 5 * kMinute), Keys{});  // moved away
    EXPECT_EQ(ScanAt(kTen + kDay + 4 * kHour - 5 * kMinute), Keys{Key("moved", kTen + kDay + 4 * kHour, 5)});
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0]["eventId"], "moved");
    EXPECT_EQ(fired_[0]["masterId"], "series");
    EXPECT_EQ(fired_[0]["title"], "Moved");
    EXPECT_EQ(fired_[0]["instanceStart"], "2026-05-06T10:00:00Z");

    EXPECT_EQ(ScanAt(kTen + 2 * kDay - 5 * kMinute), Keys{});  // cancelled
    EXPECT_EQ(ScanAt(kTen + 3 * kDay - 5 * kMinute), Keys{Key("series", kTen + 3 * kDay, 5)});
}

TEST_F(ReminderEngineTest, SilentCalendarsAndSkippedEvents) {
    AddCalendar("quiet", "#16A9C9", false);
    Save(Timed("quiet-event", kTen, {0}, "quiet"));
    Event cancelled = Timed("cancelled", kTen, {0});
    cancelled.cancelled = true;
    Save(cancelled);
    Event deleted = Timed("deleted", kTen, {0});
    deleted.deleted = true;
    Save(deleted);
    Save(Timed("none", kTen, {}));
    Save(Timed("live", kTen, {0}));
    EXPECT_EQ(ScanAt(kTen), Keys{Key("live", kTen, 0)});
}

TEST_F(ReminderEngineTest, SwitchedOffNothingFiresAndNothingIsPurgedOrMaintained) {
    Save(Timed("a", kTen, {0}));
    db_->Exec("INSERT INTO fired_reminders(key,at) VALUES('old@1#0', 1)");
    engine_->Snooze(kTen - kMinute, json{{"key", "s#snooze1"}, {"snoozed", true}});
    db_->SetSetting("remindersEnabled", false);

    EXPECT_EQ(ScanAt(kTen), Keys{});
    EXPECT_EQ(ScanAt(kTen + 200), Keys{});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders WHERE key='old@1#0'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_stat1'"), 0);

    db_->SetSetting("remindersEnabled", true);
    EXPECT_EQ(ScanAt(kTen + 300), (Keys{"s#snooze1", Key("a", kTen, 0)}));  // snoozed first
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders WHERE key='old@1#0'"), 0);

    // A value of the wrong type counts as on.
    db_->SetSetting("remindersEnabled", "yes");
    Save(Timed("b", kTen + 400, {0}));
    EXPECT_EQ(ScanAt(kTen + 400), Keys{Key("b", kTen + 400, 0)});
}

TEST_F(ReminderEngineTest, SnoozedPayloadsFireWhenDueInOrder) {
    const json first = {{"key", "x@1#5#snooze100"}, {"snoozed", true}};
    const json second = {{"key", "y@1#5#snooze200"}, {"snoozed", true}};
    const json later = {{"key", "z@1#5#snooze900"}, {"snoozed", true}};
    engine_->Snooze(kTen + 100, first);
    engine_->Snooze(kTen + 900, later);
    engine_->Snooze(kTen + 100, second);
    Save(Timed("a", kTen + 100, {0}));

    EXPECT_EQ(ScanAt(kTen + 99), Keys{});
    EXPECT_EQ(ScanAt(kTen + 100), (Keys{"x@1#5#snooze100", "y@1#5#snooze200", Key("a", kTen + 100, 0)}));
    EXPECT_EQ(fired_[0], first);  // handed over unchanged
    EXPECT_EQ(ScanAt(kTen + 101), Keys{});
    EXPECT_EQ(ScanAt(kTen + 900), Keys{"z@1#5#snooze900"});
    EXPECT_EQ(ScanAt(kTen + 901), Keys{});
    // Snoozed payloads leave no fired key behind.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders WHERE key LIKE '%snooze%'"), 0);
}

// The expansion a scan keeps serves the scans of the next hour only while the
// store holds the same: each change below comes between a scan half an hour
// before kTen and the scan at kTen, and that scan must see it.
TEST_F(ReminderEngineTest, KeptExpansionFollowsEveryChangeOfTheStore) {
    EventService service(*db_);
    struct Case {
        const char* name;
        std::function<void()> change;
        Keys due;  // at kTen, sorted; "new" stands for the id a save gave
    };
    std::string saved;
    const Case cases[] = {
        {"save",
         [&] {
             json event = EventToJson(Timed("", kTen + 10 * kMinute, {10}));
             event.erase("id");
             saved = service.SaveEvent(json{{"event", event}}).at("id").get<std::string>();
         },
         {Key("kept", kTen, 0), Key("later", kTen + 20 * kMinute, 20), Key("new", kTen + 10 * kMinute, 10)}},
        {"edit moves it away",
         [&] {
             json event = EventToJson(Timed("kept", kTen + 2 * kHour, {0}));
             service.SaveEvent(json{{"event", event}, {"scope", "all"}});
         },
         {Key("later", kTen + 20 * kMinute, 20)}},
        {"edit of the reminders", [&] { Save(Timed("later", kTen + 20 * kMinute, {})); }, {Key("kept", kTen, 0)}},
        {"delete", [&] { service.DeleteEvent(json{{"id", "kept"}}); }, {Key("later", kTen + 20 * kMinute, 20)}},
        {"sync apply",
         [&] {
             // As a pass that reloads a calendar: its clean rows go, the server's come.
             db_->DeleteCleanEvents("work");
             Save(Timed("remote", kTen + 5 * kMinute, {5}));
         },
         {Key("remote", kTen + 5 * kMinute, 5)}},
        {"another connection",
         [&] {
             Db other;
             other.Open(path_);
             Event e = Timed("elsewhere", kTen, {0});
             other.SaveEvent(e);
             other.DeleteEvent("later");
         },
         {Key("elsewhere", kTen, 0), Key("kept", kTen, 0)}},
        {"calendar switched off", [&] { AddCalendar("work", "#2DB37A", false); }, {}},
        {"restore",
         [&] {
             const std::string backup = dir_.File("backup.db");
             {
                 Db copy;
                 copy.Open(backup);
                 AddAccount(copy);
                 AddCalendar("work", "#2DB37A", true, &copy);
                 Event e = Timed("restored", kTen, {0});
                 copy.SaveEvent(e);
             }
             std::lock_guard lock(db_->mutex);
             db_->RestoreFrom(backup);
             db_->RunSchemaScript();
         },
         {Key("restored", kTen, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_->Exec("DELETE FROM events; DELETE FROM fired_reminders;");
        AddCalendar("work", "#2DB37A", true);
        Save(Timed("kept", kTen, {0}));
        Save(Timed("later", kTen + 20 * kMinute, {20}));
        engine_ = MakeEngine();
        EXPECT_EQ(ScanAt(kTen - 30 * kMinute), Keys{});
        c.change();
        Keys due = ScanAt(kTen);
        for (std::string& key : due) {
            if (!saved.empty() && key.rfind(saved + "@", 0) == 0) key.replace(0, saved.size(), "new");
        }
        std::sort(due.begin(), due.end());
        EXPECT_EQ(due, c.due);
    }
}

// Fired keys and snoozed payloads are read afresh by every scan, the kept
// expansion or not; a clock that jumps back, or on past the hour, expands again.
TEST_F(ReminderEngineTest, KeptExpansionAgainstFiringSnoozingAndClockJumps) {
    Save(Timed("a", kTen, {0}));
    Save(Timed("b", kTen + 40 * kMinute, {0}));
    Save(Timed("back", kTen - 2 * kHour, {0}));
    Save(Timed("ahead", kTen + 3 * kHour, {0}));
    EXPECT_EQ(ScanAt(kTen - kMinute), Keys{});
    EXPECT_EQ(ScanAt(kTen), Keys{Key("a", kTen, 0)});
    EXPECT_EQ(ScanAt(kTen + kMinute), Keys{});  // fired: not again (what a dismissed one relies on)
    engine_->Snooze(kTen + 10 * kMinute, json{{"key", Key("a", kTen, 0) + "#snooze1"}});
    EXPECT_EQ(ScanAt(kTen + 10 * kMinute), Keys{Key("a", kTen, 0) + "#snooze1"});
    EXPECT_EQ(ScanAt(kTen + 40 * kMinute), Keys{Key("b", kTen + 40 * kMinute, 0)});
    EXPECT_EQ(ScanAt(kTen - 2 * kHour), Keys{Key("back", kTen - 2 * kHour, 0)});  // back
    EXPECT_EQ(ScanAt(kTen + 3 * kHour), Keys{Key("ahead", kTen + 3 * kHour, 0)});  // on
    // A wake-up without a change keeps it; the next scans still find what is due.
    Save(Timed("c", kTen + 3 * kHour + 30 * kMinute, {0}));
    engine_->Wake();
    EXPECT_EQ(ScanAt(kTen + 3 * kHour + 30 * kMinute), Keys{Key("c", kTen + 3 * kHour + 30 * kMinute, 0)});
}

// A long-lived engine, which keeps its expansion, against one made anew for
// every scan, over a random store that changes now and then and a clock that
// mostly runs on: both find the same reminders due at every scan.
TEST_F(ReminderEngineTest, KeptExpansionFindsWhatAFreshScanFinds) {
    AddCalendar("quiet", "#16A9C9", false);
    std::mt19937_64 random(2026);
    auto pick = [&](int64_t low, int64_t high) {
        return low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low + 1));
    };
    const int32_t kMinutes[] = {0, 5, 10, 30, 60, 540, 1440, 8 * 24 * 60};
    int serial = 0;
    auto randomEvent = [&] {
        Event e = Timed("e" + std::to_string(serial++), kTen + pick(-kDay, 10 * kDay) / 300 * 300, {});
        e.calendarId = pick(0, 9) == 0 ? "quiet" : "work";
        for (int i = pick(0, 2); i > 0; --i) e.reminders.push_back(kMinutes[pick(0, 7)]);
        switch (pick(0, 5)) {
            case 0:
                e.allDay = true;
                e.start = FloorDays(e.start) * kDay;
                e.end = e.start + kDay;
                break;
            case 1: e.rrule = "FREQ=DAILY;COUNT=" + std::to_string(pick(2, 20)); break;
            case 2: e.rrule = "FREQ=WEEKLY"; break;
            case 3: e.rrule = "FREQ=HOURLY;INTERVAL=7;COUNT=30"; break;
            default: break;
        }
        Save(e);
        if (!e.rrule.empty() && pick(0, 2) == 0) {
            Event moved = Timed(e.id + "-moved", e.start + kDay + pick(-2, 2) * kHour, {kMinutes[pick(0, 4)]});
            moved.masterId = e.id;
            moved.originalStart = e.rrule.rfind("FREQ=HOURLY", 0) == 0 ? e.start + 7 * kHour : e.start + kDay;
            moved.cancelled = pick(0, 3) == 0;
            Save(moved);
        }
        return e.id;
    };
    std::vector<std::string> ids;
    for (int i = 0; i < 150; ++i) ids.push_back(randomEvent());

    ReminderEngine fresh(*db_);
    Keys kept, made;
    engine_->onFired = [&](const json& p) {
        kept.push_back(p.at("key").get<std::string>());
        throw std::runtime_error("not taken");  // nothing is recorded: each scan finds all that is due
    };
    int64_t t = kTen - kHour;
    int compared = 0, nonEmpty = 0;
    for (int step = 0; step < 400; ++step) {
        switch (pick(0, 11)) {
            case 0: ids.push_back(randomEvent()); break;
            case 1: db_->DeleteEvent(ids[static_cast<std::size_t>(pick(0, static_cast<int64_t>(ids.size()) - 1))]); break;
            case 2: t -= pick(1, 3) * kHour; break;  // the clock set back
            case 3: engine_->Wake(); break;
            default: break;
        }
        t += pick(0, 40) * kMinute + pick(0, 59);
        now_ = t;
        kept.clear();
        engine_->CheckDue();
        made.clear();
        ReminderEngine once(*db_);
        once.now = [t] { return t; };
        once.onFired = [&](const json& p) {
            made.push_back(p.at("key").get<std::string>());
            throw std::runtime_error("not taken");
        };
        once.CheckDue();
        std::sort(kept.begin(), kept.end());
        std::sort(made.begin(), made.end());
        ASSERT_EQ(kept, made) << "step " << step << " at " << t;
        ++compared;
        if (!made.empty()) ++nonEmpty;
    }
    EXPECT_EQ(compared, 400);
    EXPECT_GT(nonEmpty, 40);  // the walk did meet due reminders
}

TEST_F(ReminderEngineTest, FailingCallbackLosesNothing) {
    Save(Timed("a", kTen, {0}));
    Save(Timed("b", kTen, {0}));
    Save(Timed("c", kTen, {0}));
    engine_->Snooze(kTen, json{{"key", "s#snooze1"}});
    std::vector<std::string> seen;
    std::set<std::string> refuse = {"b", "s"};
    engine_->onFired = [&](const json& p) {
        const std::string key = p.at("key");
        seen.push_back(key);
        if (refuse.count(key.substr(0, 1)) != 0) throw std::runtime_error("receiver failed");
    };
    now_ = kTen;
    engine_->CheckDue();
    // Every payload was offered; only the ones taken are recorded.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders WHERE key LIKE 'b@%'"), 0);

    // The next scan offers the two refused ones again, and only them.
    seen.clear();
    refuse.clear();
    now_ = kTen + 15;
    engine_->CheckDue();
    EXPECT_EQ(seen, (Keys{"s#snooze1", Key("b", kTen, 0)}));
    seen.clear();
    now_ = kTen + 30;
    engine_->CheckDue();
    EXPECT_EQ(seen, Keys{});

    // A refused reminder is not retried once it is older than fifteen minutes.
    Save(Timed("late", kTen + kHour, {0}));
    engine_->Snooze(kTen + kHour, json{{"key", "t#snooze2"}});
    refuse = {"l", "t"};
    now_ = kTen + kHour;
    engine_->CheckDue();
    seen.clear();
    now_ = kTen + kHour + 901;
    engine_->CheckDue();
    EXPECT_EQ(seen, Keys{"t#snooze2"});  // still queued, refused again, now too old
    refuse.clear();
    seen.clear();
    now_ = kTen + kHour + 916;
    engine_->CheckDue();
    EXPECT_EQ(seen, Keys{});
}

TEST_F(ReminderEngineTest, FailingPurgeStillDeliversAndIsRetried) {
    db_->Exec("INSERT INTO fired_reminders(key,at) VALUES('old@1#0', 1)");
    db_->Exec("CREATE TRIGGER no_delete BEFORE DELETE ON fired_reminders "
              "BEGIN SELECT RAISE(FAIL, 'purge refused'); END");
    Save(Timed("a", kTen, {0}));
    engine_->Snooze(kTen, json{{"key", "s#snooze1"}});
    EXPECT_EQ(ScanAt(kTen), (Keys{"s#snooze1", Key("a", kTen, 0)}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders WHERE key LIKE 'a@%'"), 1);

    db_->Exec("DROP TRIGGER no_delete");
    ScanAt(kTen + 15);  // the failed purge did not count as done
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders WHERE key='old@1#0'"), 0);
}

TEST_F(ReminderEngineTest, StoreFailureStillDeliversSnoozed) {
    engine_->Snooze(kTen, json{{"key", "s#snooze1"}});
    db_->Exec("DROP TABLE events");
    EXPECT_EQ(ScanAt(kTen), Keys{"s#snooze1"});
}

TEST_F(ReminderEngineTest, RemindersFurtherAheadThanEightDaysFire) {
    const int64_t start = kTen + 20 * kDay;
    Save(Timed("two-weeks", start, {14 * 24 * 60}));
    Save(Timed("five-weeks", start + 15 * kDay, {35 * 24 * 60}));  // beyond four weeks: not looked for
    EXPECT_EQ(ScanAt(start - 14 * kDay), Keys{Key("two-weeks", start, 14 * 24 * 60)});
    EXPECT_EQ(ScanAt(start + 15 * kDay - 35 * kDay), Keys{});

    // An all-day event 28 days ahead with a four-week reminder: its local
    // midnight (Seoul) lies 9 hours before the stored date.
    Event allDay;
    allDay.id = "all-day";
    allDay.calendarId = "work";
    allDay.allDay = true;
    allDay.start = Utc(2026, 7, 1);
    allDay.end = Utc(2026, 7, 2);
    allDay.reminders = {28 * 24 * 60};
    Save(allDay);
    engine_->Wake();  // a change: the next scan looks again for the largest reminder
    EXPECT_EQ(ScanAt(Utc(2026, 6, 2, 15)), Keys{Key("all-day", allDay.start, 28 * 24 * 60)});

    // A reminder added later is found after a wake-up without waiting an hour.
    Save(Timed("added", kTen + 40 * kDay, {10 * 24 * 60}));
    ScanAt(kTen + 30 * kDay - kHour);
    engine_->Wake();
    EXPECT_EQ(ScanAt(kTen + 30 * kDay), Keys{Key("added", kTen + 40 * kDay, 10 * 24 * 60)});
}

TEST_F(ReminderEngineTest, PurgeRunsHourlyAndDropsKeysOlderThanTenDays) {
    const int64_t t = kTen;
    auto insert = [&](const std::string& key, int64_t at) {
        Statement st(*db_, "INSERT INTO fired_reminders(key,at) VALUES(?,?)");
        st.BindText(1, key).BindInt64(2, at);
        st.Step();
    };
    auto has = [&](const std::string& key) {
        Statement st(*db_, "SELECT 1 FROM fired_reminders WHERE key=?");
        st.BindText(1, key);
        return st.Step();
    };
    insert("old", t - 864001);
    insert("edge", t - 864000);
    ScanAt(t);  // the first scan purges
    EXPECT_FALSE(has("old"));
    EXPECT_TRUE(has("edge"));

    insert("stale", t - 900000);
    ScanAt(t + 3600);  // exactly an hour: not yet
    EXPECT_TRUE(has("stale"));
    ScanAt(t + 3601);
    EXPECT_FALSE(has("stale"));
    EXPECT_FALSE(has("edge"));
}

TEST_F(ReminderEngineTest, FirstMaintenanceTwoMinutesAfterFirstScanThenDaily) {
    auto analyzed = [&] { return Count("SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_stat1'") == 1; };
    ScanAt(kTen);
    ScanAt(kTen + 119);
    EXPECT_FALSE(analyzed());
    ScanAt(kTen + 120);
    EXPECT_TRUE(analyzed());
}

// --- The thread ---------------------------------------------------------

TEST_F(ReminderEngineTest, TicksEveryFourthWakeUp) {
    std::atomic<int> scans{0};
    std::vector<int> scansAtTick;
    std::promise<void> threeTicks;
    engine_->now = [&] {
        ++scans;
        return kTen;
    };
    engine_->onTick = [&] {
        scansAtTick.push_back(scans.load());
        if (scansAtTick.size() == 3) threeTicks.set_value();
        if (scansAtTick.size() == 2) throw std::runtime_error("tick failed");  // the loop goes on
    };
    engine_->scanPeriod = 5ms;
    engine_->Start();
    ASSERT_EQ(threeTicks.get_future().wait_for(10s), std::future_status::ready);
    engine_->Stop();
    EXPECT_EQ(scansAtTick, (std::vector<int>{4, 8, 12}));
}

TEST_F(ReminderEngineTest, TicksContinueWhileSwitchedOff) {
    db_->SetSetting("remindersEnabled", false);
    std::promise<void> ticked;
    std::atomic<bool> once{false};
    engine_->onTick = [&] {
        if (!once.exchange(true)) ticked.set_value();
    };
    engine_->scanPeriod = 5ms;
    engine_->Start();
    EXPECT_EQ(ticked.get_future().wait_for(10s), std::future_status::ready);
    engine_->Stop();
}

TEST_F(ReminderEngineTest, WakeScansAtOnceAndStopEndsWithinASecond) {
    Save(Timed("a", kTen, {0}));
    now_ = kTen;
    std::promise<void> entered;
    std::atomic<bool> once{false};
    engine_->onFired = [&](const json&) {
        if (!once.exchange(true)) entered.set_value();
        std::this_thread::sleep_for(100ms);  // stop arrives while the scan runs
    };
    engine_->Start();  // default period: 15 s
    engine_->Start();  // a second start changes nothing
    EXPECT_TRUE(engine_->Running());
    std::future<void> firedFuture = entered.get_future();
    // A wake-up that comes before the thread waits is lost, so keep waking.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (firedFuture.wait_for(20ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        engine_->Wake();
    }
    ASSERT_EQ(firedFuture.wait_for(0s), std::future_status::ready);

    const auto before = std::chrono::steady_clock::now();
    engine_->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(engine_->Running());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM fired_reminders"), 1);

    // Stopped, it starts again; an idle engine stops at once too.
    engine_->Start();
    const auto again = std::chrono::steady_clock::now();
    engine_->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
}

}  // namespace
}  // namespace qv
