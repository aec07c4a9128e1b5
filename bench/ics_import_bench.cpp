// Importing a 100,000-event iCalendar file into a calendar (target: under
// 5 s into a fresh store), and the same file again into the now full
// calendar, where every event is matched by UID and replaced.
//
// The file is the one of ics_bench.cpp (bench/ics_bench_document.h): one
// event in ten a weekly series in Asia/Seoul, the rest single events in UTC.
// Each run uses a fresh database file in a temporary folder. Besides the
// total, the run reports how long the import held the database lock (from
// BEGIN to COMMIT, measured by a second thread that keeps asking for it), so
// that the hold can be compared with the whole call: parsing happens before
// the lock is taken.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/ics_bench_document.h"
#include "calendar/event_service.h"
#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"

namespace {

constexpr int kEvents = qv::bench::kIcsBenchEvents;

const std::string& Document() { return qv::bench::IcsBenchDocument(); }

// A database file of its own with one local account and calendar.
struct FreshStore {
    std::filesystem::path dir;
    qv::Db db;
    qv::EventService service{db};

    FreshStore() {
        dir = std::filesystem::temp_directory_path() / ("qv-import-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        db.Open((dir / "quorvanta.db").string());
        qv::Account account;
        account.id = "acc-local";
        account.provider = "local";
        db.SaveAccount(account);
        qv::Calendar calendar;
        calendar.id = "cal-import";
        calendar.accountId = account.id;
        db.SaveCalendar(calendar);
    }
    ~FreshStore() {
        db.Close();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

using Clock = std::chrono::steady_clock;

// The longest time a probing thread waited for db.mutex while body ran: the
// longest single hold of the lock by body, to within the probe's period.
template <typename Body>
double LongestLockWait(qv::Db& db, Body body) {
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread probe([&] {
        while (!done.load()) {
            const auto t0 = Clock::now();
            { std::lock_guard lock(db.mutex); }
            const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
            if (waited > longest) longest = waited;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    body();
    done.store(true);
    probe.join();
    return longest;
}

void BM_IcsImport_FreshStore(benchmark::State& state) {
    const std::string& text = Document();
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<FreshStore>();
        state.ResumeTiming();
        nlohmann::json result;
        held = LongestLockWait(store->db, [&] { result = store->service.ImportIcsIntoCalendar(text, "cal-import"); });
        if (result["imported"] != kEvents) state.SkipWithError("not every event was imported");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["lock_held_s"] = held;
    state.counters["events"] = kEvents;
}
BENCHMARK(BM_IcsImport_FreshStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_IcsImport_SameFileAgain(benchmark::State& state) {
    const std::string& text = Document();
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<FreshStore>();
        store->service.ImportIcsIntoCalendar(text, "cal-import");
        state.ResumeTiming();
        nlohmann::json result;
        held = LongestLockWait(store->db, [&] { result = store->service.ImportIcsIntoCalendar(text, "cal-import"); });
        if (result["imported"] != kEvents) state.SkipWithError("not every event was imported");
        state.PauseTiming();
        if (store->db.ListEventsOfCalendar("cal-import", true).size() != size_t{kEvents})
            state.SkipWithError("the second import duplicated rows");
        store.reset();
        state.ResumeTiming();
    }
    state.counters["lock_held_s"] = held;
}
BENCHMARK(BM_IcsImport_SameFileAgain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("document: %d events, %.1f MB\n", kEvents, Document().size() / 1e6);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
