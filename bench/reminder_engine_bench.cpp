// One reminder scan on a store of 100,000 events: the steady scan (nothing
// new due, one fired-key lookup per due reminder), the scan after a wake-up
// (which also looks again for the largest reminder in use), the scan after a
// change to the store (which reads the largest reminder and expands the
// window again: every scan the store's data has changed before, and the cost
// the wake-up of a save or a sync pays), and the scan once a four-week
// reminder widens the window.
//
// A scan keeps its expansion for an hour while the store is unchanged, so
// the steady scan and the wake-up without a change only look at the
// reminders that can fall due in that hour.
//
// The store is built once in a temporary folder: 99,000 single events spread
// evenly over 2024-2027 (about 68 a day, each with a 10-minute reminder, one
// in ten all-day with a reminder the evening before) and 1,000 daily or
// weekly series begun over 2024-2025 with reminders of 5 and 15 minutes. The
// clock stands at 2026-03-10 09:55 UTC and does not move, so after the first
// scan every due reminder is a key that has fired already.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int kSingleEvents = 99000;
constexpr int kSeries = 1000;

struct Store {
    std::filesystem::path folder;
    qv::Db db;
    std::unique_ptr<qv::ReminderEngine> engine;
    int64_t fired = 0;
    const int64_t now = qv::DaysFromCivil(2026, 3, 10) * kDay + 9 * 3600 + 55 * 60;

    Store() {
        setenv("TZ", "Asia/Seoul", 1);
        qv::ProtectHook = nullptr;
        qv::UnprotectHook = nullptr;
        folder = std::filesystem::temp_directory_path() /
                 ("qv_reminder_engine_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        db.Open((folder / "quorvanta.db").string());
        Fill();
        db.Maintain();
        engine = std::make_unique<qv::ReminderEngine>(db);
        engine->now = [this] { return now; };
        engine->onFired = [this](const nlohmann::json&) { ++fired; };
        engine->CheckDue();  // the first scan fires, purges and records
    }
    ~Store() {
        engine.reset();
        db.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void Fill() {
        qv::Account account;
        account.id = "local";
        account.provider = "local";
        account.name = "Local";
        db.SaveAccount(account);
        for (int i = 0; i < 4; ++i) {
            qv::Calendar calendar;
            calendar.id = "calendar" + std::to_string(i);
            calendar.accountId = "local";
            calendar.name = "Calendar " + std::to_string(i);
            calendar.reminderEnabled = i != 3;
            db.SaveCalendar(calendar);
        }
        const int64_t from = qv::DaysFromCivil(2024, 1, 1) * kDay;
        const int64_t span = qv::DaysFromCivil(2028, 1, 1) * kDay - from;
        std::mt19937_64 random(12);
        qv::Db::Transaction tx(db);
        for (int i = 0; i < kSingleEvents; ++i) {
            qv::Event e;
            e.id = "single" + std::to_string(i);
            e.calendarId = "calendar" + std::to_string(i % 4);
            e.title = "Event " + std::to_string(i);
            e.location = "Room " + std::to_string(i % 50);
            const int64_t at = from + static_cast<int64_t>(random() % static_cast<uint64_t>(span));
            if (i % 10 == 0) {
                e.allDay = true;
                e.start = at / kDay * kDay;
                e.end = e.start + kDay;
                e.reminders = {540};  // 15:00 the day before
            } else {
                e.start = at / 900 * 900;
                e.end = e.start + 3600;
                e.tz = "Asia/Seoul";
                e.reminders = {10};
            }
            db.SaveEvent(e);
        }
        const int64_t seriesSpan = qv::DaysFromCivil(2026, 1, 1) * kDay - from;
        for (int i = 0; i < kSeries; ++i) {
            qv::Event e;
            e.id = "series" + std::to_string(i);
            e.calendarId = "calendar" + std::to_string(i % 4);
            e.title = "Series " + std::to_string(i);
            e.start = (from + static_cast<int64_t>(random() % static_cast<uint64_t>(seriesSpan))) / 900 * 900;
            e.end = e.start + 1800;
            e.tz = "Asia/Seoul";
            e.rrule = i % 3 == 0 ? "FREQ=DAILY" : "FREQ=WEEKLY";
            e.reminders = {5, 15};
            db.SaveEvent(e);
        }
        tx.Commit();
    }
};

Store& TheStore() {
    static Store store;
    return store;
}

// A timed event of an hour in the first calendar, with one reminder.
qv::Event TimedEvent(const std::string& id, int64_t start, int32_t reminder) {
    qv::Event e;
    e.id = id;
    e.calendarId = "calendar0";
    e.start = start;
    e.end = start + 3600;
    e.reminders = {reminder};
    return e;
}

void BM_Scan(benchmark::State& state) {
    Store& store = TheStore();
    for (auto _ : state) store.engine->CheckDue();
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_ScanAfterWake(benchmark::State& state) {
    Store& store = TheStore();
    for (auto _ : state) {
        store.engine->Wake();
        store.engine->CheckDue();
    }
}
BENCHMARK(BM_ScanAfterWake)->Unit(benchmark::kMillisecond);

// A save (not timed) before each scan: the scan reads everything again.
void BM_ScanAfterChange(benchmark::State& state) {
    Store& store = TheStore();
    qv::Event e = TimedEvent("changed", store.now + 3 * kDay, 10);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.title = "Changed " + std::to_string(++n);
        store.db.SaveEvent(e);
        state.ResumeTiming();
        store.engine->Wake();
        store.engine->CheckDue();
    }
}
BENCHMARK(BM_ScanAfterChange)->Unit(benchmark::kMillisecond);

// The share of the scan that is the event service's expansion of its window.
void BM_ExpansionOnly(benchmark::State& state) {
    Store& store = TheStore();
    qv::EventService service(store.db);
    size_t count = 0;
    for (auto _ : state) {
        count = service.ExpandForReminders(store.now - qv::kReminderLookBack,
                                           store.now + qv::kReminderLookAhead).size();
    }
    state.counters["occurrences"] = static_cast<double>(count);
    state.counters["firedAtFirstScan"] = static_cast<double>(store.fired);
}
BENCHMARK(BM_ExpansionOnly)->Unit(benchmark::kMillisecond);

// Last: it adds an event whose four-week reminder widens every later scan.
void BM_ScanFourWeekWindow(benchmark::State& state) {
    Store& store = TheStore();
    qv::Event far = TimedEvent("far", store.now + 20 * kDay, 28 * 24 * 60);
    store.db.SaveEvent(far);
    store.engine->Wake();
    store.engine->CheckDue();
    for (auto _ : state) store.engine->CheckDue();
}
BENCHMARK(BM_ScanFourWeekWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
