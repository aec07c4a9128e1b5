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

// The first day of week 1 of `year` for weeks starting on `wkst`: the week
// that holds at least four days of the year (ISO 8601 for Monday).
int64_t WeekOneStart(int64_t year, int64_t wkst) {
    const int64_t jan1 = DaysFromCivil(year, 1, 1);
    const int64_t intoWeek = Mod(WeekdayFromDays(jan1) - wkst, 7);
    return intoWeek <= 3 ? jan1 - intoWeek : jan1 - intoWeek + 7;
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

    // BYMONTH and BYMONTHDAY name lunar months and days (RFC 7529); without
    // them the start's month (YEARLY) and day stand in. A MONTHLY rule with
    // BYMONTH keeps only the listed months it steps through.
    const bool listedMonths = !rule.byMonth.empty();
    std::vector<int32_t> monthDays;
    for (int32_t d : rule.byMonthDay) {
        if (d >= -30 && d <= 30) monthDays.push_back(d);
    }
    if (monthDays.empty() && rule.byMonthDay.empty()) monthDays.push_back(lunarDay);
    // One lunar month's candidates.
    const auto addMonth = [&](int64_t y, int32_t m, bool isLeap, std::vector<int64_t>& out) {
        for (int32_t d : monthDays) {
            int32_t dd = d;
            if (d < 0) {
                // Counted from the month's end: 30 days when it has a 30th.
                const bool has30 = y >= std::numeric_limits<int32_t>::min() && y <= std::numeric_limits<int32_t>::max() &&
                                   LunarToSolar(static_cast<int32_t>(y), m, 30, isLeap, kind) != -1;
                dd = (has30 ? 30 : 29) + d + 1;
                if (dd < 1) continue;
            }
            if (std::optional<int64_t> day = LunarDayToSolarWithSkip(y, m, isLeap, dd, kind, rule.skip))
                out.push_back(*day);
        }
    };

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
            if (!listedMonths) {
                addMonth(year, month, leap, days);
            } else if (rule.freq == kFreqMonthly) {
                const int32_t code = leap ? -month : month;
                if (std::find(rule.byMonth.begin(), rule.byMonth.end(), code) != rule.byMonth.end())
                    addMonth(year, month, leap, days);
            } else {
                for (int32_t code : rule.byMonth) addMonth(year, code < 0 ? -code : code, code < 0, days);
            }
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
    // With SKIP every month has the start's day of the month, moved or not.
    const bool everyMonth = rule.skip != kSkipOmit;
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
            return rule.byMonthDay.empty() && rule.byDay.empty() && (startDom <= 28 || everyMonth) ? 1 : 0;
        default:  // yearly: the start's own date, which only 29 February lacks in some years
            return rule.byMonthDay.empty() && rule.byDay.empty() && rule.byYearDay.empty() &&
                           rule.byWeekNo.empty() && (!(startMonth == 2 && startDom == 29) || everyMonth)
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
    // BYWEEKNO belongs to YEARLY rules; BYYEARDAY, read first, takes its place.
    const bool weekNumbers = rule.freq == kFreqYearly && !rule.byWeekNo.empty() && rule.byYearDay.empty();

    // Skip-ahead: the walk jumps to about one period before the window
    // instead of walking from DTSTART. Every candidate of a period lies inside
    // that period (its day, week, month or year), so a period wholly before
    // the window can only give starts that are dropped. Without COUNT that is
    // all it does. With COUNT it also counts its instances, so only rules
    // whose periods each hold a known number of them jump, after period 0 has
    // been walked, and the collector is told what the skipped periods held.
    // Skipped periods still count against kMaxPeriods.
    const int64_t perPeriod =
        rule.count == 0 ? 0
                        : InstancesPerLaterPeriod(rule, wkst, startMonth, startDom) *
                              static_cast<int64_t>(collector.TimesPerDay());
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
        // Week 1 may begin up to three days before 1 January.
        const int64_t earliestDay = weekNumbers ? firstDay - 3 : firstDay;
        if (earliestDay * kDay >= input.windowEnd) return;
        if (input.hasUntil && earliestDay * kDay > input.until) return;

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
                } else if (weekNumbers) {
                    ExpandWeekNumbers(rule, year, static_cast<int32_t>(startWeekday), days);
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

bool InSortedList(const std::vector<int32_t>& sorted, int64_t v) {
    return std::binary_search(sorted.begin(), sorted.end(), v);
}

// The wall time at or after `wall` where the next value of `sorted` (a list
// of `unit` counts within one `span`) begins, given that the current one is
// not listed; the next span's start when none is left in this one.
int64_t NextListed(const std::vector<int32_t>& sorted, int64_t wall, int64_t unit, int64_t span) {
    const int64_t spanStart = wall - Mod(wall, span);
    const int64_t current = Mod(wall, span) / unit;
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), current);
    return next == sorted.end() ? spanStart + span : spanStart + *next * unit;
}

// Steps shorter than a day (RFC 5545 HOURLY, MINUTELY, SECONDLY): every
// value here is UTC, the BY parts are read in the zone's wall clock. BYDAY,
// BYMONTHDAY, BYYEARDAY, BYMONTH and BYHOUR (with BYMINUTE for MINUTELY and
// SECONDLY, BYSECOND for SECONDLY) limit; the shorter lists expand within
// each step. A step that a limit rules out jumps to where the limit next
// allows one, so sparse rules cost little. Periods skipped ahead of the
// window are not walked and do not count against kMaxPeriods; walked ones do.
void GenerateSubDaily(const GenerationInput& input, const RecurrenceRule& rule,
                      OccurrenceCollector& collector) {
    static const std::string kUtc = "UTC";
    const std::string& zone = input.zone ? *input.zone : kUtc;
    const int64_t unit = rule.freq == kFreqHourly ? 3600 : rule.freq == kFreqMinutely ? 60 : 1;
    // One step of at most about 300 years keeps k x step inside 64 bits.
    const int64_t step = std::clamp<int64_t>(rule.interval, 1, 10'000'000'000 / unit) * unit;
    const int64_t start = input.localStart;
    const int64_t startWall = UtcToLocal(zone, start);
    const int64_t base0 = start - Mod(startWall, unit);  // period 0 begins on the wall clock's unit

    const auto sorted = [](std::vector<int32_t> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::vector<int32_t> hours = sorted(rule.byHour);
    const std::vector<int32_t> minuteLimit = rule.freq >= kFreqMinutely ? sorted(rule.byMinute) : std::vector<int32_t>{};
    const std::vector<int32_t> secondLimit = rule.freq == kFreqSecondly ? sorted(rule.bySecond) : std::vector<int32_t>{};
    const bool dayLimit = !rule.byMonth.empty() || !rule.byMonthDay.empty() || !rule.byYearDay.empty() ||
                          !rule.byDay.empty();
    const bool limited = dayLimit || !hours.empty() || !minuteLimit.empty() || !secondLimit.empty();

    // Offsets of the instances within one period.
    std::vector<int64_t> offsets;
    if (rule.freq == kFreqHourly) {
        std::vector<int64_t> minutes(rule.byMinute.begin(), rule.byMinute.end());
        std::vector<int64_t> seconds(rule.bySecond.begin(), rule.bySecond.end());
        if (minutes.empty()) minutes.push_back(Mod(startWall, 3600) / 60);
        if (seconds.empty()) seconds.push_back(Mod(startWall, 60));
        for (int64_t m : minutes)
            for (int64_t sec : seconds) offsets.push_back(m * 60 + sec);
    } else if (rule.freq == kFreqMinutely) {
        offsets.assign(rule.bySecond.begin(), rule.bySecond.end());
        if (offsets.empty()) offsets.push_back(Mod(startWall, 60));
    } else {
        offsets.push_back(0);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

    // The wall time the limits next allow, or 0 when they allow `wall`.
    const auto limitJump = [&](int64_t wall) -> int64_t {
        if (dayLimit) {
            const int64_t day = FloorDays(wall);
            int32_t y = 0, m = 0, d = 0;
            CivilFromDays(day, y, m, d);
            bool keep = InMonthList(rule.byMonth, m) &&
                        (rule.byMonthDay.empty() || MatchesMonthDay(rule.byMonthDay, y, m, d)) &&
                        (rule.byDay.empty() || MatchesWeekday(rule.byDay, day));
            if (keep && !rule.byYearDay.empty()) {
                const int64_t length = IsLeapYear(y) ? 366 : 365;
                const int64_t n = day - DaysFromCivil(y, 1, 1) + 1;
                keep = std::any_of(rule.byYearDay.begin(), rule.byYearDay.end(),
                                   [&](int64_t v) { return v > 0 ? v == n : length + v + 1 == n; });
            }
            if (!keep) return (day + 1) * kDay;
        }
        if (!hours.empty() && !InSortedList(hours, Mod(wall, kDay) / 3600)) return NextListed(hours, wall, 3600, kDay);
        if (!minuteLimit.empty() && !InSortedList(minuteLimit, Mod(wall, 3600) / 60))
            return NextListed(minuteLimit, wall, 60, 3600);
        if (!secondLimit.empty() && !InSortedList(secondLimit, Mod(wall, 60))) return NextListed(secondLimit, wall, 1, 60);
        return 0;
    };

    // Skip-ahead as for the longer steps; with COUNT only when every period
    // holds the same number of instances.
    const int64_t perPeriod = rule.count == 0 || limited || !rule.bySetPos.empty()
                                  ? 0
                                  : static_cast<int64_t>(offsets.size());
    int64_t k0 = 0;
    if ((rule.count == 0 || perPeriod > 0) && input.windowStart > base0) {
        const int64_t elapsed = (input.windowStart - base0) / step;
        if (elapsed >= 2) k0 = elapsed - 1;
    }
    const int64_t jumpTo = rule.count == 0 ? 0 : k0;
    if (rule.count != 0) k0 = 0;

    std::vector<int64_t> times;
    int64_t k = k0;
    for (int64_t walked = 0; walked < kMaxPeriods; ++walked) {
        const int64_t base = base0 + k * step;
        if (base >= input.windowEnd) return;
        if (input.hasUntil && base > input.until) return;
        int64_t next = k + 1;
        const int64_t jumpWall = limited ? limitJump(UtcToLocal(zone, base)) : 0;
        if (jumpWall != 0) {
            // Where that wall time first occurs; periods up to it are ruled out.
            const int64_t target = LocalToUtc(zone, jumpWall);
            if (target > base0) next = std::max(next, (target - base0 + step - 1) / step);
        } else {
            times.clear();
            for (int64_t offset : offsets) times.push_back(base + offset);
            if (!collector.AddTimes(times)) return;
            if (collector.CountReached()) return;
            if (k == 0 && jumpTo >= 2) {
                collector.CountSkipped(perPeriod * (jumpTo - 1));
                if (collector.CountReached()) return;
                next = jumpTo;
            }
        }
        k = next;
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

// The generation input of an event's rule for the window [from, to) (UTC;
// fromLocal and toLocal as OverlapWindow gives them). All-day series repeat
// on floating dates and convert nothing; `tz` is read only for timed ones.
// Steps shorter than a day work in UTC within the window itself: the day of
// margin the others get would fill the cap before the window.
GenerationInput InputFor(const Event& event, const RecurrenceRule& rule, int64_t from, int64_t to,
                         int64_t fromLocal, int64_t toLocal, int64_t duration) {
    const std::string& zone = event.tz;
    GenerationInput input;
    input.zone = &zone;
    if (rule.freq > kFreqYearly) {
        input.localStart = event.start;
        input.windowStart = SatSub(from, duration);
        input.windowEnd = to;
        if (rule.hasUntil) {
            input.hasUntil = true;
            input.until = rule.untilUtc && !rule.untilDate ? rule.until : LocalToUtc(zone, rule.until);
        }
        return input;
    }
    input.localStart = event.allDay ? event.start : UtcToLocal(zone, event.start);
    input.windowEnd = SatAdd(event.allDay ? toLocal : UtcToLocal(zone, to), kDay);
    input.windowStart = SatSub(SatSub(event.allDay ? fromLocal : UtcToLocal(zone, from), duration), kDay);
    if (rule.hasUntil) {
        input.hasUntil = true;
        const bool asWritten = !rule.untilUtc || rule.untilDate || event.allDay;
        input.until = asWritten ? rule.until : UtcToLocal(zone, rule.until);
    }
    return input;
}

}  // namespace

OccurrenceCollector::OccurrenceCollector(const GenerationInput& input, const RecurrenceRule& rule,
                                         std::vector<int64_t>& out)
    : input_(input),
      bySetPos_(rule.bySetPos),
      count_(rule.count > 0 ? rule.count : 0),
      timeOfDay_(input.localStart - FloorDays(input.localStart) * kDay),
      forward_(rule.skip == kSkipForward),
      last_(std::numeric_limits<int64_t>::min()),
      out_(out) {
    const bool dayOrLonger = rule.freq >= kFreqDaily && rule.freq <= kFreqYearly;
    if (!dayOrLonger || (rule.byHour.empty() && rule.byMinute.empty() && rule.bySecond.empty())) return;
    // Within each day, in the series' wall clock; what a list leaves out
    // comes from DTSTART.
    const auto orStart = [](const std::vector<int32_t>& list, int64_t fromStart) {
        std::vector<int64_t> values(list.begin(), list.end());
        if (values.empty()) values.push_back(fromStart);
        return values;
    };
    const std::vector<int64_t> hours = orStart(rule.byHour, timeOfDay_ / 3600);
    const std::vector<int64_t> minutes = orStart(rule.byMinute, timeOfDay_ / 60 % 60);
    const std::vector<int64_t> seconds = orStart(rule.bySecond, timeOfDay_ % 60);
    timesOfDay_.reserve(hours.size() * minutes.size() * seconds.size());
    for (int64_t h : hours)
        for (int64_t m : minutes)
            for (int64_t sec : seconds) timesOfDay_.push_back(h * 3600 + m * 60 + sec);
    std::sort(timesOfDay_.begin(), timesOfDay_.end());
    timesOfDay_.erase(std::unique(timesOfDay_.begin(), timesOfDay_.end()), timesOfDay_.end());
}

inline bool OccurrenceCollector::Accept(int64_t t) {
    // Before DTSTART: not an instance, not counted.
    if (t < input_.localStart) return true;
    if (forward_) {
        // A day moved forward into the next period may come again from it.
        if (t <= last_) return true;
        last_ = t;
    }
    if (input_.hasUntil && t > input_.until) return false;
    if (CountReached()) return false;
    ++counted_;
    if (t >= input_.windowEnd) return false;
    if (t >= input_.windowStart) {
        out_.push_back(t);
        if (out_.size() >= input_.cap) return false;
    }
    return true;
}

bool OccurrenceCollector::Add(std::vector<int64_t>& days) {
    if (!timesOfDay_.empty()) {
        // BYSETPOS picks among the period's date-times, not its days.
        if (days.size() > 1) {
            std::sort(days.begin(), days.end());
            days.erase(std::unique(days.begin(), days.end()), days.end());
        }
        scratch_.clear();
        for (int64_t day : days)
            for (int64_t tod : timesOfDay_) scratch_.push_back(day * kDay + tod);
        return AddTimes(scratch_);
    }
    if (days.size() > 1 || !bySetPos_.empty()) ApplySetPos(bySetPos_, days);
    for (int64_t day : days) {
        if (!Accept(day * kDay + timeOfDay_)) return false;
    }
    return true;
}

bool OccurrenceCollector::AddTimes(std::vector<int64_t>& times) {
    if (times.size() > 1 || !bySetPos_.empty()) ApplySetPos(bySetPos_, times);
    for (int64_t t : times) {
        if (!Accept(t)) return false;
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
    // Where SKIP moves a day of the month beyond its end; nothing for OMIT.
    const auto skipped = [&]() -> std::optional<int64_t> {
        if (rule.skip == kSkipBackward) return first + length - 1;
        if (rule.skip == kSkipForward) return first + length;
        return std::nullopt;
    };
    if (rule.byMonthDay.empty() && rule.byDay.empty()) {
        // Without SKIP a 31st start skips shorter months and 29 February
        // repeats in leap years only.
        if (startDayOfMonth <= length) {
            out.push_back(first + startDayOfMonth - 1);
        } else if (std::optional<int64_t> moved = skipped()) {
            out.push_back(*moved);
        }
    } else if (rule.byMonthDay.empty()) {
        for (const WeekdayNum& wd : rule.byDay)
            WeekdaysInRange(wd.ordinal, wd.weekday, first, first + length - 1, out);
    } else {
        for (int32_t dom = 1; dom <= length; ++dom) {
            if (!MatchesMonthDay(rule.byMonthDay, year, month, dom)) continue;
            if (!rule.byDay.empty() && !MatchesWeekday(rule.byDay, first + dom - 1)) continue;
            out.push_back(first + dom - 1);
        }
        if (rule.skip != kSkipOmit) {
            for (int32_t v : rule.byMonthDay) {
                if (v <= length) continue;
                const std::optional<int64_t> moved = skipped();
                if (moved && (rule.byDay.empty() || MatchesWeekday(rule.byDay, *moved))) out.push_back(*moved);
            }
        }
    }
}

void ExpandWeekNumbers(const RecurrenceRule& rule, int64_t year, int32_t startWeekday,
                       std::vector<int64_t>& out) {
    const int64_t wkst = Mod(rule.wkst, 7);
    const int64_t week1 = WeekOneStart(year, wkst);
    const int64_t weeks = (WeekOneStart(year + 1, wkst) - week1) / 7;  // 52 or 53
    const bool filtered = !rule.byMonth.empty() || !rule.byMonthDay.empty();
    const auto add = [&](int64_t weekFirst, int64_t weekday) {
        const int64_t day = weekFirst + Mod(weekday - wkst, 7);
        if (filtered) {
            int32_t y = 0, m = 0, d = 0;
            CivilFromDays(day, y, m, d);
            if (!InMonthList(rule.byMonth, m)) return;
            if (!rule.byMonthDay.empty() && !MatchesMonthDay(rule.byMonthDay, y, m, d)) return;
        }
        out.push_back(day);
    };
    for (int64_t n : rule.byWeekNo) {
        if (n < 0) n += weeks + 1;
        if (n < 1 || n > weeks) continue;
        const int64_t weekFirst = week1 + 7 * (n - 1);
        if (rule.byDay.empty()) {
            add(weekFirst, startWeekday);
        } else {
            for (const WeekdayNum& wd : rule.byDay) add(weekFirst, wd.weekday);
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
    if (rule.freq < kFreqDaily || rule.freq > kFreqSecondly || in.cap == 0) return out;
    if (in.localStart < -kTimeLimit || in.localStart > kTimeLimit) return out;
    GenerationInput input = in;
    input.windowStart = std::clamp(input.windowStart, -kTimeLimit, kTimeLimit);
    input.windowEnd = std::clamp(input.windowEnd, -kTimeLimit, kTimeLimit);
    input.until = std::clamp(input.until, -kTimeLimit - kDay, kTimeLimit + kDay);
    if (input.windowEnd <= input.windowStart) return out;

    OccurrenceCollector collector(input, rule, out);
    if (rule.freq > kFreqYearly) {
        GenerateSubDaily(input, rule, collector);
    } else if (rule.rscale != kRscaleGregorian) {
        GenerateLunar(input, rule, collector);
    } else {
        GenerateGregorian(input, rule, collector);
    }
    return out;
}

std::optional<Occurrence> SingleOccurrence(const Event& event, int64_t from, int64_t to) {
    if (event.cancelled) return std::nullopt;
    int64_t fromLocal = 0, toLocal = 0;
    OverlapWindow(event.allDay, from, to, fromLocal, toLocal);
    if (!Overlaps(event.start, event.end, fromLocal, toLocal)) return std::nullopt;
    return Occurrence{event.start, event.end, 0, &event};
}

std::vector<Occurrence> ExpandEvent(const Event& event, const std::vector<Event>& overrides,
                                    int64_t from, int64_t to) {
    std::vector<Occurrence> list;
    if (event.rrule.empty()) {
        if (std::optional<Occurrence> only = SingleOccurrence(event, from, to)) list.push_back(*only);
        return list;
    }
    int64_t fromLocal = 0, toLocal = 0;
    OverlapWindow(event.allDay, from, to, fromLocal, toLocal);
    const int64_t duration = event.end > event.start ? SatSub(event.end, event.start) : 0;

    const auto single = [&] {
        if (Overlaps(event.start, event.end, fromLocal, toLocal))
            list.push_back({event.start, event.end, 0, &event});
        return list;
    };
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(event.rrule);
    if (!rule) return single();
    // Steps shorter than a day mean nothing for floating dates.
    const bool subDaily = rule->freq > kFreqYearly;
    if (subDaily && event.allDay) return single();

    const std::string& zone = event.tz;
    const GenerationInput input = InputFor(event, *rule, from, to, fromLocal, toLocal, duration);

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
        // Two wall times of one day can be one instant (02:30 in a spring
        // gap is 03:30); the instant is listed once.
        const bool timesOfDay = !subDaily && (!rule->byHour.empty() || !rule->byMinute.empty() ||
                                              !rule->bySecond.empty());
        int64_t previous = std::numeric_limits<int64_t>::min();
        const bool wallClock = !event.allDay && !subDaily;
        for (int64_t local : GenerateOccurrences(input, *rule)) {
            const int64_t start = wallClock ? LocalToUtc(zone, local) : local;
            if (timesOfDay) {
                if (start == previous) continue;
                previous = start;
            }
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

int64_t CountInstancesBefore(const Event& event, int64_t instanceStart) {
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(event.rrule);
    if (!rule || instanceStart <= event.start) return 0;
    const bool subDaily = rule->freq > kFreqYearly;
    if (subDaily && event.allDay) return 0;
    int64_t fromLocal = 0, toLocal = 0;
    OverlapWindow(event.allDay, event.start, instanceStart, fromLocal, toLocal);
    GenerationInput input = InputFor(event, *rule, event.start, instanceStart, fromLocal, toLocal, 0);
    // Every instance from DTSTART on; COUNT ends the walk where it ends the series.
    input.windowStart = input.localStart;
    input.cap = rule->count > 0 ? static_cast<std::size_t>(rule->count) : std::size_t{kMaxPeriods};
    int64_t before = 0;
    for (int64_t local : GenerateOccurrences(input, *rule)) {
        const int64_t start = event.allDay || subDaily ? local : LocalToUtc(event.tz, local);
        if (start < instanceStart) ++before;
    }
    return before;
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
