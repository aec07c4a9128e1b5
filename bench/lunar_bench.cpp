// Lunisolar conversions: the table path against the astronomical method, and
// the reverse conversion with and without the day-by-day search.

#include <benchmark/benchmark.h>

#include "calendar/lunar.h"
#include "foundation/civil_time.h"

namespace {

void BM_SolarToLunar_KoreanTable(benchmark::State& state) {
    // The start is day 10957 counted from 1970. The modulo lets the day climb to 17999 and then
    // wrap to 0, so inputs stay between 1970-01-01 and 2019-04-13 however many iterations run.
    int64_t day = qv::DaysFromCivil(2000, 1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(qv::SolarToLunar(qv::kLunarKorean, day++ % 18000));
}
BENCHMARK(BM_SolarToLunar_KoreanTable);

void BM_SolarToLunar_Chinese(benchmark::State& state) {
    int64_t day = qv::DaysFromCivil(2000, 1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(qv::SolarToLunar(qv::kLunarChinese, day++ % 18000));
}
BENCHMARK(BM_SolarToLunar_Chinese);

void BM_LunarToSolar_KoreanTable(benchmark::State& state) {
    int32_t year = 1950;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::LunarToSolar(year, 8, 15, false, qv::kLunarKorean));
        // Cycles through 1950 to 2040 inclusive, 91 years, so the time is a mean over many years
        // and not one repeated input. The Chinese run below uses the same cycle, which keeps the
        // two comparable.
        year = year == 2040 ? 1950 : year + 1;
    }
}
BENCHMARK(BM_LunarToSolar_KoreanTable);

void BM_LunarToSolar_ChineseSearch(benchmark::State& state) {
    int32_t year = 1950;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::LunarToSolar(year, 8, 15, false, qv::kLunarChinese));
        year = year == 2040 ? 1950 : year + 1;
    }
}
BENCHMARK(BM_LunarToSolar_ChineseSearch);

void BM_LunarToSolar_Missing(benchmark::State& state) {
    // Asks for a leap second month in 2024, a year without one, so this times the lookup that
    // finds no date.
    for (auto _ : state) benchmark::DoNotOptimize(qv::LunarToSolar(2024, 2, 1, true, qv::kLunarKorean));
}
BENCHMARK(BM_LunarToSolar_Missing);

}  // namespace

BENCHMARK_MAIN();
