// bench/ics_bench_document.h - the 100,000-event iCalendar file that the
// reading and importing benchmarks share, written by our own writer: one event
// in ten a weekly series in Asia/Seoul (TZID, local times, an exclusion), the
// rest single events in UTC; descriptions that fold, alarms on every other
// event, attendees on one in five.
#pragma once

#include <string>

#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "foundation/records.h"

namespace qv::bench {

inline constexpr int kIcsBenchEvents = 100000;

inline std::string MakeIcsBenchDocument() {
    const int64_t base = *qv::ParseDateTime("2024-01-01T00:00:00Z");
    std::string blocks;
    blocks.reserve(size_t{kIcsBenchEvents} * 700);
    for (int i = 0; i < kIcsBenchEvents; ++i) {
        qv::Event e;
        e.id = "bench-" + std::to_string(i);
        e.uid = e.id + "@bench.example.org";
        e.title = "Event number " + std::to_string(i);
        e.location = (i % 3 == 0) ? "Room " + std::to_string(i % 50) + ", Building A" : "";
        e.description = "Notes for event " + std::to_string(i) +
                        ": agenda, follow-ups; and a line that is long enough to fold once or twice.\n"
                        "Second line.";
        e.start = base + int64_t{i % 5000} * 3600 + (i % 7) * 900;
        e.end = e.start + 3600;
        if (i % 10 == 0) {
            e.tz = "Asia/Seoul";
            e.rrule = "FREQ=WEEKLY;COUNT=20;BYDAY=MO,WE";
            e.exdates = {e.start + 7 * 86400};
        }
        if (i % 2 == 0) e.reminders = {10};
        if (i % 5 == 0) {
            qv::Attendee a;
            a.email = "person" + std::to_string(i % 97) + "@example.org";
            a.name = "Person " + std::to_string(i % 97);
            e.attendees = {a};
            e.organizer = "owner@example.org";
        }
        blocks += qv::IcsEventBlocks(e, {});
    }
    return qv::IcsCalendarDocument(blocks, "Benchmark", "");
}

// Built once per process.
inline const std::string& IcsBenchDocument() {
    static const std::string text = MakeIcsBenchDocument();
    return text;
}

}  // namespace qv::bench
