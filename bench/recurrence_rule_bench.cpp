// RRULE text: reading and writing, side by side with libical on the same rules.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "calendar/recurrence_rule.h"

#if QV_HAVE_LIBICAL
#include <libical/ical.h>
#endif

namespace {

// Both libraries cycle through these same rules, so each reported time is a mean over the mix.
// Adding or dropping a rule shifts every result.
const char* const kRules[] = {
    "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20301231T235959Z",
    "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=24",
    "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;INTERVAL=2;WKST=SU",
    "FREQ=DAILY;INTERVAL=3",
};
constexpr std::size_t kRuleCount = sizeof kRules / sizeof kRules[0];

void BM_Parse_Qv(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qv::RecurrenceRule::Parse(kRules[i++ % kRuleCount]));
}
BENCHMARK(BM_Parse_Qv);

void BM_ParseAndWrite_Qv(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // The parse result is dereferenced unchecked below, so every entry of kRules must be one
        // that Parse accepts.
        auto rule = qv::RecurrenceRule::Parse(kRules[i++ % kRuleCount]);
        benchmark::DoNotOptimize(rule->ToString());
    }
}
BENCHMARK(BM_ParseAndWrite_Qv);

#if QV_HAVE_LIBICAL
void BM_Parse_Libical(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        icalrecurrencetype r = icalrecurrencetype_from_string(kRules[i++ % kRuleCount]);
        benchmark::DoNotOptimize(r);
        // The struct is returned by value but its rscale string is on the heap, so it is freed on
        // each pass. It is null for rules without RSCALE, which free accepts.
        std::free(r.rscale);
    }
}
BENCHMARK(BM_Parse_Libical);

void BM_ParseAndWrite_Libical(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        icalrecurrencetype r = icalrecurrencetype_from_string(kRules[i++ % kRuleCount]);
        // The _r variant returns a buffer the caller owns, hence the free inside the timed loop.
        char* text = icalrecurrencetype_as_string_r(&r);
        benchmark::DoNotOptimize(text);
        std::free(text);
        std::free(r.rscale);
    }
}
BENCHMARK(BM_ParseAndWrite_Libical);
#endif

}  // namespace

BENCHMARK_MAIN();
