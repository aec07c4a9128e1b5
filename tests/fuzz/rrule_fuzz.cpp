// tests/fuzz/rrule_fuzz.cpp - RRULE text: Parse, then ToString gives a text
// that parses to the same rule and writes the same; every rule that parses
// is expanded over a year, timed in a zone and all-day.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calendar/expand.h"
#include "calendar/recurrence_rule.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    if (size > 4096) return 0;  // longer rules only repeat items
    const std::string text = fuzz::Text(data, size);
    const std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(text);
    if (!rule) return 0;
    const std::string written = rule->ToString();
    std::optional<RecurrenceRule> again = RecurrenceRule::Parse(written);
    // A Gregorian rule keeps a SKIP it read but never writes one.
    if (again && rule->rscale == kRscaleGregorian) again->skip = rule->skip;
    if (!again || !(*again == *rule)) fuzz::Fail("Parse(ToString()) is another rule", text + "\n" + written);
    if (again->ToString() != written) fuzz::Fail("ToString changed on the second pass", written);

    constexpr int64_t k2024 = 1704067200;  // 2024-01-01T00:00:00Z
    Event e;
    e.id = "fuzz";
    e.rrule = text;
    e.tz = "Asia/Seoul";
    e.start = k2024 + 9 * 3600;
    e.end = e.start + 3600;
    for (const Occurrence& o : ExpandEvent(e, {}, k2024, k2024 + 366 * 86400))
        if (o.end < o.start) fuzz::Fail("instance ends before it starts", text);
    e.allDay = true;
    e.start = k2024;
    e.end = k2024 + 86400;
    ExpandEvent(e, {}, k2024, k2024 + 366 * 86400);
    return 0;
}
