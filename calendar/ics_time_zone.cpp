// calendar/ics_time_zone.cpp - VTIMEZONE onsets, conversions with them, and
// the listed zone they equal.

#include "calendar/ics_time_zone.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "calendar/expand.h"
#include "calendar/recurrence_rule.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "platform/zone_rules.h"

namespace qv {
namespace {

// Collects the offset changes described by a VTIMEZONE's STANDARD and DAYLIGHT children and
// answers time questions from them. FromVtimezone has AddOnsets gather onsets from each child,
// sorts them by instant and links them into transitions. OffsetAtUtc searches that list;
// LocalToUtc and Matches both build on it, so all three depend on the ascending order.
// MatchingZone runs Matches over candidate names until one fits.
constexpr int64_t kDay = 86400;
// Also bounds the work in Matches, which samples each day of the span: about 18,260 lookups for
// one zone at most.
constexpr int32_t kMaxSpanYears = 50;
// No zone is further than this from UTC; offsets beyond it are misread text.
constexpr int32_t kMaxOffset = 18 * 3600;

// Where a name occurs twice the first property counts. The pointer leads into c.properties, so it
// holds only while the component is unchanged.
const IcsProperty* First(const IcsComponent& c, const char* name) {
    for (const IcsProperty& p : c.properties)
        if (p.name == name) return &p;
    return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Onset {
    int64_t utc = 0;
    int32_t from = 0;
    int32_t to = 0;
};

// The onsets of one STANDARD or DAYLIGHT observance up to `windowEnd`
// (local), its RRULE's from `windowStart` (local) on.
void AddOnsets(const IcsComponent& observance, int64_t windowStart, int64_t windowEnd,
               std::vector<Onset>& out, std::set<int32_t>& offsets) {
    int32_t to = 0, from = 0;
    const IcsProperty* toText = First(observance, "TZOFFSETTO");
    // Without a readable TZOFFSETTO the observance adds nothing, not even an offset.
    if (!toText || !ParseUtcOffset(toText->value, to)) return;
    const IcsProperty* fromText = First(observance, "TZOFFSETFROM");
    // With no readable TZOFFSETFROM the local onset times are converted with the new offset
    // instead.
    if (!fromText || !ParseUtcOffset(fromText->value, from)) from = to;
    offsets.insert(to);
    offsets.insert(from);

    const IcsProperty* dtstart = First(observance, "DTSTART");
    std::optional<int64_t> start;
    if (dtstart) start = ParseDateTime(dtstart->value);
    // Onset times are wall times in the offset in force before the change: 02:00 with from =
    // -18000 is 07:00 UTC. DTSTART is kept even when it lies outside the window.
    if (start) out.push_back({*start - from, from, to});

    if (const IcsProperty* rrule = First(observance, "RRULE"); rrule && start) {
        if (std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(rrule->value)) {
            GenerationInput input;
            input.localStart = *start;
            // A rule that began decades ago is expanded only from the window on, so its onsets
            // between DTSTART and the window are left out.
            input.windowStart = std::max(windowStart, *start);
            input.windowEnd = windowEnd;
            if (rule->hasUntil) {
                input.hasUntil = true;
                // Occurrences are generated in local time, so a UTC limit is moved there first:
                // 06:00Z with from = -14400 becomes 02:00, which still admits an onset at 02:00.
                input.until = rule->untilUtc && !rule->untilDate ? rule->until + from : rule->until;
            }
            if (rule->freq <= kFreqYearly) {
                for (int64_t local : GenerateOccurrences(input, *rule)) {
                    // DTSTART was added above and must not go in twice.
                    if (local != *start) out.push_back({local - from, from, to});
                }
            }
        }
    }
    for (const IcsProperty& p : observance.properties) {
        if (p.name != "RDATE") continue;
        std::size_t pos = 0;
        // The <= also lets an empty last item through once; pos then becomes size + 1 and ends the
        // loop.
        while (pos <= p.value.size()) {
            std::size_t comma = p.value.find(',', pos);
            if (comma == std::string::npos) comma = p.value.size();
            const std::string item = p.value.substr(pos, comma - pos);
            pos = comma + 1;
            if (item.find('/') != std::string::npos) continue;  // a PERIOD: its start is no onset we know
            bool isUtc = false;
            std::optional<int64_t> t = ParseDateTime(item, nullptr, &isUtc);
            // A UTC item is already an instant; only a local one needs the offset taken off.
            if (t && (!start || *t != *start)) out.push_back({isUtc ? *t : *t - from, from, to});
        }
    }
}

}  // namespace

// The output is written only on success. "-0430" gives 4 * 3600 + 30 * 60 = 16200, negated to
// -16200; "+1800" is the largest offset accepted.
bool ParseUtcOffset(const std::string& text, int32_t& seconds) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    const std::string v = text.substr(begin, end - begin);
    if (v.size() != 5 && v.size() != 7) return false;
    if (v[0] != '+' && v[0] != '-') return false;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!IsDigit(v[i])) return false;
    const int32_t h = (v[1] - '0') * 10 + (v[2] - '0');
    const int32_t m = (v[3] - '0') * 10 + (v[4] - '0');
    const int32_t s = v.size() == 7 ? (v[5] - '0') * 10 + (v[6] - '0') : 0;
    if (m > 59 || s > 59) return false;
    const int32_t total = h * 3600 + m * 60 + s;
    if (total > kMaxOffset) return false;
    seconds = v[0] == '-' ? -total : total;
    return true;
}

IcsZoneRules IcsZoneRules::FromVtimezone(const IcsComponent& vtimezone, int32_t firstYear, int32_t lastYear) {
    IcsZoneRules rules;
    if (lastYear < firstYear) std::swap(firstYear, lastYear);
    lastYear = std::clamp(lastYear, 1601, 9998);
    // lastYear is clamped first because it sets the lower bound here, which can then never exceed
    // the upper one. The years 1990 to 2060 become 2011 to 2060.
    firstYear = std::clamp(firstYear, std::max(1601, lastYear - kMaxSpanYears + 1), lastYear);
    rules.spanFrom_ = DaysFromCivil(firstYear, 1, 1) * kDay;
    rules.spanTo_ = DaysFromCivil(lastYear + 1, 1, 1) * kDay;

    std::vector<Onset> onsets;
    std::set<int32_t> offsets;
    // A year before the span tells the offset in force when it begins.
    const int64_t windowStart = rules.spanFrom_ - 400 * kDay;
    // The window is in local time and the span in UTC; a wall clock can be up to 18 hours ahead,
    // which the extra day covers.
    const int64_t windowEnd = rules.spanTo_ + kDay;
    for (const IcsComponent& child : vtimezone.children) {
        if (child.name == "STANDARD" || child.name == "DAYLIGHT")
            AddOnsets(child, windowStart, windowEnd, onsets, offsets);
    }
    if (offsets.empty()) return rules;
    rules.offsets_.assign(offsets.begin(), offsets.end());
    std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.utc < b.utc; });
    if (onsets.empty()) return rules;
    rules.initial_ = onsets.front().from;
    int32_t current = rules.initial_;
    for (const Onset& o : onsets) {
        if (!rules.transitions_.empty() && rules.transitions_.back().utc == o.utc) {
            rules.transitions_.back().after = o.to;  // two observances at one instant: the later wins
        } else {
            // before is taken from the running offset, not from o.from, so each transition starts
            // at the offset where the previous one ended, even if the file's TZOFFSETFROM
            // disagrees.
            rules.transitions_.push_back({o.utc, current, o.to});
        }
        current = o.to;
    }
    return rules;
}

int32_t IcsZoneRules::OffsetAtUtc(int64_t utc) const {
    // Finds the first transition later than utc, so at the exact instant of a change the new
    // offset already applies.
    const auto next = std::upper_bound(transitions_.begin(), transitions_.end(), utc,
                                       [](int64_t t, const Transition& x) { return t < x.utc; });
    return next == transitions_.begin() ? initial_ : (next - 1)->after;
}

int64_t IcsZoneRules::LocalToUtc(int64_t local) const {
    std::optional<int64_t> first;
    for (int32_t offset : offsets_) {
        const int64_t utc = local - offset;
        // An offset counts only if it is in force at the instant it yields. For 01:30 on the night
        // -4 h turns to -5 h at 06:00Z, both 05:30Z and 06:30Z pass, and the smaller is kept.
        if (OffsetAtUtc(utc) == offset && (!first || utc < *first)) first = utc;
    }
    if (first) return *first;
    // In a gap: the offset before the change that skipped it.
    for (const Transition& t : transitions_) {
        // With -5 h turning to -4 h at 07:00Z, 02:00 to 03:00 is skipped; 02:30 becomes 07:30Z,
        // which clocks show as 03:30.
        if (t.after > t.before && local >= t.utc + t.before && local < t.utc + t.after) return local - t.before;
    }
    return local - initial_;
}

bool IcsZoneRules::Matches(const std::string& zone) const {
    const ZoneRules* rules = FindZoneRules(zone);
    if (!rules) return false;
    const auto same = [&](int64_t utc, int32_t expected) {
        const std::optional<int32_t> offset = ZoneOffsetAtUtc(*rules, utc);
        return offset && *offset == expected;
    };
    if (!same(spanFrom_, OffsetAtUtc(spanFrom_))) return false;
    for (const Transition& t : transitions_) {
        // Changes outside the span do not count against a zone; old DTSTART onsets often lie
        // there.
        if (t.utc <= spanFrom_ || t.utc >= spanTo_) continue;
        // The last second before the change and its first second must both agree, which pins the
        // change to the exact second.
        if (!same(t.utc - 1, t.before) || !same(t.utc, t.after)) return false;
    }
    // Transitions of the zone that the file does not have.
    for (int64_t utc = spanFrom_ + kDay / 2; utc < spanTo_; utc += kDay) {
        if (!same(utc, OffsetAtUtc(utc))) return false;
    }
    return true;
}

std::string IcsZoneRules::MatchingZone() const {
    // Empty rules answer offset 0 everywhere and would otherwise match a zone that stays on UTC.
    if (Empty()) return {};
    const std::string system = LocalTimeZoneId();
    // Several zones can fit the same rules, as Asia/Seoul and Asia/Tokyo do in recent years, so
    // the order of these tries decides which name an event gets.
    if (!system.empty() && Matches(system)) return system;
    for (const std::string& zone : WindowsMappedZoneIds()) {
        if (Matches(zone)) return zone;
    }
    for (const std::string& zone : ListZoneRuleNames()) {
        if (Matches(zone)) return zone;
    }
    return {};
}

}  // namespace qv
