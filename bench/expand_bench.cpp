// bench/expand_bench.cpp - occurrences per second: ExpandEvent against libical
// (icalrecur_iterator plus icaltime_as_timet_with_zone) on the same series,
// in the same run. Each iteration expands a mix of daily, weekly (BYDAY),
// monthly (BYDAY with BYSETPOS, BYMONTHDAY) and yearly rules in Asia/Seoul
// and America/New_York over ten years, rule text read each time on both
// sides. Compare the items_per_second counters.
//
// BM_ExpandShortSteps_Qv lists 2026 of series begun in 2004 with week numbers,
// times of day, SKIP and steps shorter than a day (no libical side: it walks
// every second from DTSTART).
//
// BM_ExpandMonth_* list one month (March 2026) of series begun in 2004, as a
// month view does with a calendar collected over the years: open weekly,
// monthly, yearly and lunar yearly series and ones whose COUNT ran out long
// ago. Most of the work there is reaching the window, which ExpandEvent skips
// for rules without COUNT and for COUNT rules with fixed-size periods; libical
// is given icalrecur_iterator_set_start where it accepts it (no COUNT).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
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

// One month of long-running series.
const char* const kMonthRules[] = {
    "FREQ=WEEKLY;BYDAY=MO,WE,FR",
    "FREQ=WEEKLY;COUNT=500",
    "FREQ=DAILY;COUNT=3000",
    "FREQ=MONTHLY;BYDAY=2TU",
    "FREQ=MONTHLY;BYMONTHDAY=1,15",
    "FREQ=MONTHLY;COUNT=120",
    "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
    "FREQ=YEARLY",
    "RSCALE=DANGI;FREQ=YEARLY",
};
const char* const kMonthDtstart = "20040105T090000";
const int64_t kMonthFrom = 1772323200;  // 2026-03-01T00:00:00Z
const int64_t kMonthTo = 1775001600;    // 2026-04-01T00:00:00Z

// The rule parts of week numbers, times of day and steps shorter than a day,
// one year (2026) of series begun in 2004: the SECONDLY and MINUTELY ones
// reach the window at once and stop at the 5000 cap; the filtered ones jump
// over what their BY parts rule out.
const char* const kShortStepRules[] = {
    "FREQ=SECONDLY",
    "FREQ=MINUTELY;INTERVAL=15",
    "FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,12,17",
    "FREQ=SECONDLY;BYMONTH=6;BYHOUR=12;BYMINUTE=0;BYSECOND=0,30",
    "FREQ=DAILY;BYHOUR=8,13,18;BYMINUTE=0,30",
    "FREQ=YEARLY;BYWEEKNO=1,20,-1;BYDAY=MO,FR",
    "RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=31;SKIP=BACKWARD",
};
const int64_t kYearTo = 1798761600;  // 2027-01-01T00:00:00Z

struct Workload {
    const char* const* rules;
    std::size_t ruleCount;
    const char* dtstart;
    int64_t from, to;
};
const Workload kTenYears = {kRules, std::size(kRules), kDtstart, kFrom, kTo};
const Workload kOneMonth = {kMonthRules, std::size(kMonthRules), kMonthDtstart, kMonthFrom, kMonthTo};
const Workload kShortSteps = {kShortStepRules, std::size(kShortStepRules), kMonthDtstart, 1767225600, kYearTo};

std::vector<Series> MakeSeries(const Workload& w) {
    std::vector<Series> all;
    for (const char* zone : kZones) {
        for (std::size_t r = 0; r < w.ruleCount; ++r) {
            Series s;
            s.zone = zone;
            s.rule = w.rules[r];
            s.event.id = "bench";
            s.event.tz = zone;
            s.event.start = qv::LocalToUtc(zone, *qv::ParseDateTime(w.dtstart));
            s.event.end = s.event.start + 3600;
            s.event.rrule = w.rules[r];
            all.push_back(s);
        }
    }
    return all;
}

void ExpandQv(benchmark::State& state, const Workload& w) {
    const std::vector<Series> all = MakeSeries(w);
    const std::vector<qv::Event> noOverrides;
    int64_t occurrences = 0;
    for (auto _ : state) {
        for (const Series& s : all) {
            std::vector<qv::Occurrence> list = qv::ExpandEvent(s.event, noOverrides, w.from, w.to);
            occurrences += static_cast<int64_t>(list.size());
            benchmark::DoNotOptimize(list.data());
        }
    }
    state.SetItemsProcessed(occurrences);
    state.counters["per_pass"] = static_cast<double>(occurrences) / static_cast<double>(state.iterations());
}

void BM_Expand_Qv(benchmark::State& state) { ExpandQv(state, kTenYears); }
BENCHMARK(BM_Expand_Qv)->Unit(benchmark::kMicrosecond);

void BM_ExpandMonth_Qv(benchmark::State& state) { ExpandQv(state, kOneMonth); }
BENCHMARK(BM_ExpandMonth_Qv)->Unit(benchmark::kMicrosecond);

void BM_ExpandShortSteps_Qv(benchmark::State& state) { ExpandQv(state, kShortSteps); }
BENCHMARK(BM_ExpandShortSteps_Qv)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_LIBICAL
void ExpandLibical(benchmark::State& state, const Workload& w) {
    const std::vector<Series> all = MakeSeries(w);
    std::vector<icaltimezone*> zones;
    for (const Series& s : all) zones.push_back(icaltimezone_get_builtin_timezone(s.zone));
    int64_t occurrences = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            icaltimetype dtstart = icaltime_from_string(w.dtstart);
            dtstart = icaltime_set_timezone(&dtstart, zones[i]);
            icalrecurrencetype rule = icalrecurrencetype_from_string(all[i].rule);
            icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
            std::free(rule.rscale);
            // A day early: the one-hour instance running at `from` counts.
            if (rule.count == 0)
                icalrecur_iterator_set_start(it, icaltime_from_timet_with_zone(w.from - 86400, 0, zones[i]));
            std::vector<int64_t> starts;
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
                 t = icalrecur_iterator_next(it)) {
                const int64_t start = icaltime_as_timet_with_zone(t, zones[i]);
                if (start >= w.to) break;
                if (start + 3600 > w.from) starts.push_back(start);
            }
            icalrecur_iterator_free(it);
            occurrences += static_cast<int64_t>(starts.size());
            benchmark::DoNotOptimize(starts.data());
        }
    }
    state.SetItemsProcessed(occurrences);
    state.counters["per_pass"] = static_cast<double>(occurrences) / static_cast<double>(state.iterations());
}

void BM_Expand_Libical(benchmark::State& state) { ExpandLibical(state, kTenYears); }
BENCHMARK(BM_Expand_Libical)->Unit(benchmark::kMicrosecond);

void BM_ExpandMonth_Libical(benchmark::State& state) { ExpandLibical(state, kOneMonth); }
BENCHMARK(BM_ExpandMonth_Libical)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
