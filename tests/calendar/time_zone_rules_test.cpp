// tests/calendar/time_zone_rules_test.cpp - POSIX TZ rules (the system zone given as a
// rule in TZ, and the rule every zone file ends with) against the C library.

#include "calendar/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "foundation/civil_time.h"
#include "platform/zone_rules.h"

namespace qv {
namespace {

class ScopedTz {
public:
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", value, 1);
        tzset();
    }
    ~ScopedTz() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(PosixZoneRules, AgreeWithTheCLibrary) {
    const char* kRules[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "AEST-10AEDT,M10.1.0,M4.1.0/3",        // southern hemisphere
        "XST3XDT,J60/2,300/2",                 // Julian day without Feb 29, zero-based day
        "<+0530>-5:30",                        // quoted names, fixed offset
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",    // negative transition times
        "<-04>4<-03>,M9.1.6/24,M4.1.6/24",     // 24:00
        "IST-1GMT0,M10.5.0,M3.5.0/1",          // "summer" time in winter
        "NZST-12NZDT-13,M9.5.0,M4.1.0/3",
        "LHST-10:30LHDT-11,M10.1.0,M4.1.0",    // half-hour change
    };
    const int64_t from = ParseDateTime("2010-01-01T00:00:00Z").value();
    const int64_t to = ParseDateTime("2031-01-01T00:00:00Z").value();
    for (const char* rule : kRules) {
        SCOPED_TRACE(rule);
        ScopedTz tz(rule);
        int mismatches = 0;
        for (int64_t t = from; t < to && mismatches < 5; t += 3 * 86400 + 3607) {
            std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            ASSERT_NE(localtime_r(&tt, &tm), nullptr);
            const int64_t local = UtcToLocal("", t);
            if (local != t + tm.tm_gmtoff) {
                ++mismatches;
                ADD_FAILURE() << FormatUtcDateTime(t) << ": offset " << local - t << ", C library "
                              << tm.tm_gmtoff;
            }
            // Every wall time that exists maps back onto itself.
            EXPECT_EQ(UtcToLocal("", LocalToUtc("", local)), local) << FormatUtcDateTime(t);
            EXPECT_LE(LocalToUtc("", local), t);  // repeated wall times: the first one
        }
    }
}

// RFC 8536: this rule is daylight time all year. (The C library has it
// standard for the first hours of each UTC year, so it is not the referee.)
TEST(PosixZoneRules, DaylightAllYear) {
    ScopedTz tz("EST5EDT4,0/0,J365/25");
    for (const char* utc : {"2024-01-01T00:00:00Z", "2024-01-01T04:59:59Z", "2024-07-01T00:00:00Z",
                            "2024-12-31T23:59:59Z", "2025-01-01T03:00:00Z"}) {
        SCOPED_TRACE(utc);
        const int64_t t = ParseDateTime(utc).value();
        EXPECT_EQ(UtcToLocal("", t), t - 4 * 3600);
        EXPECT_EQ(LocalToUtc("", t - 4 * 3600), t);
    }
}

TEST(PosixZoneRules, GapsAndRepeats) {
    ScopedTz tz("XST5XDT,M3.2.0,M11.1.0");
    const struct { const char* local; const char* utc; } kCases[] = {
        {"2024-03-10T01:59:59", "2024-03-10T06:59:59Z"},
        {"2024-03-10T02:30:00", "2024-03-10T07:30:00Z"},  // skipped: offset before
        {"2024-03-10T03:00:00", "2024-03-10T07:00:00Z"},
        {"2024-11-03T01:30:00", "2024-11-03T05:30:00Z"},  // repeated: first one
        {"2024-11-03T02:00:00", "2024-11-03T07:00:00Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(FormatUtcDateTime(LocalToUtc("", ParseDateTime(c.local).value())), c.utc);
    }
}

TEST(ZoneRules, OnlyListedNamesAreFound) {
    EXPECT_NE(FindZoneRules("Asia/Seoul"), nullptr);
    EXPECT_NE(FindZoneRules("US/Eastern"), nullptr);
    for (const char* name : {"", "asia/seoul", "posix/Asia/Seoul", "right/Asia/Seoul", "localtime",
                             "../zoneinfo/Asia/Seoul", "/usr/share/zoneinfo/Asia/Seoul", "Asia/Seoul/.",
                             "Factory", "zone1970.tab", "leap-seconds.list"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FindZoneRules(name), nullptr);
    }
    for (const std::string& name : ListZoneRuleNames()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find(".."), std::string::npos);
        EXPECT_NE(name.rfind("posix/", 0), 0u);
        EXPECT_NE(name.rfind("right/", 0), 0u);
        EXPECT_NE(name, "localtime");
    }
}

}  // namespace
}  // namespace qv
