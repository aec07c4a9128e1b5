// "events.list" on a store of 100,000 single events and 1,000 series, for a
// month and for a year, and "lunar.range" for a month.
//
// Two stores, each built once in a temporary folder. Both hold the same
// single events: spread evenly over 2016-2035 (about 420 a month, one in ten
// all-day), which is already a very busy calendar. They differ in the series:
//
// - Desktop (the case the target is for): series begun over 2011-2030, as a
//   calendar collects them over the years, each with the life its kind has:
//   weekly meetings for 3-24 months (one in ten never ends), classes three
//   times a week for 1-6 months, daily series of 5-60 days, monthly ones for
//   1-5 years (one in three never ends), yearly and lunar yearly ones that
//   never end; the ends are given by COUNT or UNTIL in turn. Every tenth
//   weekly or daily series has three instances moved by an hour. The
//   range query still returns every master begun before the window (about
//   800), ended or not; March 2026 lists some 300 series occurrences.
// - Every series running: all 1,000 begun over 2016-2025 and never ending
//   (100 of them daily), every tenth with three instances moved, one of them
//   into March 2026: some 5,900 series occurrences in the month. Reported to
//   show the cost per listed item, not a realistic calendar.
//
// The month window is March 2026. Target for the month on the desktop store:
// under 5 ms median.
//
// The listings also report "allocs/item": the calls of operator new per
// listed item, the whole listing included (rows, expansion, JSON). Most of
// the work of building the result is allocating it, and freeing it again.
// "faults/listing" counts the page faults per listing: a buffer of megabytes
// that is given back to the system after each listing is faulted in (and
// zeroed) again by the next.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "app/bridge_wire.h"
#include "calendar/event_service.h"
#include "calendar/ics_writer.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/event_store.h"
#include "foundation/json_text.h"
#include "foundation/protected_value.h"

// Counts the allocations of the C++ side on this thread (the listing runs on
// the benchmark's); sqlite and ICU allocate with malloc and are not counted.
// Not inlined, so that the compiler never pairs a malloc() it sees with a
// delete-expression.
thread_local uint64_t tAllocations = 0;

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using nlohmann::json;

int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

constexpr int64_t kDay = 86400;
constexpr int kSingleEvents = 100000;
constexpr int kSeries = 1000;

enum DataSet { kDesktop = 0, kEverySeriesRunning = 1 };

struct Store {
    std::filesystem::path folder;
    qv::Db db;
    qv::EventService service{db};
    std::vector<std::string> masterIds;

    explicit Store(DataSet set) {
        setenv("TZ", "Asia/Seoul", 1);
        qv::ProtectHook = nullptr;
        qv::UnprotectHook = nullptr;
        folder = std::filesystem::temp_directory_path() /
                 ("qv_event_queries_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        db.Open((folder / "quorvanta.db").string());
        qv::Db::Transaction transaction(db);
        AddCalendars();
        std::mt19937_64 random(42);
        AddSingleEvents(random);
        if (set == kDesktop) {
            AddDesktopSeries();
        } else {
            AddRunningSeries(random);
        }
        transaction.Commit();
        db.Maintain();
    }
    ~Store() {
        db.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void AddCalendars() {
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
    }

    void AddSingleEvents(std::mt19937_64& random) {
        const int64_t first = qv::DaysFromCivil(2016, 1, 1) * kDay;
        const int64_t last = qv::DaysFromCivil(2036, 1, 1) * kDay;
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
    }

    qv::Event Series(int n, const std::string& rule, int64_t t, bool allDay) {
        qv::Event s;
        s.id = "series" + std::to_string(n);
        s.calendarId = "calendar" + std::to_string(n % 4);
        s.title = "Series " + std::to_string(n);
        s.rrule = rule;
        s.allDay = allDay;
        s.start = allDay ? qv::FloorDays(t) * kDay : t - t % 1800;
        s.end = s.start + (allDay ? kDay : 3600);
        s.tz = allDay ? "" : "Asia/Seoul";
        s.reminders = {10};
        return s;
    }

    void MoveInstances(const qv::Event& s, int64_t period, bool oneIntoMarch2026) {
        for (int o = 0; o < 3; ++o) {
            qv::Event moved = s;
            moved.id = s.id + "-moved" + std::to_string(o);
            moved.rrule.clear();
            moved.masterId = s.id;
            moved.originalStart = s.start + (o + 1) * period;
            moved.start = oneIntoMarch2026 && o == 0 ? qv::DaysFromCivil(2026, 3, 10) * kDay + 3600
                                                     : moved.originalStart + 3600;
            moved.end = moved.start + 3600;
            db.SaveEvent(moved);
        }
    }

    // Series with the lives of a desktop calendar (see the opening comment).
    void AddDesktopSeries() {
        std::mt19937_64 random(7);
        auto pick = [&](int64_t low, int64_t high) {  // [low, high]
            return low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low + 1));
        };
        const int64_t first = qv::DaysFromCivil(2011, 1, 1) * kDay;
        const int64_t last = qv::DaysFromCivil(2031, 1, 1) * kDay;
        struct Kind {
            const char* rule;
            int share;
            int64_t period;            // seconds between instances, roughly
            int64_t minLife, maxLife;  // days
            int openEvery;             // every n-th series of the kind never ends (0: none)
            bool allDay;
            bool moves;                // every tenth series has instances moved
        };
        const Kind kKinds[] = {
            {"FREQ=WEEKLY", 300, 7 * kDay, 90, 730, 10, false, true},
            {"FREQ=WEEKLY;BYDAY=MO,WE,FR", 100, 2 * kDay, 30, 180, 0, false, false},
            {"FREQ=DAILY", 100, kDay, 5, 60, 0, false, true},
            {"FREQ=MONTHLY", 200, 30 * kDay, 365, 1825, 3, false, false},
            {"FREQ=YEARLY", 250, 365 * kDay, 0, 0, 1, true, false},
            {"RSCALE=DANGI;FREQ=YEARLY", 50, 365 * kDay, 0, 0, 1, true, false},
        };
        int n = 0;
        for (const Kind& kind : kKinds) {
            for (int k = 0; k < kind.share; ++k, ++n) {
                const int64_t t = pick(first, last - 1);
                std::string rule = kind.rule;
                if (kind.openEvery == 0 || k % kind.openEvery != 0) {
                    const int64_t lifeDays = pick(kind.minLife, kind.maxLife);
                    if (n % 2 == 0) {
                        rule += ";COUNT=" + std::to_string(std::max<int64_t>(1, lifeDays * kDay / kind.period));
                    } else {
                        rule += ";UNTIL=" + qv::FormatUtcDateTime(t + lifeDays * kDay);
                        rule.erase(std::remove(rule.begin(), rule.end(), '-'), rule.end());
                        rule.erase(std::remove(rule.begin(), rule.end(), ':'), rule.end());
                    }
                }
                qv::Event s = Series(n, rule, t, kind.allDay);
                db.SaveEvent(s);
                masterIds.push_back(s.id);
                if (n % 10 == 0 && kind.moves) MoveInstances(s, kind.period, false);
            }
        }
    }

    // The heavy case: every series still running through the window.
    void AddRunningSeries(std::mt19937_64& random) {
        const int64_t first = qv::DaysFromCivil(2016, 1, 1) * kDay;
        const int64_t seriesLast = qv::DaysFromCivil(2026, 1, 1) * kDay;
        const char* kRules[] = {"FREQ=WEEKLY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=DAILY",
                                "FREQ=MONTHLY", "FREQ=YEARLY", "RSCALE=DANGI;FREQ=YEARLY"};
        const int kShare[] = {300, 100, 100, 200, 250, 50};  // series of each rule, 1,000 in all
        int n = 0;
        for (int kind = 0; kind < 6; ++kind) {
            for (int k = 0; k < kShare[kind]; ++k, ++n) {
                const int64_t t =
                    first + static_cast<int64_t>(random() % static_cast<uint64_t>(seriesLast - first));
                qv::Event s = Series(n, kRules[kind], t, kind >= 4);
                s.reminders.clear();
                db.SaveEvent(s);
                masterIds.push_back(s.id);
                if (n % 10 == 0 && kind < 4) MoveInstances(s, 7 * kDay, true);
            }
        }
    }
};

Store& TheStore(int64_t set) {
    static std::unique_ptr<Store> stores[2];  // built on first use, removed at exit
    if (!stores[set]) stores[set] = std::make_unique<Store>(static_cast<DataSet>(set));
    return *stores[set];
}

// What the bridge sends for "events.list": the listing written as text and
// put into its reply.
void ListEvents(benchmark::State& state, const char* from, const char* to) {
    Store& store = TheStore(state.range(0));
    const json params{{"from", from}, {"to", to}};
    uint64_t allocations = 0;
    const int64_t faults = PageFaults();
    for (auto _ : state) {
        const uint64_t before = tAllocations;
        std::string reply = qv::FormatBridgeResult(7, store.service.ListEventsPrewritten(params));
        allocations += tAllocations - before;
        benchmark::DoNotOptimize(reply);
    }
    state.counters["faults/listing"] =
        static_cast<double>(PageFaults() - faults) / static_cast<double>(state.iterations());
    const size_t items = store.service.ListEvents(params).size();
    state.counters["items"] = static_cast<double>(items);
    state.counters["allocs/item"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / static_cast<double>(items);
}

// The tree form, for callers that need one (the advanced search, tests).
void ListEventsTree(benchmark::State& state, const char* from, const char* to) {
    Store& store = TheStore(state.range(0));
    const json params{{"from", from}, {"to", to}};
    size_t items = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = tAllocations;
        json result = store.service.ListEvents(params);
        allocations += tAllocations - before;
        items = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["allocs/item"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / static_cast<double>(items);
}

// Arg 0: the desktop store; 1: every series running.
void BM_EventsList_Month(benchmark::State& state) { ListEvents(state, "2026-03-01", "2026-04-01"); }
BENCHMARK(BM_EventsList_Month)->Arg(kDesktop)->Arg(kEverySeriesRunning)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EventsList_Month_Tree(benchmark::State& state) { ListEventsTree(state, "2026-03-01", "2026-04-01"); }
BENCHMARK(BM_EventsList_Month_Tree)->Arg(kDesktop)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EventsList_Year(benchmark::State& state) { ListEvents(state, "2026-01-01", "2027-01-01"); }
BENCHMARK(BM_EventsList_Year)->Arg(kDesktop)->Arg(kEverySeriesRunning)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

// The store's share of the month listing: the one range query, then the
// overrides of its repeating masters (batched, as the listing reads them, and
// one query per master for comparison).
void BM_EventsList_Month_RangeQueryOnly(benchmark::State& state) {
    Store& store = TheStore(state.range(0));
    const std::set<std::string> ids{"calendar0", "calendar1", "calendar2", "calendar3", "holidays"};
    const int64_t from = qv::LocalToUtc("", qv::DaysFromCivil(2026, 3, 1) * kDay);
    const int64_t to = qv::LocalToUtc("", qv::DaysFromCivil(2026, 4, 1) * kDay);
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<qv::Event> events = store.db.EventsForRange(ids, from, to);
        rows = events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_EventsList_Month_RangeQueryOnly)->Arg(kDesktop)->Arg(kEverySeriesRunning)
    ->Unit(benchmark::kMillisecond);

void BM_EventsList_Month_OverridesBatched(benchmark::State& state) {
    Store& store = TheStore(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.db.ListExceptionsOfMasters(store.masterIds));
}
BENCHMARK(BM_EventsList_Month_OverridesBatched)->Arg(kDesktop)->Arg(kEverySeriesRunning)
    ->Unit(benchmark::kMillisecond);

void BM_EventsList_Month_OverrideQueryPerMaster(benchmark::State& state) {
    Store& store = TheStore(state.range(0));
    for (auto _ : state) {
        for (const std::string& id : store.masterIds) benchmark::DoNotOptimize(store.db.ListExceptions(id));
    }
}
BENCHMARK(BM_EventsList_Month_OverrideQueryPerMaster)->Arg(kDesktop)->Arg(kEverySeriesRunning)
    ->Unit(benchmark::kMillisecond);

// A busier store made the way a new user makes one: 100,000 single events
// over 2024-2027 and 1,000 series (weekly for half a year or two, monthly for
// years, one in ten without end) imported from one iCalendar file through the
// program's own import, then listed at once (arg 0: never maintained, so
// without statistics) or after the maintenance (arg 1). March 2026 lists
// about 3,000 items.
struct ImportedStore {
    std::filesystem::path folder;
    qv::Db db;
    qv::EventService service{db};

    explicit ImportedStore(bool maintained) {
        setenv("TZ", "Asia/Seoul", 1);
        qv::ProtectHook = nullptr;
        qv::UnprotectHook = nullptr;
        folder = std::filesystem::temp_directory_path() /
                 ("qv_event_queries_bench_imported_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        db.Open((folder / "quorvanta.db").string());
        qv::Account local;
        local.id = "local";
        local.provider = "local";
        db.SaveAccount(local);
        qv::Calendar calendar;
        calendar.id = "imported";
        calendar.accountId = "local";
        db.SaveCalendar(calendar);
        service.ImportIcsIntoCalendar(Document(), "imported");
        if (maintained) db.Maintain();
    }
    ~ImportedStore() {
        db.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::string Document() {
        const int64_t base = qv::DaysFromCivil(2024, 1, 1) * kDay;
        const int64_t span = 4 * 365 * kDay;
        std::mt19937_64 random(7);
        std::string blocks;
        for (int i = 0; i < kSingleEvents; ++i) {
            qv::Event e;
            e.uid = "single-" + std::to_string(i) + "@bench.example.org";
            e.title = "Event " + std::to_string(i);
            e.start = base + static_cast<int64_t>(random() % static_cast<uint64_t>(span)) / 900 * 900;
            e.end = e.start + 3600;
            if (i % 2 == 0) e.reminders = {10};
            blocks += qv::IcsEventBlocks(e, {});
        }
        for (int i = 0; i < kSeries; ++i) {
            qv::Event e;
            e.uid = "series-" + std::to_string(i) + "@bench.example.org";
            e.title = "Series " + std::to_string(i);
            e.tz = "Asia/Seoul";
            e.start = base - 2 * 365 * kDay + static_cast<int64_t>(random() % static_cast<uint64_t>(span)) / 900 * 900;
            e.end = e.start + 1800;
            if (i % 10 == 0) {
                e.rrule = "FREQ=WEEKLY";
            } else if (i % 2 == 0) {
                e.rrule = "FREQ=WEEKLY;COUNT=" + std::to_string(26 + i % 78);
            } else {
                e.rrule = "FREQ=MONTHLY;COUNT=" + std::to_string(12 + i % 36);
            }
            blocks += qv::IcsEventBlocks(e, {});
        }
        return qv::IcsCalendarDocument(blocks, "Imported", "");
    }
};

ImportedStore& TheImportedStore(int64_t maintained) {
    static std::unique_ptr<ImportedStore> stores[2];
    if (!stores[maintained]) stores[maintained] = std::make_unique<ImportedStore>(maintained != 0);
    return *stores[maintained];
}

// True when each branch of the range query reads its own index.
bool PlanUsesIndexes(qv::Db& db) {
    qv::Statement plan(db, "EXPLAIN QUERY PLAN " + qv::EventsForRangeSql(1));
    for (int i = 1; i <= 19; ++i) plan.BindInt64(i, 0);
    std::string details;
    while (plan.Step()) details += plan.ColumnText(3) + "\n";
    return details.find("ix_events_series") != std::string::npos && details.find("ix_events_time") != std::string::npos &&
           details.find("ix_events_days") != std::string::npos && details.find("ix_events_long") != std::string::npos &&
           details.find("ix_events_cal") == std::string::npos;
}

void BM_EventsList_Month_Imported(benchmark::State& state) {
    ImportedStore& store = TheImportedStore(state.range(0));
    if (!PlanUsesIndexes(store.db)) {
        state.SkipWithError("the range query does not use its indexes");
        return;
    }
    const json params{{"from", "2026-03-01"}, {"to", "2026-04-01"}};
    const int64_t faults = PageFaults();
    for (auto _ : state) {
        std::string reply = qv::FormatBridgeResult(7, store.service.ListEventsPrewritten(params));
        benchmark::DoNotOptimize(reply);
    }
    state.counters["faults/listing"] =
        static_cast<double>(PageFaults() - faults) / static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(store.service.ListEvents(params).size());
    const int64_t from = qv::LocalToUtc("", qv::DaysFromCivil(2026, 3, 1) * kDay);
    const int64_t to = qv::LocalToUtc("", qv::DaysFromCivil(2026, 4, 1) * kDay);
    state.counters["rows"] = static_cast<double>(store.db.EventsForRange({"imported"}, from, to).size());
}
BENCHMARK(BM_EventsList_Month_Imported)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LunarRange_Month(benchmark::State& state) {
    Store& store = TheStore(kDesktop);
    const char* kMonths[][2] = {{"2026-03-01", "2026-03-31"}, {"1890-03-01", "1890-03-31"}};
    const int which = static_cast<int>(state.range(0));
    const json params{{"from", kMonths[which][0]}, {"to", kMonths[which][1]}};
    for (auto _ : state) benchmark::DoNotOptimize(store.service.LunarRange(params));
}
// 0: inside the Korean month table; 1: before it (the astronomical method).
BENCHMARK(BM_LunarRange_Month)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
