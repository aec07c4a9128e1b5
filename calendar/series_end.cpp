// calendar/series_end.cpp - SeriesEndOf.
#include "calendar/series_end.h"

#include <algorithm>

#include "calendar/expand.h"
#include "calendar/recurrence_rule.h"
#include "foundation/event_store.h"

namespace qv {

namespace {

constexpr int64_t kDay = 86400;
// An UNTIL may be a wall-clock time or a whole date of the series' zone, and
// an occurrence's length can change with the zone's offset: two days cover
// every zone.
constexpr int64_t kSlack = 2 * kDay;
constexpr int64_t kCountHorizon = 200LL * 366 * kDay;

}  // namespace

std::optional<int64_t> SeriesEndOf(const Event& master) {
    if (master.rrule.empty()) return std::nullopt;
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(master.rrule);
    if (!rule || rule->rscale != kRscaleGregorian) return std::nullopt;
    const int64_t length = std::max<int64_t>(master.end - master.start, 0);
    if (rule->until != 0) return rule->until + length + kSlack;
    if (rule->count <= 0 || static_cast<std::size_t>(rule->count) > kMaxGeneratedOccurrences) return std::nullopt;

    // COUNT counts the instances before exclusions take theirs away.
    Event series = master;
    series.exdates.clear();
    series.cancelled = false;
    const std::vector<Occurrence> all = ExpandEvent(series, {}, master.start - kDay, master.start + kCountHorizon);
    if (all.size() != static_cast<std::size_t>(rule->count)) return std::nullopt;  // not all seen: unknown
    int64_t last = 0;
    for (const Occurrence& o : all) last = std::max(last, o.end);
    return last + kSlack;
}

void InstallSeriesEnd() { SeriesEndHook = &SeriesEndOf; }

}  // namespace qv
