// calendar/expand.h - ExpandEvent: a stored event (single event or series
// master) with the overrides of its series, as the occurrences that overlap a
// window; and TruncateRuleBefore, which ends a series before one instance.
//
// Timed series repeat in the wall clock of their own zone and are converted
// to UTC one instance at a time, so a daily 09:00 meeting stays at 09:00
// across daylight-saving changes; all-day series repeat on floating dates;
// lunar series (RSCALE) step through lunar months or years, read BYMONTH and
// BYMONTHDAY as lunar months and days, and apply SKIP to dates that do not
// exist; Gregorian rules apply SKIP too (RFC 7529). BYHOUR, BYMINUTE and
// BYSECOND expand within each day in the series' wall clock; HOURLY,
// MINUTELY and SECONDLY rules step in elapsed time, so a change of clock
// neither repeats nor skips a step (an all-day series with such a rule is a
// single occurrence). Rule text comes from files, servers and peers, so
// every loop is bounded (5000 generated instances, 200000 periods walked,
// 3000 lunar steps, lunar year 2200) and all period arithmetic is 64-bit with
// clamped inputs. Pure computation apart from zone lookups: never throws, reports
// nothing; unusable input gives a neutral result (a rule that cannot be read
// leaves the event a single occurrence).
//
// The inner operations are exposed for tests; callers use ExpandEvent and
// TruncateRuleBefore. Day numbers count days since 1970-01-01.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/lunar.h"
#include "calendar/recurrence_rule.h"
#include "foundation/records.h"

namespace qv {

inline constexpr std::size_t kMaxGeneratedOccurrences = 5000;
inline constexpr int64_t kMaxPeriods = 200000;      // every period loop; skipped periods count too, except for steps shorter than a day
inline constexpr int32_t kMaxLunarSteps = 3000;
inline constexpr int32_t kLastLunarYear = 2200;

// One instance. `event` points at the master (generated instances) or at an
// element of the caller's override vector; it is not owned, so the caller
// keeps both alive while it uses the list.
struct Occurrence {
    int64_t start = 0;          // UTC seconds; all-day: the date's 00:00 as stored
    int64_t end = 0;            // exclusive
    int64_t originalStart = 0;  // the instance's start in the series; 0 for an event that does not repeat
    const Event* event = nullptr;
};

// The occurrences of `event` that overlap [from, to) (UTC seconds), sorted by
// start; equal starts come in no defined order. At most 5000 instances are
// generated from the master, plus every override that overlaps the window.
// Overrides are the series' exceptions (originalStart not 0); a cancelled or
// deleted override hides its instance and shows nothing. A cancelled master
// generates nothing, but its live overrides are still listed.
std::vector<Occurrence> ExpandEvent(const Event& event, const std::vector<Event>& overrides,
                                    int64_t from, int64_t to);

// ExpandEvent of an event that does not repeat (rrule empty), without a list:
// its one occurrence when it overlaps the window and is not cancelled.
std::optional<Occurrence> SingleOccurrence(const Event& event, int64_t from, int64_t to);

// How many instances the event's rule gives before `instanceStart`, counted
// as COUNT counts them: from DTSTART, EXDATEs included. 0 for an event
// without a usable rule.
int64_t CountInstancesBefore(const Event& event, int64_t instanceStart);

// The rule text of the event's series ended just before the instance that
// starts at `instanceStart`: COUNT removed and UNTIL set to the day before it
// (all-day, written as a date) or one second before it (UTC, with "Z"). Text
// that does not parse comes back unchanged.
std::string TruncateRuleBefore(const Event& event, int64_t instanceStart);

// --- Inner operations ---------------------------------------------------

// What GenerateOccurrences needs besides the rule; all wall-clock seconds in
// the series zone, except for HOURLY, MINUTELY and SECONDLY rules: those step
// in elapsed time (so a change of clock neither repeats nor skips a step),
// take and give UTC seconds here, and read their BY parts in the wall clock
// of `zone` (null: UTC).
struct GenerationInput {
    int64_t localStart = 0;   // DTSTART
    int64_t windowStart = 0;  // inclusive
    int64_t windowEnd = 0;    // exclusive
    int64_t until = 0;        // last allowed start, when hasUntil
    bool hasUntil = false;
    std::size_t cap = kMaxGeneratedOccurrences;
    const std::string* zone = nullptr;
};

// The rule's starts inside [windowStart, windowEnd), ascending, at most `cap`.
std::vector<int64_t> GenerateOccurrences(const GenerationInput& input, const RecurrenceRule& rule);

// Applies DTSTART, UNTIL, COUNT, the window and the cap to the candidate days
// of one period, appending the accepted starts to `out`.
class OccurrenceCollector {
public:
    OccurrenceCollector(const GenerationInput& input, const RecurrenceRule& rule,
                        std::vector<int64_t>& out);
    // Sorts `days` (and applies BYSETPOS) in place; each day gives the
    // start's time of day, or every BYHOUR x BYMINUTE x BYSECOND time of a
    // rule of a day or longer. False: generation ends.
    bool Add(std::vector<int64_t>& days);
    // The same for starts given whole (steps shorter than a day).
    bool AddTimes(std::vector<int64_t>& times);
    // Starts each day gives to Add.
    std::size_t TimesPerDay() const { return timesOfDay_.empty() ? 1 : timesOfDay_.size(); }
    bool CountReached() const { return count_ > 0 && counted_ >= count_; }
    // Counts the instances of periods passed over without making their
    // candidates; only periods wholly before the window may be passed over.
    void CountSkipped(int64_t instances) { counted_ += instances; }

private:
    const GenerationInput& input_;
    const std::vector<int32_t>& bySetPos_;
    int64_t count_;          // 0 = unlimited
    int64_t counted_ = 0;    // instances since DTSTART, before the window too; EXDATEs included
    int64_t timeOfDay_;      // seconds after midnight, the same for every instance
    std::vector<int64_t> timesOfDay_;  // BYHOUR/BYMINUTE/BYSECOND times, ascending; empty: timeOfDay_
    std::vector<int64_t> scratch_;
    bool forward_;           // SKIP=FORWARD: a period may hand on a start the next one gives too
    int64_t last_;           // the latest start accepted, kept for forward_
    std::vector<int64_t>& out_;

    bool Accept(int64_t t);
};

// Days of `weekday` in [firstDay, lastDay], ascending: all for ordinal 0, the
// n-th for n > 0, the n-th from the end for n < 0, none beyond the count.
void WeekdaysInRange(int32_t ordinal, int32_t weekday, int64_t firstDay, int64_t lastDay,
                     std::vector<int64_t>& out);

// True when a value of `list` names this day of the month (negative values
// count from the month's end: -1 is its last day).
bool MatchesMonthDay(const std::vector<int32_t>& list, int64_t year, int32_t month, int32_t dayOfMonth);

// True when the day's weekday is in `byDay` (ordinals ignored).
bool MatchesWeekday(const std::vector<WeekdayNum>& byDay, int64_t day);

// The candidate days of one month for MONTHLY and YEARLY rules. A day of
// the month that the month lacks moves as the rule's SKIP says (RFC 7529):
// BACKWARD to the month's last day, FORWARD to the next month's first.
void ExpandMonth(const RecurrenceRule& rule, int64_t year, int32_t month, int32_t startDayOfMonth,
                 std::vector<int64_t>& out);

// Sorts and de-duplicates `days`, then keeps the BYSETPOS positions (1-based;
// -1 the last), sorted and de-duplicated again.
void ApplySetPos(const std::vector<int32_t>& bySetPos, std::vector<int64_t>& days);

// Days of the weeks that BYWEEKNO lists in `year` (week 1 is the first week,
// starting on `wkst`, with at least four days in the year; negative numbers
// count from the year's last week), on the BYDAY weekdays or the start's
// weekday, kept when BYMONTH and BYMONTHDAY allow them. Days of week 1 may
// lie in the year before, days of the last week in the year after.
void ExpandWeekNumbers(const RecurrenceRule& rule, int64_t year, int32_t startWeekday,
                       std::vector<int64_t>& out);

// The solar day of lunar (year, month, leap, lunarDay), or where SKIP moves a
// date that does not exist; nothing for OMIT or when no fallback exists.
std::optional<int64_t> LunarDayToSolarWithSkip(int64_t year, int32_t month, bool leap, int32_t lunarDay,
                                               LunarKind kind, int32_t skip);

}  // namespace qv
