// tests/calendar/time_zone_grid_test.cpp - conversions for a set of zones, 1970-2060,
// against Python's zoneinfo (tests/support/time_zone_grid.txt, written by
// tools/gen_time_zone_grid.py): an independent reading of the same tzdata.

#include "calendar/time_zone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/civil_time.h"

namespace qv {
namespace {

// Replays a fixture of conversions: a Z line names the zone for the lines below it, a U line gives
// a UTC time and the offset then in force, and the other lines give a wall time with the UTC time
// it stands for. Every mismatch is counted, but at most 20 are reported. The floors on zones and
// lines checked keep a truncated fixture from passing.
TEST(TimeZoneGrid, MatchesZoneinfo) {
    std::ifstream in(std::string(QV_TEST_SUPPORT_DIR) + "/time_zone_grid.txt");
    ASSERT_TRUE(in) << "missing fixture time_zone_grid.txt";
    std::string line, zone;
    int zones = 0, checked = 0, mismatches = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        char kind = 0;
        fields >> kind;
        if (kind == 'Z') {
            fields >> zone;
            ++zones;
            continue;
        }
        int64_t a = 0, b = 0;
        ASSERT_TRUE(fields >> a >> b) << line;
        // A U line with a = 0 and b = 32400 expects wall time 32400; on other lines b is already
        // the result.
        int64_t expected = kind == 'U' ? a + b : b;
        int64_t got = kind == 'U' ? UtcToLocal(zone, a) : LocalToUtc(zone, a);
        ++checked;
        if (got != expected && ++mismatches <= 20) {
            ADD_FAILURE() << zone << " " << (kind == 'U' ? "UtcToLocal " : "LocalToUtc ")
                          << FormatUtcDateTime(a) << ": got " << FormatUtcDateTime(got)
                          << ", zoneinfo says " << FormatUtcDateTime(expected);
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << checked;
    EXPECT_GE(zones, 12);
    EXPECT_GT(checked, 10000);
}

}  // namespace
}  // namespace qv
