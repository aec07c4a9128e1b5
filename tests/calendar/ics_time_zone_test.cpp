// TZIDs that name no zone the system knows, as other clients write them:
// "posix/" and "right/" copies, made-up names and display names with the
// file's own VTIMEZONE, matched to a listed zone or else converted with the
// VTIMEZONE's rules and kept as UTC instants.

#include "calendar/ics_time_zone.h"

#include <gtest/gtest.h>

#include <string>

#include "calendar/expand.h"
#include "calendar/ics_reader.h"
#include "foundation/civil_time.h"
#include "support/fixture_file.h"
#include "support/scoped_env.h"

namespace qv {
namespace {

int64_t T(const char* text) { return *ParseDateTime(text); }

std::string Fixture() { return test::ReadFixture("calendar/fixtures/foreign_zones.ics"); }

const Event* ByUid(const IcsCalendar& cal, const std::string& uid) {
    for (const Event& e : cal.events)
        if (e.uid == uid) return &e;
    ADD_FAILURE() << "no event " << uid;
    return nullptr;
}

TEST(IcsFileZones, ForeignTzidsLandAtTheirInstant) {
    test::ScopedEnv tz("TZ", "UTC");
    const IcsCalendar cal = IcsParseCalendar(Fixture());
    ASSERT_EQ(cal.events.size(), 10u);
    const struct {
        const char* uid;
        const char* tz;
        const char* start;
    } kCases[] = {
        {"custom-name", "America/New_York", "2024-07-01T13:00:00Z"},
        {"display-name", "Asia/Seoul", "2024-05-10T00:00:00Z"},  // first Windows zone of +09:00 all year
        {"fiji-2019", "Pacific/Fiji", "2019-11-30T21:00:00Z"},   // Fiji kept summer time then
        {"lord-howe", "Australia/Lord_Howe", "2024-06-30T22:30:00Z"},
        {"rdate", "America/New_York", "2024-07-01T13:00:00Z"},
        {"posix", "posix/Europe/Vaduz", "2024-07-01T07:00:00Z"},
        {"right", "right/Asia/Seoul", "2024-07-01T00:00:00Z"},
        // Rules that changed within the span (2006 to 2024), each observance
        // with its UNTIL: 30 October was EST in 2006 and EDT in 2024.
        {"history-2006", "America/New_York", "2006-10-30T14:00:00Z"},
        {"history-2024", "America/New_York", "2024-10-30T13:00:00Z"},
        // Nothing to go by: the system zone, as before.
        {"no-definition", "Nowhere Standard Time", "2024-07-01T09:00:00Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uid);
        const Event* e = ByUid(cal, c.uid);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->tz, c.tz);
        EXPECT_EQ(e->start, T(c.start));
        EXPECT_EQ(e->end, e->start + (std::string(c.uid) == "display-name" ? 1800 : 3600));
    }
    // The series repeats in the matched zone, its exclusion read in it too.
    const Event* series = ByUid(cal, "custom-name");
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->exdates, std::vector<int64_t>{T("2024-07-08T13:00:00Z")});
    EXPECT_EQ(ExpandEvent(*series, {}, T("2024-07-01"), T("2024-08-01")).size(), 3u);
}

TEST(IcsFileZones, TheSystemZoneComesFirstAmongEqualZones) {
    test::ScopedEnv tz("TZ", "Asia/Tokyo");
    const IcsCalendar cal = IcsParseCalendar(Fixture());
    const Event* e = ByUid(cal, "display-name");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tz, "Asia/Tokyo");
    EXPECT_EQ(e->start, T("2024-05-10T00:00:00Z"));
}

TEST(IcsFileZones, RulesNoZoneHasAreTheFilesOwn) {
    test::ScopedEnv tz("TZ", "UTC");
    // Fiji's zone has had no summer time since 2021; the file still has it.
    std::string text = Fixture();
    const std::string from = "(UTC+12:00) Fiji\":20191201T1";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), "(UTC+12:00) Fiji\":20241201T1");
    const IcsCalendar cal = IcsParseCalendar(text);
    const Event* e = ByUid(cal, "fiji-2019");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tz, "Etc/UTC");
    EXPECT_EQ(e->start, T("2024-11-30T21:00:00Z"));  // 10:00 at +13:00
    EXPECT_EQ(e->end, T("2024-11-30T22:00:00Z"));
}

// Every distinct TZID costs a look through the listed zones, so a file may
// have only so many matched; the rest keep their own rules and still land
// at the right instant.
TEST(IcsFileZones, ManyMadeUpNamesStayBounded) {
    test::ScopedEnv tz("TZ", "UTC");
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    constexpr int kZones = 70;
    for (int i = 0; i < kZones; ++i) {
        const std::string name = "Zone " + std::to_string(i);
        text += "BEGIN:VTIMEZONE\r\nTZID:" + name +
                "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0900\r\n"
                "TZOFFSETTO:+0900\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nDTSTART;TZID=" + name +
                ":20240510T090000\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    const IcsCalendar cal = IcsParseCalendar(text);
    ASSERT_EQ(cal.events.size(), static_cast<size_t>(kZones));
    int listed = 0;
    for (const Event& e : cal.events) {
        EXPECT_EQ(e.start, T("2024-05-10T00:00:00Z")) << e.uid;
        if (e.tz == "Asia/Seoul") ++listed;
        else EXPECT_EQ(e.tz, "Etc/UTC") << e.uid;
    }
    EXPECT_EQ(listed, 64);
}

IcsComponent Component(const std::string& text) {
    const std::vector<IcsComponent> top = IcsParseComponents(text);
    return top.empty() ? IcsComponent{} : top[0];
}

TEST(IcsZoneRules, ConvertsAcrossItsOwnChanges) {
    // Fiji's 2024 rules as the file gives them: +13:00 from 10 November
    // 02:00, +12:00 from 12 January 03:00.
    const IcsComponent vtz = Component(
        "BEGIN:VTIMEZONE\r\nTZID:Fiji\r\n"
        "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=1\r\n"
        "TZOFFSETFROM:+1300\r\nTZOFFSETTO:+1200\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=11\r\n"
        "TZOFFSETFROM:+1200\r\nTZOFFSETTO:+1300\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n");
    const IcsZoneRules rules = IcsZoneRules::FromVtimezone(vtz, 2024, 2024);
    ASSERT_FALSE(rules.Empty());
    EXPECT_EQ(rules.MatchingZone(), "");
    const struct {
        const char* local;
        const char* utc;
    } kCases[] = {
        {"2024-01-01T12:00:00Z", "2023-12-31T23:00:00Z"},  // summer time from November 2023
        {"2024-01-14T02:30:00Z", "2024-01-13T13:30:00Z"},  // repeated: its first occurrence (+13)
        {"2024-01-14T03:30:00Z", "2024-01-13T15:30:00Z"},
        {"2024-11-10T02:30:00Z", "2024-11-09T14:30:00Z"},  // skipped: the offset before (+12)
        {"2024-07-01T09:00:00Z", "2024-06-30T21:00:00Z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(rules.LocalToUtc(T(c.local)), T(c.utc));
    }
    EXPECT_EQ(rules.OffsetAtUtc(T("2024-06-30T21:00:00Z")), 12 * 3600);

    // Offsets as files write them.
    int32_t s = 0;
    EXPECT_TRUE(ParseUtcOffset("+0530", s));
    EXPECT_EQ(s, 19800);
    EXPECT_TRUE(ParseUtcOffset("-003000", s));
    EXPECT_EQ(s, -1800);
    for (const char* bad : {"", "0900", "+09", "+09:00", "+2500x", "+1999", "+2400"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseUtcOffset(bad, s));
    }
    EXPECT_TRUE(IcsZoneRules::FromVtimezone(Component("BEGIN:VTIMEZONE\r\nTZID:x\r\nEND:VTIMEZONE\r\n"), 2024, 2024)
                    .Empty());
}

}  // namespace
}  // namespace qv
