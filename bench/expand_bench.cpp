// bench/expand_bench.cpp - occurrences per second: ExpandEvent against libical
// (icalrecur_iterator plus icaltime_as_timet_with_zone) on the same series,
// in the same run. Each iteration expands a mix of daily, weekly (BYDAY),
// monthly (BYDAY with BYSETPOS, BYMONTHDAY) and yearly rules in Asia/Seoul
// and America/New_York over ten years, rule text read each time on both
// sides. Compare the items_per_second counters.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/expand.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"

#ifdef QV_HAVE_LIBICAL
#include <libical/ical.h>
#endif

namespace {

const char* const kRules[] = {
    "FREQ=DAILY",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH",
    "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
    "FREQ=MONTHLY;BYMONTHDAY=1,15",
    "FREQ=MONTHLY;BYDAY=2TU",
    "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
    "FREQ=YEARLY",
};
const char* const kZones[] = {"Asia/Seoul", "America/New_York"};
const char* const kDtstart = "20240101T090000";  // wall clock in each zone
const int64_t kFrom = 1704067200;                // 2024-01-01T00:00:00Z
const int64_t kTo = 2019686400;                  // 2034-01-01T00:00:00Z

struct Series {
    qv::Event event;
    const char* zone;
    const char* rule;
};

std::vector<Series> MakeSeries() {
    std::vector<Series> all;
    for (const char* zone : kZones) {
        for (const char* rule : kRules) {
            Series s;
            s.zone = zone;
            s.rule = rule;
            s.event.id = "bench";
            s.event.tz = zone;
            s.event.start = qv::LocalToUtc(zone, *qv::ParseDateTime(kDtstart));
            s.event.end = s.event.start + 3600;
            s.event.rrule = rule;
            all.push_back(s);
        }
    }
    return all;
}

void BM_Expand_Qv(benchmark::State& state) {
    const std::vector<Series> all = MakeSeries();
    const std::vector<qv::Event> noOverrides;
    int64_t occurrences = 0;
    for (auto _ : state) {
        for (const Series& s : all) {
            std::vector<qv::Occurrence> list = qv::ExpandEvent(s.event, noOverrides, kFrom, kTo);
            occurrences += static_cast<int64_t>(list.size());
            benchmark::DoNotOptimize(list.data());
        }
    }
    state.SetItemsProcessed(occurrences);
    state.counters["per_pass"] = static_cast<double>(occurrences) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Expand_Qv)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_LIBICAL
void BM_Expand_Libical(benchmark::State& state) {
    const std::vector<Series> all = MakeSeries();
    std::vector<icaltimezone*> zones;
    for (const Series& s : all) zones.push_back(icaltimezone_get_builtin_timezone(s.zone));
    int64_t occurrences = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            icaltimetype dtstart = icaltime_from_string(kDtstart);
            dtstart = icaltime_set_timezone(&dtstart, zones[i]);
            icalrecurrencetype rule = icalrecurrencetype_from_string(all[i].rule);
            icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
            std::free(rule.rscale);
            std::vector<int64_t> starts;
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
                 t = icalrecur_iterator_next(it)) {
                const int64_t start = icaltime_as_timet_with_zone(t, zones[i]);
                if (start >= kTo) break;
                if (start + 3600 > kFrom) starts.push_back(start);
            }
            icalrecur_iterator_free(it);
            occurrences += static_cast<int64_t>(starts.size());
            benchmark::DoNotOptimize(starts.data());
        }
    }
    state.SetItemsProcessed(occurrences);
    state.counters["per_pass"] = static_cast<double>(occurrences) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Expand_Libical)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
