// calendar/expand.cpp - recurrence expansion: rule periods to local starts,
// local starts to UTC occurrences, exclusions and overrides.

#include "calendar/expand.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "calendar/time_zone.h"
#include "foundation/civil_time.h"

namespace qv {
namespace {

constexpr int64_t kDay = 86400;

// Every wall-clock value generation works with lies within +-kTimeLimit
// (about 3.17 million years either side of 1970). Windows and UNTIL are
// clamped into it and a DTSTART outside it generates nothing, so that
// day x 86400, one period beyond the window, and DaysFromCivil of any year
// reached all stay far inside 64 bits.
constexpr int64_t kTimeLimit = 100'000'000'000'000;

// INTERVAL comes from outside. One step at these bounds already spans about
// 10000 years, so clamping changes no instance anyone can list, and keeps
// interval x period index small.
constexpr int64_t kMaxIntervalDaily = 3'652'425;
constexpr int64_t kMaxIntervalWeekly = 521'775;
constexpr int64_t kMaxIntervalMonthly = 120'000;
constexpr int64_t kMaxIntervalYearly = 10'000;

// A lunar MONTHLY step walks month by month; this bounds the walk when a
// huge INTERVAL meets a DTSTART far before the lunar data.
constexpr int64_t kMaxLunarMonthMoves = int64_t{kMaxLunarSteps} * 13;

int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max()
                                                       : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t SatSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max()
                                                       : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t Mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

int32_t MonthLength(int64_t year, int32_t month) {
    static constexpr int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kLengths[(month - 1) % 12];
}

bool InMonthList(const std::vector<int32_t>& byMonth, int32_t month) {
    return byMonth.empty() || std::find(byMonth.begin(), byMonth.end(), month) != byMonth.end();
}

int64_t ClampedInterval(const RecurrenceRule& rule) {
    int64_t limit = kMaxIntervalDaily;
    const bool lunar = rule.rscale != kRscaleGregorian;
    if (rule.freq == kFreqWeekly && !lunar) limit = kMaxIntervalWeekly;
    if (rule.freq == kFreqMonthly) limit = kMaxIntervalMonthly;
    if (rule.freq == kFreqYearly || (lunar && rule.freq != kFreqMonthly)) limit = kMaxIntervalYearly;
    return std::clamp<int64_t>(rule.interval, 1, limit);
}

// A step of lunar year Y gives a day before 1 January of solar year Y + 3,
// wherever SKIP moves it: LunarToSolar of year Y answers before 1 January
// Y + 2 (the table's months of year Y end before it, which the tests check
// for every row; the search covers 450 days from 10 days before 1 January Y),
// and SKIP either asks for lunar year Y + 1 or moves one day on. A step whose
// day must come before the window can therefore be passed over without
// converting anything.
bool LunarStepBeforeWindow(int64_t year, int64_t windowStartDay) {
    return DaysFromCivil(year + 3, 1, 1) <= windowStartDay;
}

void GenerateLunar(const GenerationInput& input, const RecurrenceRule& rule,
                   OccurrenceCollector& collector) {
    const LunarKind kind = rule.rscale == kRscaleChinese ? kLunarChinese : kLunarKorean;
    const int64_t startDay = FloorDays(input.localStart);
    const LunarDate first = SolarToLunar(kind, startDay);
    const int32_t lunarDay = first.day;
    const int64_t interval = ClampedInterval(rule);
    int64_t year = first.year;
    int32_t month = first.month;
    bool leap = first.leap;
    // First solar day of the current lunar month, for MONTHLY steps: the next
    // month starts 29 or 30 days later, whichever the calendar calls day 1.
    // This is the regular month -> leap month of the same number (when the
    // year has one) -> next regular month order, read off the data itself.
    int64_t monthStart = startDay - (lunarDay - 1);
    int64_t monthMoves = 0;

    // Skip-ahead without COUNT (which must count every instance): steps whose
    // day lies before the window still count against the step and year
    // limits, but convert nothing. Yearly steps are jumped over at once; a
    // MONTHLY walk still moves month by month, which is only table lookups.
    const bool skipAhead = rule.count == 0;
    const int64_t windowStartDay = FloorDays(input.windowStart);
    int32_t step = 0;
    if (skipAhead && rule.freq != kFreqMonthly) {
        int32_t windowYear = 0, m = 0, d = 0;
        CivilFromDays(windowStartDay, windowYear, m, d);
        const int64_t behind = int64_t{windowYear} - 3 - year;  // steps up to that year are passed over
        if (behind >= 0) {
            const int64_t skipped = std::min<int64_t>(behind / interval + 1, kMaxLunarSteps);
            step = static_cast<int32_t>(skipped);
            year += interval * skipped;
        }
    }

    std::vector<int64_t> days;
    for (; year <= kLastLunarYear && step < kMaxLunarSteps; ++step) {
        // No day of lunar year Y comes before 1 January of solar year Y, so
        // once that is past the window (or UNTIL) no later period can give an
        // instance. Without this, a rule whose month most years lack (a leap
        // month) searches every year to the end of the data.
        const int64_t earliest = DaysFromCivil(year, 1, 1) * kDay;
        if (earliest >= input.windowEnd || (input.hasUntil && earliest > input.until)) return;
        if (!skipAhead || !LunarStepBeforeWindow(year, windowStartDay)) {
            days.clear();
            if (std::optional<int64_t> day =
                    LunarDayToSolarWithSkip(year, month, leap, lunarDay, kind, rule.skip))
                days.push_back(*day);
            if (!collector.Add(days) || collector.CountReached()) return;
        }

        if (rule.freq == kFreqMonthly) {
            for (int64_t i = 0; i < interval && year <= kLastLunarYear; ++i) {
                if (++monthMoves > kMaxLunarMonthMoves) return;
                int64_t next = monthStart + 29;
                LunarDate l = SolarToLunar(kind, next);
                if (l.day != 1) {
                    next = monthStart + 30;
                    l = SolarToLunar(kind, next);
                }
                monthStart = next - (l.day - 1);
                year = l.year;
                month = l.month;
                leap = l.leap;
            }
        } else {
            year += interval;
        }
    }
}

// The number of instances that every period after the first gives, for
// rules whose periods all look alike; 0 when it varies. Period 0 may lose
// candidates to DTSTART; later ones lie wholly after it.
int64_t InstancesPerLaterPeriod(const RecurrenceRule& rule, int64_t wkst, int32_t startMonth,
                                int32_t startDom) {
    if (!rule.bySetPos.empty() || !rule.byMonth.empty()) return 0;
    switch (rule.freq) {
        case kFreqDaily:
            return rule.byMonthDay.empty() && rule.byDay.empty() ? 1 : 0;
        case kFreqWeekly: {
            // One candidate per distinct day of the week; BYMONTHDAY and
            // BYYEARDAY play no part.
            if (rule.byDay.empty()) return 1;
            bool seen[7] = {};
            int64_t distinct = 0;
            for (const WeekdayNum& wd : rule.byDay) {
                bool& s = seen[Mod(wd.weekday - wkst, 7)];
                if (!s) ++distinct;
                s = true;
            }
            return distinct;
        }
        case kFreqMonthly:
            // Every month has a 28th.
            return rule.byMonthDay.empty() && rule.byDay.empty() && startDom <= 28 ? 1 : 0;
        default:  // yearly: the start's own date, which only 29 February lacks in some years
            return rule.byMonthDay.empty() && rule.byDay.empty() && rule.byYearDay.empty() &&
                           !(startMonth == 2 && startDom == 29)
                       ? 1
                       : 0;
    }
}

void GenerateGregorian(const GenerationInput& input, const RecurrenceRule& rule,
                       OccurrenceCollector& collector) {
    const int64_t startDay = FloorDays(input.localStart);
    int32_t startYear = 0, startMonth = 0, startDom = 0;
    CivilFromDays(startDay, startYear, startMonth, startDom);
    const int64_t startWeekday = WeekdayFromDays(startDay);
    const int64_t wkst = Mod(rule.wkst, 7);
    const int64_t weekStart = startDay - Mod(startWeekday - wkst, 7);
    const int64_t interval = ClampedInterval(rule);

    // Skip-ahead: the walk jumps to about one period before the window
    // instead of walking from DTSTART. Every candidate of a period lies inside
    // that period (its day, week, month or year), so a period wholly before
    // the window can only give starts that are dropped. Without COUNT that is
    // all it does. With COUNT it also counts its instances, so only rules
    // whose periods each hold a known number of them jump, after period 0 has
    // been walked, and the collector is told what the skipped periods held.
    // Skipped periods still count against kMaxPeriods.
    const int64_t perPeriod = rule.count == 0 ? 0 : InstancesPerLaterPeriod(rule, wkst, startMonth, startDom);
    int64_t k0 = 0;
    if ((rule.count == 0 || perPeriod > 0) && input.windowStart > input.localStart) {
        const int64_t windowStartDay = FloorDays(input.windowStart);
        int32_t windowYear = 0, windowMonth = 0, windowDom = 0;
        if (rule.freq == kFreqMonthly || rule.freq == kFreqYearly)
            CivilFromDays(windowStartDay, windowYear, windowMonth, windowDom);
        // Period `elapsed` begins on or before the window's first day.
        int64_t elapsed = 0;
        switch (rule.freq) {
            case kFreqDaily:
                elapsed = (windowStartDay - startDay) / interval;
                break;
            case kFreqWeekly:
                elapsed = (windowStartDay - weekStart) / (7 * interval);
                break;
            case kFreqMonthly:
                elapsed = ((int64_t{windowYear} - startYear) * 12 + (windowMonth - startMonth)) / interval;
                break;
            default:  // yearly
                elapsed = (int64_t{windowYear} - startYear) / interval;
                break;
        }
        if (elapsed >= 2) k0 = std::min(elapsed - 1, kMaxPeriods);
        if (k0 >= kMaxPeriods) return;
    }
    // With COUNT, period 0 is walked and the jump comes after it.
    const int64_t jumpTo = rule.count == 0 ? 0 : k0;
    if (rule.count != 0) k0 = 0;

    std::vector<int64_t> days;
    for (int64_t k = k0; k < kMaxPeriods; ++k) {
        days.clear();
        int64_t firstDay = 0;
        int64_t year = 0;
        int32_t month = 1;
        switch (rule.freq) {
            case kFreqDaily:
                firstDay = startDay + interval * k;
                break;
            case kFreqWeekly:
                firstDay = weekStart + 7 * interval * k;
                break;
            case kFreqMonthly: {
                const int64_t index = (startMonth - 1) + interval * k;
                year = startYear + index / 12;
                month = static_cast<int32_t>(index % 12 + 1);
                firstDay = DaysFromCivil(year, month, 1);
                break;
            }
            default:  // yearly
                year = startYear + interval * k;
                firstDay = DaysFromCivil(year, 1, 1);
                break;
        }
        // The stop rules come before any candidate of this period is made.
        if (firstDay * kDay >= input.windowEnd) return;
        if (input.hasUntil && firstDay * kDay > input.until) return;

        switch (rule.freq) {
            case kFreqDaily: {
                bool keep = true;
                if (!rule.byMonth.empty() || !rule.byMonthDay.empty()) {
                    int32_t y = 0, m = 0, d = 0;
                    CivilFromDays(firstDay, y, m, d);
                    keep = InMonthList(rule.byMonth, m) &&
                           (rule.byMonthDay.empty() || MatchesMonthDay(rule.byMonthDay, y, m, d));
                }
                if (keep && (rule.byDay.empty() || MatchesWeekday(rule.byDay, firstDay)))
                    days.push_back(firstDay);
                break;
            }
            case kFreqWeekly: {
                if (rule.byDay.empty()) {
                    days.push_back(firstDay + Mod(startWeekday - wkst, 7));
                } else {
                    for (const WeekdayNum& wd : rule.byDay) days.push_back(firstDay + Mod(wd.weekday - wkst, 7));
                }
                if (!rule.byMonth.empty()) {
                    std::erase_if(days, [&](int64_t day) {
                        int32_t y = 0, m = 0, d = 0;
                        CivilFromDays(day, y, m, d);
                        return !InMonthList(rule.byMonth, m);
                    });
                }
                break;
            }
            case kFreqMonthly:
                if (InMonthList(rule.byMonth, month)) ExpandMonth(rule, year, month, startDom, days);
                break;
            default: {  // yearly
                const int64_t yearLength = IsLeapYear(year) ? 366 : 365;
                if (!rule.byYearDay.empty()) {
                    for (int64_t n : rule.byYearDay) {
                        if (n < 1) n += yearLength + 1;
                        if (n >= 1 && n <= yearLength) days.push_back(firstDay + n - 1);
                    }
                } else if (rule.byMonth.empty() && rule.byMonthDay.empty() && !rule.byDay.empty()) {
                    for (const WeekdayNum& wd : rule.byDay)
                        WeekdaysInRange(wd.ordinal, wd.weekday, firstDay, firstDay + yearLength - 1, days);
                } else if (!rule.byMonth.empty()) {
                    for (int32_t m : rule.byMonth) ExpandMonth(rule, year, m, startDom, days);
                } else if (!rule.byMonthDay.empty()) {
                    for (int32_t m = 1; m <= 12; ++m) ExpandMonth(rule, year, m, startDom, days);
                } else {
                    ExpandMonth(rule, year, startMonth, startDom, days);
                }
                break;
            }
        }
        if (!days.empty() && !collector.Add(days)) return;
        if (collector.CountReached()) return;
        if (k == 0 && jumpTo >= 2) {
            collector.CountSkipped(perPeriod * (jumpTo - 1));
            if (collector.CountReached()) return;
            k = jumpTo - 1;
        }
    }
}

// The window of an event's own overlap tests: all-day dates are floating, so
// the UTC window is read in the system zone's wall clock.
void OverlapWindow(bool allDay, int64_t from, int64_t to, int64_t& fromOut, int64_t& toOut) {
    fromOut = allDay ? UtcToLocal("", from) : from;
    toOut = allDay ? UtcToLocal("", to) : to;
}

bool Overlaps(int64_t start, int64_t end, int64_t from, int64_t to) {
    if (end <= start) return from <= start && start < to;
    return start < to && end > from;
}

}  // namespace

OccurrenceCollector::OccurrenceCollector(const GenerationInput& input, const RecurrenceRule& rule,
                                         std::vector<int64_t>& out)
    : input_(input),
      bySetPos_(rule.bySetPos),
      count_(rule.count > 0 ? rule.count : 0),
      timeOfDay_(input.localStart - FloorDays(input.localStart) * kDay),
      out_(out) {}

bool OccurrenceCollector::Add(std::vector<int64_t>& days) {
    if (days.size() > 1 || !bySetPos_.empty()) ApplySetPos(bySetPos_, days);
    for (int64_t day : days) {
        const int64_t t = day * kDay + timeOfDay_;
        if (t < input_.localStart) continue;  // before DTSTART: not an instance, not counted
        if (input_.hasUntil && t > input_.until) return false;
        if (CountReached()) return false;
        ++counted_;
        if (t >= input_.windowEnd) return false;
        if (t >= input_.windowStart) {
            out_.push_back(t);
            if (out_.size() >= input_.cap) return false;
        }
    }
    return true;
}

void WeekdaysInRange(int32_t ordinal, int32_t weekday, int64_t firstDay, int64_t lastDay,
                     std::vector<int64_t>& out) {
    const int64_t first = firstDay + Mod(weekday - WeekdayFromDays(firstDay), 7);
    if (first > lastDay) return;
    const int64_t count = (lastDay - first) / 7 + 1;
    if (ordinal == 0) {
        for (int64_t day = first; day <= lastDay; day += 7) out.push_back(day);
    } else if (ordinal > 0) {
        if (ordinal <= count) out.push_back(first + 7 * (ordinal - 1));
    } else if (-int64_t{ordinal} <= count) {
        out.push_back(first + 7 * (count + ordinal));
    }
}

bool MatchesMonthDay(const std::vector<int32_t>& list, int64_t year, int32_t month, int32_t dayOfMonth) {
    const int32_t length = MonthLength(year, month);
    for (int32_t v : list) {
        if (v > 0 ? v == dayOfMonth : length + v + 1 == dayOfMonth) return true;
    }
    return false;
}

bool MatchesWeekday(const std::vector<WeekdayNum>& byDay, int64_t day) {
    const int32_t weekday = WeekdayFromDays(day);
    for (const WeekdayNum& wd : byDay) {
        if (wd.weekday == weekday) return true;
    }
    return false;
}

void ExpandMonth(const RecurrenceRule& rule, int64_t year, int32_t month, int32_t startDayOfMonth,
                 std::vector<int64_t>& out) {
    if (month < 1 || month > 12) return;
    const int64_t first = DaysFromCivil(year, month, 1);
    const int32_t length = MonthLength(year, month);
    if (rule.byMonthDay.empty() && rule.byDay.empty()) {
        // A 31st start skips shorter months; 29 February repeats in leap years only.
        if (startDayOfMonth <= length) out.push_back(first + startDayOfMonth - 1);
    } else if (rule.byMonthDay.empty()) {
        for (const WeekdayNum& wd : rule.byDay)
            WeekdaysInRange(wd.ordinal, wd.weekday, first, first + length - 1, out);
    } else {
        for (int32_t dom = 1; dom <= length; ++dom) {
            if (!MatchesMonthDay(rule.byMonthDay, year, month, dom)) continue;
            if (!rule.byDay.empty() && !MatchesWeekday(rule.byDay, first + dom - 1)) continue;
            out.push_back(first + dom - 1);
        }
    }
}

void ApplySetPos(const std::vector<int32_t>& bySetPos, std::vector<int64_t>& days) {
    if (days.size() > 1) {
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
    }
    if (bySetPos.empty() || days.empty()) return;
    // The days are now ascending and distinct, so the picked positions,
    // sorted and de-duplicated, give the picked days in order; they are
    // gathered in place (position j >= j). Usual lists fit the inline buffer.
    const int64_t size = static_cast<int64_t>(days.size());
    std::size_t inlineIndexes[16];
    std::vector<std::size_t> heapIndexes;
    std::size_t* indexes = inlineIndexes;
    if (bySetPos.size() > std::size(inlineIndexes)) {
        heapIndexes.resize(bySetPos.size());
        indexes = heapIndexes.data();
    }
    std::size_t picked = 0;
    for (int64_t p : bySetPos) {
        const int64_t index = p >= 1 ? p - 1 : size + p;
        if (index >= 0 && index < size) indexes[picked++] = static_cast<std::size_t>(index);
    }
    std::sort(indexes, indexes + picked);
    picked = static_cast<std::size_t>(std::unique(indexes, indexes + picked) - indexes);
    for (std::size_t j = 0; j < picked; ++j) days[j] = days[indexes[j]];
    days.resize(picked);
}

std::optional<int64_t> LunarDayToSolarWithSkip(int64_t year, int32_t month, bool leap, int32_t lunarDay,
                                               LunarKind kind, int32_t skip) {
    // Years this far out have no lunar data; the +1 below must stay in range.
    if (year < std::numeric_limits<int32_t>::min() + 1 || year > std::numeric_limits<int32_t>::max() - 1)
        return std::nullopt;
    const int32_t y = static_cast<int32_t>(year);
    const auto found = [](int64_t day) -> std::optional<int64_t> {
        if (day == -1) return std::nullopt;
        return day;
    };
    if (std::optional<int64_t> exact = found(LunarToSolar(y, month, lunarDay, leap, kind))) return exact;
    if (skip != kSkipBackward && skip != kSkipForward) return std::nullopt;

    bool monthLeap = leap;
    if (leap && LunarToSolar(y, month, 1, true, kind) == -1) {
        // The year has no such leap month.
        monthLeap = false;
        std::optional<int64_t> moved;
        if (skip == kSkipBackward) {
            moved = found(LunarToSolar(y, month, lunarDay, false, kind));
        } else {
            moved = month == 12 ? found(LunarToSolar(y + 1, 1, lunarDay, false, kind))
                                : found(LunarToSolar(y, month + 1, lunarDay, false, kind));
        }
        if (moved) return moved;
    }
    const std::optional<int64_t> dayBefore = found(LunarToSolar(y, month, lunarDay - 1, monthLeap, kind));
    if (!dayBefore) return std::nullopt;
    return skip == kSkipBackward ? *dayBefore : *dayBefore + 1;
}

std::vector<int64_t> GenerateOccurrences(const GenerationInput& in, const RecurrenceRule& rule) {
    std::vector<int64_t> out;
    if (rule.freq < kFreqDaily || rule.freq > kFreqYearly || in.cap == 0) return out;
    if (in.localStart < -kTimeLimit || in.localStart > kTimeLimit) return out;
    GenerationInput input = in;
    input.windowStart = std::clamp(input.windowStart, -kTimeLimit, kTimeLimit);
    input.windowEnd = std::clamp(input.windowEnd, -kTimeLimit, kTimeLimit);
    input.until = std::clamp(input.until, -kTimeLimit - kDay, kTimeLimit + kDay);
    if (input.windowEnd <= input.windowStart) return out;

    OccurrenceCollector collector(input, rule, out);
    if (rule.rscale != kRscaleGregorian) {
        GenerateLunar(input, rule, collector);
    } else {
        GenerateGregorian(input, rule, collector);
    }
    return out;
}

std::vector<Occurrence> ExpandEvent(const Event& event, const std::vector<Event>& overrides,
                                    int64_t from, int64_t to) {
    std::vector<Occurrence> list;
    int64_t fromLocal = 0, toLocal = 0;
    OverlapWindow(event.allDay, from, to, fromLocal, toLocal);
    const int64_t duration = event.end > event.start ? SatSub(event.end, event.start) : 0;

    const auto single = [&] {
        if (Overlaps(event.start, event.end, fromLocal, toLocal))
            list.push_back({event.start, event.end, 0, &event});
        return list;
    };
    if (event.rrule.empty()) {
        if (event.cancelled) return list;
        return single();
    }
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(event.rrule);
    if (!rule) return single();

    // All-day series repeat on floating dates and convert nothing; `zone` is
    // read only for timed ones.
    const std::string& zone = event.tz;
    GenerationInput input;
    input.localStart = event.allDay ? event.start : UtcToLocal(zone, event.start);
    input.windowEnd = SatAdd(event.allDay ? toLocal : UtcToLocal(zone, to), kDay);
    input.windowStart = SatSub(SatSub(event.allDay ? fromLocal : UtcToLocal(zone, from), duration), kDay);
    if (rule->hasUntil) {
        input.hasUntil = true;
        const bool asWritten = !rule->untilUtc || rule->untilDate || event.allDay;
        input.until = asWritten ? rule->until : UtcToLocal(zone, rule->until);
    }

    std::vector<int64_t> excluded(event.exdates);
    // Overrides by instance, ascending; of several for the same instance the
    // last in the caller's list wins.
    std::vector<std::pair<int64_t, const Event*>> overridden;
    for (const Event& o : overrides) {
        if (o.originalStart == 0) continue;
        excluded.push_back(o.originalStart);
        overridden.emplace_back(o.originalStart, &o);
    }
    std::sort(excluded.begin(), excluded.end());
    if (overridden.size() > 1) {
        // Pointers into one vector order as the elements do, so equal
        // instances keep the caller's order without a stable sort's buffer.
        std::sort(overridden.begin(), overridden.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : std::less<const Event*>()(a.second, b.second);
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < overridden.size(); ++i) {
            if (i + 1 < overridden.size() && overridden[i + 1].first == overridden[i].first) continue;
            overridden[kept++] = overridden[i];
        }
        overridden.resize(kept);
    }

    // A cancelled master is a cancelled series: like a cancelled single event
    // it shows nothing of its own, while its live overrides still show.
    if (!event.cancelled) {
        for (int64_t local : GenerateOccurrences(input, *rule)) {
            const int64_t start = event.allDay ? local : LocalToUtc(zone, local);
            if (std::binary_search(excluded.begin(), excluded.end(), start)) continue;
            if (start >= toLocal) break;
            const int64_t end = SatAdd(start, duration);
            if (duration == 0 ? start >= fromLocal : end > fromLocal)
                list.push_back({start, end, start, &event});
        }
    }

    // The all-day window is the same for every override; read it once.
    bool haveDayWindow = event.allDay;
    int64_t dayFrom = fromLocal, dayTo = toLocal;
    for (const auto& [originalStart, o] : overridden) {
        if (o->cancelled || o->deleted) continue;
        if (o->allDay && !haveDayWindow) {
            OverlapWindow(true, from, to, dayFrom, dayTo);
            haveDayWindow = true;
        }
        const int64_t oFrom = o->allDay ? dayFrom : from;
        const int64_t oTo = o->allDay ? dayTo : to;
        if (Overlaps(o->start, o->end, oFrom, oTo)) list.push_back({o->start, o->end, originalStart, o});
    }

    std::sort(list.begin(), list.end(),
              [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    return list;
}

std::string TruncateRuleBefore(const Event& event, int64_t instanceStart) {
    std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(event.rrule);
    if (!rule) return event.rrule;
    rule->count = 0;
    rule->hasUntil = true;
    if (event.allDay) {
        // A date UNTIL is held as the end of its day, as reading one gives.
        const int64_t dayBefore = SatSub(instanceStart, kDay);
        rule->until = SatAdd(SatSub(dayBefore, Mod(dayBefore, kDay)), kDay - 1);
        rule->untilDate = true;
        rule->untilUtc = false;
    } else {
        rule->until = SatSub(instanceStart, 1);
        rule->untilDate = false;
        rule->untilUtc = true;
    }
    return rule->ToString();
}

}  // namespace qv
