// tests/sync/graph_date_time_test.cpp - Graph date-time objects both ways,
// with Windows zone names, zones without one, and unusable objects. The
// system zone is set through TZ.

#include "sync/graph_date_time.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::Utc;

// Checks the conversion between Unix seconds and Graph's pairs of wall time and zone name.
// ToGraphDateTime takes the zone from the event and writes the wall time there; FromGraphDateTime
// turns such a pair back into seconds, or into midnight UTC of its date for all-day values. Timed
// builds an event with just a zone. Tests whose result depends on the system zone set TZ before
// converting anything.
Event Timed(const char* tz) {
    Event e;
    e.tz = tz;
    return e;
}

TEST(GraphDateTime, FormatIsUtcFieldsWithoutFractionOrOffset) {
    EXPECT_EQ(FormatGraphDateTime(Utc(2024, 3, 10, 9, 5, 7)), "2024-03-10T09:05:07");
    // One second before the epoch is -1, so negative counts must be split into date and time by
    // rounding down.
    EXPECT_EQ(FormatGraphDateTime(Utc(1969, 12, 31, 23, 59, 59)), "1969-12-31T23:59:59");
}

TEST(GraphDateTime, OutgoingZones) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    // 00:30 UTC is 09:30 in Seoul and 01:30 in Berlin, which is still on winter time on this date.
    const int64_t t = Utc(2024, 3, 10, 0, 30);
    const struct {
        const char* name;
        Event event;
        json expected;
    } kCases[] = {
        {"Seoul wall time under its Windows name", Timed("Asia/Seoul"),
         {{"dateTime", "2024-03-10T09:30:00"}, {"timeZone", "Korea Standard Time"}}},
        {"a Windows name stays as it is", Timed("Tokyo Standard Time"),
         {{"dateTime", "2024-03-10T09:30:00"}, {"timeZone", "Tokyo Standard Time"}}},
        {"empty tz is the system zone", Timed(""),
         {{"dateTime", "2024-03-10T01:30:00"}, {"timeZone", "W. Europe Standard Time"}}},
        {"a zone without a Windows name goes as UTC", Timed("Mars/Olympus_Mons"),
         {{"dateTime", "2024-03-10T00:30:00"}, {"timeZone", "UTC"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToGraphDateTime(c.event, t), c.expected);
    }

    Event allDay = Timed("Asia/Seoul");
    allDay.allDay = true;
    // An all-day time is midnight UTC of its date and is written unshifted; moved to Seoul it
    // would read 09:00. The zone sent is the system's, not the event's.
    EXPECT_EQ(ToGraphDateTime(allDay, Utc(2024, 3, 10)),
              (json{{"dateTime", "2024-03-10T00:00:00"}, {"timeZone", "W. Europe Standard Time"}}));
}

TEST(GraphDateTime, RoundTripThroughWallTime) {
    ScopedEnv tz("TZ", "America/New_York");
    for (const char* zone : {"Asia/Seoul", "America/New_York", "Europe/London", "", "UTC", "Mars/Olympus_Mons"}) {
        // The last time is 01:30 in New York on the night the clocks go back, an hour that occurs
        // twice. Reading it back must choose the first, at 05:30 UTC, not 06:30.
        for (int64_t t : {Utc(2024, 3, 10, 0, 30), Utc(2024, 7, 1, 12, 0, 59), Utc(2024, 11, 3, 5, 30)}) {
            SCOPED_TRACE(std::string(zone) + " " + FormatGraphDateTime(t));
            EXPECT_EQ(FromGraphDateTime(ToGraphDateTime(Timed(zone), t), false), t);
        }
    }
}

TEST(GraphDateTime, Incoming) {
    ScopedEnv tz("TZ", "Asia/Seoul");
    // An unknown zone is read as the system zone here, although outgoing it becomes UTC: 09:30 in
    // Seoul gives 00:30 UTC. Unusable input gives 0, the same value as the epoch itself.
    const struct {
        const char* name;
        json value;
        bool allDay;
        int64_t expected;
    } kCases[] = {
        {"Korea wall time", {{"dateTime", "2024-03-10T09:30:00"}, {"timeZone", "Korea Standard Time"}}, false,
         Utc(2024, 3, 10, 0, 30)},
        {"fraction cut off", {{"dateTime", "2024-03-10T09:30:00.9999999"}, {"timeZone", "UTC"}}, false,
         Utc(2024, 3, 10, 9, 30)},
        {"IANA zone accepted", {{"dateTime", "2024-07-01T08:00:00"}, {"timeZone", "America/New_York"}}, false,
         Utc(2024, 7, 1, 12)},
        {"missing zone is UTC", {{"dateTime", "2024-03-10T09:30:00"}}, false, Utc(2024, 3, 10, 9, 30)},
        {"unknown zone is the system zone", {{"dateTime", "2024-03-10T09:30:00"}, {"timeZone", "Nowhere Time"}},
         false, Utc(2024, 3, 10, 0, 30)},
        {"all-day keeps its date in another zone",
         {{"dateTime", "2024-03-10T00:00:00.0000000"}, {"timeZone", "Pacific Standard Time"}}, true,
         Utc(2024, 3, 10)},
        {"all-day before 1970 floors", {{"dateTime", "1969-12-31T00:00:00"}, {"timeZone", "UTC"}}, true,
         Utc(1969, 12, 31)},
        {"no dateTime", {{"timeZone", "UTC"}}, false, 0},
        {"garbage dateTime", {{"dateTime", "next Tuesday"}, {"timeZone", "UTC"}}, false, 0},
        {"empty dateTime", {{"dateTime", ""}}, true, 0},
        {"not an object", json("2024-03-10T09:30:00"), false, 0},
        {"null", json(), true, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromGraphDateTime(c.value, c.allDay), c.expected);
    }
}

TEST(GraphDateTime, ZoneOfWrongTypeIsTheLibrarysError) {
    // A missing or unknown zone has a fallback, but a zone that is not a string throws, so callers
    // have to expect an exception.
    EXPECT_THROW(FromGraphDateTime({{"dateTime", "2024-03-10T09:30:00"}, {"timeZone", 9}}, false),
                 json::type_error);
}

}  // namespace
}  // namespace qv
