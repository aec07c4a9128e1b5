// Range query of the event store: one month out of a store of 100,000 events
// and 1,000 series (target: under 5 ms median), for all calendars and for a
// set of visible calendars, on a real database file. Prints the query plans
// and fails the run when a branch does not use its index.
//
// The store: 100,000 single events spread over 2020-2029 (about 820 a month;
// one in ten all-day, one in a hundred lasting six weeks to a year), and
// 1,000 series masters begun over the same years (half weekly on Monday and
// Wednesday without end, half daily for 30 days), each with two overrides.
// The query returns every master begun before the window, whether its
// series has ended or not, so the month is measured twice: June 2024, with
// about 450 masters begun before it, and June 2029, near the end of the
// span, when nearly all 1,000 have begun, as on a desktop calendar whose
// series were created over the years.
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/db.h"
#include "foundation/event_store.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kBase = 1577836800;  // 2020-01-01T00:00:00Z
constexpr int64_t kSpanDays = 3650;    // events spread over ten years
constexpr int64_t kMonthFrom = 1717200000;  // 2024-06-01T00:00:00Z
constexpr int64_t kMonthTo = kMonthFrom + 30 * kDay;
constexpr int64_t kLateMonthFrom = 1874966400;  // 2029-06-01T00:00:00Z
const char* const kCalendars[] = {"cal-a", "cal-b", "cal-c", "cal-d", "cal-e", "cal-f"};

struct Store {
    std::filesystem::path dir;
    qv::Db db;

    Store() {
        dir = std::filesystem::temp_directory_path() /
              ("qv-event-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        db.Open((dir / "quorvanta.db").string());
        Fill();
        db.Maintain();  // ANALYZE, as the daily maintenance does
    }
    ~Store() {
        db.Close();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void Fill() {
        std::mt19937_64 random(20240601);
        auto pick = [&](int64_t n) { return static_cast<int64_t>(random() % static_cast<uint64_t>(n)); };
        qv::Db::Transaction tx(db);
        for (int i = 0; i < 100000; ++i) {
            qv::Event e;
            e.calendarId = kCalendars[pick(std::size(kCalendars))];
            e.title = "Event " + std::to_string(i);
            e.start = kBase + pick(kSpanDays) * kDay + pick(48) * 1800;
            const int64_t kind = pick(100);
            if (kind < 10) {  // all-day, one to three days
                e.allDay = true;
                e.start -= e.start % kDay;
                e.end = e.start + (1 + pick(3)) * kDay;
            } else if (kind < 11) {  // long: six weeks to a year
                e.end = e.start + (42 + pick(323)) * kDay;
            } else {
                e.end = e.start + (1 + pick(4)) * 1800;
            }
            e.reminders = {10};
            db.SaveEvent(e);
        }
        for (int i = 0; i < 1000; ++i) {
            qv::Event master;
            master.calendarId = kCalendars[pick(std::size(kCalendars))];
            master.title = "Series " + std::to_string(i);
            master.start = kBase + pick(kSpanDays) * kDay + 9 * 3600;
            master.end = master.start + 3600;
            master.rrule = i % 2 ? "FREQ=WEEKLY;BYDAY=MO,WE" : "FREQ=DAILY;COUNT=30";
            db.SaveEvent(master);
            for (int k = 1; k <= 2; ++k) {  // a couple of overrides each
                qv::Event over = master;
                over.id.clear();
                over.uid = master.uid;
                over.rrule.clear();
                over.masterId = master.id;
                over.originalStart = master.start + k * 7 * kDay;
                over.start = over.originalStart + 3600;
                over.end = over.start + 3600;
                db.SaveEvent(over);
            }
        }
        tx.Commit();
    }
};

Store& TheStore() {
    static Store* store = new Store;  // built once for every benchmark
    return *store;
}

// The plan of the range statement; true when every branch uses its index.
bool PrintPlan(qv::Db& db, size_t calendarCount) {
    qv::Statement plan(db, "EXPLAIN QUERY PLAN " + qv::EventsForRangeSql(calendarCount));
    const int parameters = 15 + 4 * static_cast<int>(calendarCount);
    for (int i = 1; i <= parameters; ++i) plan.BindInt64(i, 0);
    std::string details;
    while (plan.Step()) details += "    " + plan.ColumnText(3) + "\n";
    std::printf("Query plan, %zu calendar ids:\n%s", calendarCount, details.c_str());
    const bool ok = details.find("ix_events_series") != std::string::npos &&
                    details.find("ix_events_time") != std::string::npos &&
                    details.find("ix_events_days") != std::string::npos &&
                    details.find("ix_events_long") != std::string::npos &&
                    details.find("SCAN events") == std::string::npos;
    std::printf("  %s\n", ok ? "uses ix_events_series, ix_events_time, ix_events_days and ix_events_long" : "DOES NOT USE THE INDEXES");
    return ok;
}

// Printed once per id count, not once per repetition.
bool PlanUsesIndexes(qv::Db& db, size_t calendarCount) {
    static std::map<size_t, bool> checked;
    auto it = checked.find(calendarCount);
    if (it == checked.end()) it = checked.emplace(calendarCount, PrintPlan(db, calendarCount)).first;
    return it->second;
}

void RangeQuery(benchmark::State& state, const std::set<std::string>& calendars, int64_t from = kMonthFrom) {
    qv::Db& db = TheStore().db;
    if (!PlanUsesIndexes(db, calendars.size())) {
        state.SkipWithError("the range query does not use its indexes");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<qv::Event> events = db.EventsForRange(calendars, from, from + 30 * kDay);
        rows = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_EventsForRange_Month_AllCalendars(benchmark::State& state) { RangeQuery(state, {}); }
void BM_EventsForRange_Month_FourCalendars(benchmark::State& state) {
    RangeQuery(state, {"cal-a", "cal-b", "cal-c", "cal-d"});
}
void BM_EventsForRange_LateMonth_AllCalendars(benchmark::State& state) { RangeQuery(state, {}, kLateMonthFrom); }

// The statement alone, rows stepped but not turned into events: how much of
// the time is SQLite's.
void BM_EventsForRange_Month_StatementOnly(benchmark::State& state) {
    qv::Db& db = TheStore().db;
    size_t rows = 0;
    for (auto _ : state) {
        qv::Statement query(db, qv::EventsForRangeSql(0));
        const int64_t values[] = {kMonthTo + kDay, kMonthTo + kDay, kMonthFrom - kDay, kMonthFrom - kDay,
                                  kMonthFrom - 2851200, kMonthTo + kDay, kMonthFrom - kDay, kMonthFrom - kDay,
                                  kMonthFrom - 2851200};
        for (int i = 0; i < 9; ++i) query.BindInt64(i + 1, values[i]);
        rows = 0;
        while (query.Step()) {
            benchmark::DoNotOptimize(query.ColumnText(17));
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_EventsForRange_Month_StatementOnly)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_EventsForRange_Month_AllCalendars)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_EventsForRange_Month_FourCalendars)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_EventsForRange_LateMonth_AllCalendars)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
