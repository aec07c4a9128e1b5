// "events.list" on a store of 100,000 single events and 1,000 series, for a
// month and for a year, and "lunar.range" for a month.
//
// The store is built once in a temporary folder: single events spread evenly
// over 2016-2035 (about 420 a month, one in ten all-day), and series of every
// kind begun over 2016-2025 (weekly, daily, monthly, yearly, lunar yearly),
// every tenth with three overrides. The month window is March 2026; its
// listing holds about 420 single events and some 3,700 series occurrences.
// Target for the month: under 5 ms median.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"

namespace {

using nlohmann::json;

constexpr int64_t kDay = 86400;
constexpr int kSingleEvents = 100000;
constexpr int kSeries = 1000;

struct Store {
    std::filesystem::path folder;
    qv::Db db;
    qv::EventService service{db};
    int64_t occurrencesInMonth = 0;

    Store() {
        setenv("TZ", "Asia/Seoul", 1);
        qv::ProtectHook = nullptr;
        qv::UnprotectHook = nullptr;
        folder = std::filesystem::temp_directory_path() /
                 ("qv_event_queries_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        db.Open((folder / "quorvanta.db").string());
        Fill();
        db.Maintain();
        occurrencesInMonth = static_cast<int64_t>(
            service.ListEvents({{"from", "2026-03-01"}, {"to", "2026-04-01"}}).size());
    }
    ~Store() {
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
            db.SaveCalendar(calendar);
        }
        qv::Calendar holidays;
        holidays.id = "holidays";
        holidays.accountId = "local";
        holidays.type = "holiday";
        holidays.readOnly = true;
        holidays.extra = {{"builtin", "kr"}};
        db.SaveCalendar(holidays);

        std::mt19937_64 random(42);
        const int64_t first = qv::DaysFromCivil(2016, 1, 1) * kDay;
        const int64_t last = qv::DaysFromCivil(2036, 1, 1) * kDay;
        const int64_t seriesLast = qv::DaysFromCivil(2026, 1, 1) * kDay;
        qv::Db::Transaction transaction(db);
        for (int i = 0; i < kSingleEvents; ++i) {
            qv::Event e;
            e.id = "event" + std::to_string(i);
            e.calendarId = "calendar" + std::to_string(i % 4);
            e.title = "Meeting " + std::to_string(i);
            e.location = "Room " + std::to_string(i % 50);
            e.reminders = {10};
            const int64_t t = first + static_cast<int64_t>(random() % static_cast<uint64_t>(last - first));
            if (i % 10 == 0) {
                e.allDay = true;
                e.start = qv::FloorDays(t) * kDay;
                e.end = e.start + kDay;
            } else {
                e.start = t - t % 1800;
                e.end = e.start + 1800 * (1 + static_cast<int64_t>(random() % 4));
                e.tz = "Asia/Seoul";
            }
            db.SaveEvent(e);
        }
        const char* kRules[] = {"FREQ=WEEKLY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=DAILY",
                                "FREQ=MONTHLY", "FREQ=YEARLY", "RSCALE=DANGI;FREQ=YEARLY"};
        const int kShare[] = {300, 100, 100, 200, 250, 50};  // series of each rule, 1,000 in all
        int n = 0;
        for (int kind = 0; kind < 6; ++kind) {
            for (int k = 0; k < kShare[kind]; ++k, ++n) {
                qv::Event s;
                s.id = "series" + std::to_string(n);
                s.calendarId = "calendar" + std::to_string(n % 4);
                s.title = "Series " + std::to_string(n);
                s.rrule = kRules[kind];
                const int64_t t =
                    first + static_cast<int64_t>(random() % static_cast<uint64_t>(seriesLast - first));
                s.allDay = kind >= 4;
                s.start = s.allDay ? qv::FloorDays(t) * kDay : t - t % 1800;
                s.end = s.start + (s.allDay ? kDay : 3600);
                s.tz = s.allDay ? "" : "Asia/Seoul";
                db.SaveEvent(s);
                if (n % 10 != 0 || kind >= 4) continue;
                // Three moved instances, one of them into the benchmarked month.
                for (int o = 0; o < 3; ++o) {
                    qv::Event moved = s;
                    moved.id = s.id + "-moved" + std::to_string(o);
                    moved.rrule.clear();
                    moved.masterId = s.id;
                    moved.originalStart = s.start + (o + 1) * 7 * kDay;
                    moved.start = o == 0 ? qv::DaysFromCivil(2026, 3, 10) * kDay + 3600 : moved.originalStart + 3600;
                    moved.end = moved.start + 3600;
                    db.SaveEvent(moved);
                }
            }
        }
        transaction.Commit();
    }
};

Store& TheStore() {
    static Store store;  // built once, shared by every benchmark, removed at exit
    return store;
}

void BM_EventsList_Month(benchmark::State& state) {
    Store& store = TheStore();
    const json params{{"from", "2026-03-01"}, {"to", "2026-04-01"}};
    size_t items = 0;
    for (auto _ : state) {
        json result = store.service.ListEvents(params);
        items = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_EventsList_Month)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EventsList_Year(benchmark::State& state) {
    Store& store = TheStore();
    const json params{{"from", "2026-01-01"}, {"to", "2027-01-01"}};
    size_t items = 0;
    for (auto _ : state) {
        json result = store.service.ListEvents(params);
        items = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_EventsList_Year)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The store's share of the month listing: the one range query, then the
// override query of every repeating master among its rows.
void BM_EventsList_Month_RangeQueryOnly(benchmark::State& state) {
    Store& store = TheStore();
    const std::set<std::string> ids{"calendar0", "calendar1", "calendar2", "calendar3", "holidays"};
    const int64_t from = qv::LocalToUtc("", qv::DaysFromCivil(2026, 3, 1) * kDay);
    const int64_t to = qv::LocalToUtc("", qv::DaysFromCivil(2026, 4, 1) * kDay);
    for (auto _ : state) benchmark::DoNotOptimize(store.db.EventsForRange(ids, from, to));
}
BENCHMARK(BM_EventsList_Month_RangeQueryOnly)->Unit(benchmark::kMillisecond);

void BM_EventsList_Month_OverrideQueriesOnly(benchmark::State& state) {
    Store& store = TheStore();
    for (auto _ : state) {
        for (int n = 0; n < kSeries; ++n) {
            benchmark::DoNotOptimize(store.db.ListExceptions("series" + std::to_string(n)));
        }
    }
}
BENCHMARK(BM_EventsList_Month_OverrideQueriesOnly)->Unit(benchmark::kMillisecond);

void BM_LunarRange_Month(benchmark::State& state) {
    Store& store = TheStore();
    const char* kMonths[][2] = {{"2026-03-01", "2026-03-31"}, {"1890-03-01", "1890-03-31"}};
    const int which = static_cast<int>(state.range(0));
    const json params{{"from", kMonths[which][0]}, {"to", kMonths[which][1]}};
    for (auto _ : state) benchmark::DoNotOptimize(store.service.LunarRange(params));
}
// 0: inside the Korean month table; 1: before it (the astronomical method).
BENCHMARK(BM_LunarRange_Month)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
