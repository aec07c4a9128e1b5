// bench/time_zone_bench.cpp - nanoseconds per zone conversion, one and five threads,
// names already resolved (warm caches). The C library's localtime_r runs on
// the same instants as the peer. Instants alternate between January and July
// so that no side answers from a one-entry cache.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "calendar/time_zone.h"

namespace {

const int64_t kInstants[] = {1705320000, 1721044800};   // 2024-01-15, 2024-07-15 12:00Z
const int64_t kFarInstants[] = {2368267200, 2383992000};  // 2045-01-15, 2045-07-15: the files' rule
const std::string kIana = "America/New_York";
const std::string kWindows = "Eastern Standard Time";
const std::string kSystem;  // "" = the system zone, TZ=America/New_York

void Warm(const std::string& zone) {
    benchmark::DoNotOptimize(qv::UtcToLocal(zone, kInstants[0]));
    benchmark::DoNotOptimize(qv::LocalToUtc(zone, kInstants[0]));
}

void BM_UtcToLocal(benchmark::State& state, const std::string* zone, const int64_t* instants) {
    Warm(*zone);
    unsigned i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qv::UtcToLocal(*zone, instants[i++ & 1]));
    state.SetItemsProcessed(state.iterations());
}

void BM_LocalToUtc(benchmark::State& state, const std::string* zone, const int64_t* instants) {
    Warm(*zone);
    unsigned i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qv::LocalToUtc(*zone, instants[i++ & 1]));
    state.SetItemsProcessed(state.iterations());
}

void BM_UtcToLocal_Libc(benchmark::State& state) {
    unsigned i = 0;
    std::tm tm{};
    for (auto _ : state) {
        std::time_t t = static_cast<std::time_t>(kInstants[i++ & 1]);
        benchmark::DoNotOptimize(localtime_r(&t, &tm));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LocalToUtc_Libc(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state) {
        std::time_t t = static_cast<std::time_t>(kInstants[i++ & 1]);
        std::tm tm{};
        gmtime_r(&t, &tm);
        tm.tm_isdst = -1;
        benchmark::DoNotOptimize(mktime(&tm));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_UtcToLocal, Iana, &kIana, kInstants)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_UtcToLocal, WindowsKey, &kWindows, kInstants)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_UtcToLocal, SystemZone, &kSystem, kInstants)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_UtcToLocal, Iana2045, &kIana, kFarInstants)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_LocalToUtc, Iana, &kIana, kInstants)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_LocalToUtc, Iana2045, &kIana, kFarInstants)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK(BM_UtcToLocal_Libc)->Threads(1)->Threads(5)->UseRealTime();
BENCHMARK(BM_LocalToUtc_Libc)->Threads(1)->Threads(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the system zone and the C library's zone agree.
    setenv("TZ", "America/New_York", 1);
    tzset();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
