// tests/calendar/time_zone_test.cpp - zone names, resolution, conversions, "tz.list".
// Real system tzdata and real ICU; "without ICU" switches the translation
// seam off. The system zone is set through TZ.

#include "calendar/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/civil_time.h"
#include "platform/zone_names.h"
#include "platform/zone_rules.h"

namespace qv {
namespace {

// Converts between wall time and UTC by zone name, and checks how names resolve, translate and are
// listed, with ICU and without it. Times are seconds in an int64_t, with wall times written as if
// they were UTC. A name that resolves to no zone falls back to the system zone, so most tests fix
// TZ first to make a fallback visible or harmless. TZ, the ICU seam and the zone caches outlive a
// single call: the fixture clears the caches around each test, and whoever swaps the seam must
// clear them again before converting.
int64_t At(const char* text) { return ParseDateTime(text).value(); }  // wall or UTC, as UTC

// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    // A null value removes TZ. The old text is copied into a string first, since setenv may
    // invalidate the pointer that getenv returned.
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        if (value) setenv("TZ", value, 1);
        else unsetenv("TZ");
    }
    ~ScopedTz() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
    }

private:
    // Empty when TZ was not set at all. That differs from a TZ set to empty text, which means UTC,
    // so the destructor must unset it instead of writing "".
    std::optional<std::string> saved_;
};

class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ResetTimeZoneCaches(); }
    // The seam is restored before the caches are cleared, so that no answer obtained through a
    // test's own translations is left for the next test.
    void TearDown() override {
        qv::testing::RestoreIcuTimeZoneApi();
        testing::ResetTimeZoneCaches();
    }
    // An API with no functions stands for a system without ICU. It stays in force until TearDown,
    // which is why the loops over both modes run the ICU pass first.
    static void WithoutIcu() {
        qv::testing::SetIcuTimeZoneApi(ZoneNameApi{});
        testing::ResetTimeZoneCaches();
    }
};

// The whole text must match, in any letter case: nothing is trimmed, and no offset or suffix is
// accepted. The empty name is not UTC because it stands for the system zone.
TEST(IsUtcZoneName, SpellingsAndNearMisses) {
    const struct { const char* name; bool utc; } kCases[] = {
        {"UTC", true}, {"utc", true}, {"Etc/UTC", true}, {"ETC/utc", true}, {"Z", true},
        {"z", true}, {"GMT", true}, {"gMt", true}, {"etc/gmt", true},
        {"Coordinated Universal Time", true}, {"COORDINATED UNIVERSAL TIME", true},
        {"", false}, {"UTC+9", false}, {"UTC ", false}, {" utc", false}, {"Etc/GMT+0", false},
        {"GMT0", false}, {"Zulu", false}, {"Etc/Universal", false}, {"UTCx", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUtcZoneName(c.name), c.utc);
    }
}

TEST_F(TimeZoneTest, UtcSpellingsConvertNothingEvenWhenTheSystemZoneIsNot) {
    // With a system zone of +9, a spelling that fell through to the fallback would come out nine
    // hours away from t.
    ScopedTz tz("Asia/Seoul");
    const int64_t t = At("2024-07-01T12:00:00Z");
    for (const char* name : {"UTC", "gmt", "z", "etc/gmt", "Etc/Utc", "coordinated universal TIME"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LocalToUtc(name, t), t);
        EXPECT_EQ(UtcToLocal(name, t), t);
    }
    // Not a UTC spelling and not a zone: the system zone (+9).
    EXPECT_EQ(UtcToLocal("UTC+9", t), t + 9 * 3600);
    // The answer is +9 here too, which shows that the number in such a name is not read.
    EXPECT_EQ(UtcToLocal("UTC+1", t), t + 9 * 3600);
}

TEST_F(TimeZoneTest, ConversionsBothWays) {
    ScopedTz tz("UTC");  // nothing below may lean on the system zone
    const struct { const char* zone; const char* local; const char* utc; } kCases[] = {
        {"Asia/Seoul", "2024-03-15T09:30:00", "2024-03-15T00:30:00Z"},
        {"Korea Standard Time", "2024-01-01T00:00:00", "2023-12-31T15:00:00Z"},
        {"Asia/Seoul", "1987-07-01T12:00:00", "1987-07-01T02:00:00Z"},  // Seoul's 1987 summer time
        {"America/New_York", "2024-01-15T09:00:00", "2024-01-15T14:00:00Z"},
        {"America/New_York", "2024-07-04T09:00:00", "2024-07-04T13:00:00Z"},
        {"Eastern Standard Time", "2024-07-04T09:00:00", "2024-07-04T13:00:00Z"},
        {"America/New_York", "2024-03-10T02:30:00", "2024-03-10T07:30:00Z"},  // gap: offset before
        {"America/New_York", "2024-11-03T01:30:00", "2024-11-03T05:30:00Z"},  // repeat: first one
        {"America/New_York", "2045-07-04T09:00:00", "2045-07-04T13:00:00Z"},  // past the file's table
        {"America/New_York", "2045-03-12T02:30:00", "2045-03-12T07:30:00Z"},  // gap, past the table
        {"America/New_York", "2045-11-05T01:30:00", "2045-11-05T05:30:00Z"},  // repeat, past the table
        {"America/Mexico_City", "2024-07-01T12:00:00", "2024-07-01T18:00:00Z"},  // no DST since 2022
        {"Australia/Sydney", "2024-01-10T10:00:00", "2024-01-09T23:00:00Z"},
        {"Asia/Kathmandu", "2024-05-01T12:00:00", "2024-05-01T06:15:00Z"},
        {"Asia/Hong_Kong", "1990-07-01T12:00:00", "1990-07-01T04:00:00Z"},  // its own rules ...
        {"Asia/Shanghai", "1990-07-01T12:00:00", "1990-07-01T03:00:00Z"},  // ... not Shanghai's DST
        {"EST5EDT", "2024-07-04T09:00:00", "2024-07-04T13:00:00Z"},  // a tz database name without "/"
    };
    // In the gap row, 02:30 does not exist: taken at the earlier offset of -5 it gives 07:30Z,
    // which New York clocks show as 03:30. In the repeat row, 01:30 happens twice: at -4 it is
    // 05:30Z and at -5 it is 06:30Z, and the first is expected.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.local);
        EXPECT_EQ(FormatUtcDateTime(LocalToUtc(c.zone, At(c.local))), c.utc);
    }
    // UTC to wall time; no wall time is skipped here, so each row goes back.
    const struct { const char* zone; const char* utc; const char* local; } kBack[] = {
        {"Asia/Seoul", "2024-03-15T00:30:00Z", "2024-03-15T09:30:00Z"},
        {"Korea Standard Time", "2023-12-31T15:00:00Z", "2024-01-01T00:00:00Z"},
        {"America/New_York", "2024-03-10T06:59:59Z", "2024-03-10T01:59:59Z"},
        {"America/New_York", "2024-03-10T07:00:00Z", "2024-03-10T03:00:00Z"},
        {"America/New_York", "2024-11-03T05:30:00Z", "2024-11-03T01:30:00Z"},  // first 01:30
        {"America/New_York", "2024-11-03T06:30:00Z", "2024-11-03T01:30:00Z"},  // second 01:30
        {"America/New_York", "2050-07-01T12:00:00Z", "2050-07-01T08:00:00Z"},
        {"Australia/Sydney", "2050-01-01T00:00:00Z", "2050-01-01T11:00:00Z"},
    };
    // The two November rows are different UTC times with the same wall time 01:30, so converting
    // to wall time and back cannot always return the UTC time it started from.
    for (const auto& c : kBack) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        EXPECT_EQ(FormatUtcDateTime(UtcToLocal(c.zone, At(c.utc))), c.local);
    }
}

// Conversions reuse the offsets of the thread's last answers: near every change,
// whatever was converted just before, they must give what the rules give.
TEST_F(TimeZoneTest, ConversionsNearChangesLeanOnNothingBefore) {
    ScopedTz tz("UTC");
    const int64_t kFrom = At("1985-01-01T00:00:00Z"), kTo = At("2050-01-01T00:00:00Z");
    constexpr int64_t kHour = 3600, kDaySpan = 86400;
    // Distances in seconds from a change. The half hours suit Lord Howe's shift and the whole days
    // suit Apia's, where the wall clock jumped by 24 hours; the odd seconds test both sides of a
    // boundary.
    const int64_t kNear[] = {-2 * kDaySpan - 1, -2 * kDaySpan, -kDaySpan, -3 * kHour, -kHour - 1800, -kHour, -1800, -1,
                             0, 1, 1800, kHour, kHour + 1800, 3 * kHour, kDaySpan, 2 * kDaySpan - 1, 2 * kDaySpan,
                             2 * kDaySpan + 1, 3 * kDaySpan};
    // A day skipped (Apia 2011), half-hour changes (Lord Howe), changes past
    // the file's table (New York after 2037), southern summers, and Seoul.
    for (const char* zone : {"America/New_York", "Europe/London", "Australia/Lord_Howe", "Pacific/Apia",
                             "America/Sao_Paulo", "Africa/Casablanca", "Asia/Seoul"}) {
        SCOPED_TRACE(zone);
        const ZoneRules* rules = FindZoneRules(zone);
        ASSERT_NE(rules, nullptr);
        int changes = 0, mismatches = 0;
        for (int64_t day = kFrom; day < kTo && mismatches < 5; day += kDaySpan) {
            const int32_t before = ZoneOffsetAtUtc(*rules, day).value();
            // A change is found by comparing the offsets at the two ends of a day, and the search
            // below then narrows it to the second.
            if (ZoneOffsetAtUtc(*rules, day + kDaySpan).value() == before) continue;
            int64_t low = day, high = day + kDaySpan;  // the change is in (low, high]
            // The offset at low stays equal to before and the one at high stays different, so the
            // loop ends with high as the first second of the new offset. A day takes about 17
            // halvings; for New York on 10 March 2024 high ends at 07:00:00Z.
            while (high - low > 1) {
                const int64_t middle = low + (high - low) / 2;
                (ZoneOffsetAtUtc(*rules, middle).value() == before ? low : high) = middle;
            }
            ++changes;
            // For New York in spring this is 07:00Z - 5 h = 02:00, the first skipped wall time; in
            // autumn it is 06:00Z - 4 h = 02:00, where the repeated hour ends.
            const int64_t wall = high + before;  // the wall time at which the clock moved
            for (int64_t primer : {high - 10 * kDaySpan, high - 1, high, high + 1, high + 10 * kDaySpan}) {
                for (int64_t near : kNear) {
                    // The primer's result is dropped: the call is made so that the next conversion
                    // starts from an answer before, at or after the change. It is made again below
                    // because LocalToUtc may have replaced that answer.
                    UtcToLocal(zone, primer);
                    const int64_t local = LocalToUtc(zone, wall + near);
                    UtcToLocal(zone, primer);
                    const int64_t back = UtcToLocal(zone, high + near);
                    // The expected values come straight from the zone's rules, without the lookup
                    // by name and its remembered offsets.
                    const int64_t expected = ZoneLocalToUtc(*rules, wall + near).value();
                    const int64_t expectedBack = high + near + ZoneOffsetAtUtc(*rules, high + near).value();
                    if ((local != expected || back != expectedBack) && ++mismatches <= 5) {
                        ADD_FAILURE() << "change at " << FormatUtcDateTime(high) << ", after "
                                      << FormatUtcDateTime(primer) << ", " << near << " s from it: wall to UTC "
                                      << FormatUtcDateTime(local) << " (rules " << FormatUtcDateTime(expected)
                                      << "), UTC to wall " << FormatUtcDateTime(back) << " (rules "
                                      << FormatUtcDateTime(expectedBack) << ")";
                    }
                }
            }
        }
        // A zone in which no change was found would have compared nothing and still passed.
        EXPECT_GT(changes, 0);
    }
}

// A translation that knows a single invented name. The tz database does not have it, so the name
// can resolve through this function alone, and Afghanistan's +4:30 cannot be mistaken for the
// system zone, UTC.
std::string KabulForMadeUp(const std::string& name) { return name == "Made/Up" ? "Afghanistan Standard Time" : ""; }

// A reset of the caches (new translations) is not outlived by the last answers.
TEST_F(TimeZoneTest, TheLastAnswerGoesWithTheCaches) {
    ScopedTz tz("UTC");
    const int64_t t = At("2024-07-01T12:00:00Z");
    qv::testing::SetIcuTimeZoneApi(ZoneNameApi{&KabulForMadeUp, nullptr});
    testing::ResetTimeZoneCaches();
    // Asked in both directions so that each leaves an answer that could go stale; 4:30 is 16200
    // seconds.
    EXPECT_EQ(UtcToLocal("Made/Up", t), t + 4 * 3600 + 1800);
    EXPECT_EQ(LocalToUtc("Made/Up", t), t - 4 * 3600 - 1800);
    WithoutIcu();  // the name is then unknown: the system zone's
    EXPECT_EQ(UtcToLocal("Made/Up", t), t);
    EXPECT_EQ(LocalToUtc("Made/Up", t), t);
}

TEST_F(TimeZoneTest, RangeGuardBounds) {
    ScopedTz tz("UTC");
    const int64_t kFirst = -11644387199;  // 1601-01-02T00:00:01Z: converted
    const int64_t kLast = 253402214398;   // 9999-12-30T23:59:58Z: converted
    for (const char* zone : {"Asia/Seoul", "America/New_York"}) {
        SCOPED_TRACE(zone);
        EXPECT_NE(UtcToLocal(zone, kFirst), kFirst);
        EXPECT_NE(LocalToUtc(zone, kFirst), kFirst);
        EXPECT_NE(UtcToLocal(zone, kLast), kLast);
        EXPECT_NE(LocalToUtc(zone, kLast), kLast);
        // The limits above are inclusive, and beyond them the input comes back unchanged in both
        // directions. Adding an offset to INT64_MAX, or a negative one to INT64_MIN, would
        // overflow.
        for (int64_t outside : {kFirst - 1, kLast + 1, INT64_MIN, INT64_MAX}) {
            EXPECT_EQ(UtcToLocal(zone, outside), outside);
            EXPECT_EQ(LocalToUtc(zone, outside), outside);
        }
    }
    // Here the exact offset can be named. At the lower limit the test asks only for a changed
    // value, as zones then had local mean time and not whole hours.
    EXPECT_EQ(UtcToLocal("Asia/Seoul", kLast), kLast + 9 * 3600);
}

TEST_F(TimeZoneTest, SystemZoneFollowsTzOnEveryCall) {
    const int64_t july = At("2024-07-01T12:00:00Z");
    // POSIX rules count their offset westwards, so KST-9 is nine hours ahead of UTC and XST5XDT is
    // -5, or -4 in July. The id is empty wherever TZ names no listed zone, and text that cannot be
    // used at all gives UTC.
    const struct { const char* tz; int64_t offset; const char* id; } kCases[] = {
        {"Asia/Seoul", 9 * 3600, "Asia/Seoul"},
        {":America/New_York", -4 * 3600, "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Kathmandu", 5 * 3600 + 45 * 60, "Asia/Kathmandu"},
        {"KST-9", 9 * 3600, ""},                        // a bare POSIX rule
        {"XST5XDT,M3.2.0,M11.1.0", -4 * 3600, ""},      // a POSIX rule with summer time
        {"", 0, ""},                                    // empty: UTC, as the C library does
        {"/etc/passwd", 0, ""},                         // a path outside zoneinfo is never opened
        {"../../../../etc/passwd", 0, ""},
        {"posix/Asia/Seoul", 0, ""},
        {"Not a zone at all", 0, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tz);
        // TZ changes on each pass without a cache reset in between, so a system zone remembered
        // from the row before would give the wrong offset here.
        ScopedTz tz(c.tz);
        EXPECT_EQ(UtcToLocal("", july), july + c.offset);
        EXPECT_EQ(LocalToUtc("", july + c.offset), july);
        EXPECT_EQ(UtcToLocal("Nowhere/Special", july), july + c.offset);
        EXPECT_EQ(LocalTimeZoneId(), c.id);
    }
}

TEST_F(TimeZoneTest, UnknownNamesAreRememberedWithinABound) {
    ScopedTz tz("Asia/Seoul");
    const int64_t t = At("2024-07-01T12:00:00Z");
    EXPECT_EQ(UtcToLocal("Nowhere/Special", t), t + 9 * 3600);
    // Exactly one, as SetUp emptied the caches. The second conversion must find the name there and
    // not add it again.
    EXPECT_EQ(testing::GetTimeZoneCacheSizes().notFound, 1u);
    EXPECT_EQ(UtcToLocal("Nowhere/Special", t), t + 9 * 3600);  // answered from the set
    EXPECT_EQ(testing::GetTimeZoneCacheSizes().notFound, 1u);

    // A failed lookup must leave the caller's struct as it was. The empty name fails as well:
    // conversions treat it as the system zone, but it has no zone info of its own.
    TimeZoneInfo info;
    info.keyName = "untouched";
    EXPECT_FALSE(FindTimeZoneInfo("Nowhere/Special", info));
    EXPECT_FALSE(FindTimeZoneInfo("", info));
    EXPECT_EQ(info.keyName, "untouched");

    // Names can come from outside in any number, so the set must stay within its limit. The
    // fallback still has to work for Feed/Zone1 whether or not the set still holds it.
    for (int i = 0; i < 3000; ++i) UtcToLocal("Feed/Zone" + std::to_string(i), t);
    EXPECT_LE(testing::GetTimeZoneCacheSizes().notFound, testing::kMaxNotFoundNames);
    EXPECT_EQ(UtcToLocal("Feed/Zone1", t), t + 9 * 3600);
}

TEST_F(TimeZoneTest, NamesThatLookLikePathsNeverResolve) {
    ScopedTz tz("UTC");
    for (bool icu : {true, false}) {
        if (!icu) WithoutIcu();
        // The explicit length of 12 keeps the NUL and the x after it in the string. Code that
        // stopped at the NUL would see Asia/Seoul and accept the name.
        const std::string kNames[] = {"../../../../etc/passwd", "/etc/passwd", "/usr/share/zoneinfo/Asia/Seoul",
              "Asia/../Asia/Seoul", "Asia//Seoul", "posix/../Asia/Seoul", "posix/posix/Asia/Seoul",
              "right/../../etc/passwd", "posix/", "right/localtime", "posix//Asia/Seoul",
              "localtime", "posixrules", "Asia/Seoul/", std::string("Asia/Seoul\0x", 12),
              "Asia\\Seoul", "zone.tab", "tzdata.zi", "iso3166.tab"};
        for (const std::string& name : kNames) {
            SCOPED_TRACE(name + (icu ? " (ICU)" : " (no ICU)"));
            TimeZoneInfo info;
            EXPECT_FALSE(FindTimeZoneInfo(name, info));
            EXPECT_EQ(UtcToLocal(name, 1000000), 1000000);  // system zone, here UTC
        }
    }
}

// Some systems name the database's "posix/" and "right/" copies; the rest of
// such a name is looked up as a listed zone, never opened.
TEST_F(TimeZoneTest, PosixAndRightCopiesNameTheirZone) {
    ScopedTz tz("UTC");
    const int64_t july = At("2024-07-01T12:00:00Z");
    for (const char* name : {"posix/Europe/Vaduz", "right/Europe/Vaduz", "posix/Asia/Seoul"}) {
        SCOPED_TRACE(name);
        TimeZoneInfo info;
        ASSERT_TRUE(FindTimeZoneInfo(name, info));
        // The id is what follows the first slash, so posix/Europe/Vaduz gives Europe/Vaduz.
        EXPECT_EQ(info.ianaId, std::string(name).substr(std::string(name).find('/') + 1));
        EXPECT_TRUE(IsKnownTimeZone(name));
    }
    EXPECT_EQ(UtcToLocal("posix/Europe/Vaduz", july), july + 2 * 3600);
    // Zone files under right/ count leap seconds; a difference of exactly nine hours shows that
    // the ordinary rules are used.
    EXPECT_EQ(LocalToUtc("right/Asia/Seoul", july), july - 9 * 3600);
    // The two known prefixes are dropped, but other text before a zone name makes it unknown. The
    // empty name counts as known because it means the system zone.
    EXPECT_FALSE(IsKnownTimeZone("custom_America/New_York"));
    EXPECT_TRUE(IsKnownTimeZone(""));
    EXPECT_TRUE(IsKnownTimeZone("Z"));
}

TEST_F(TimeZoneTest, ResolutionWithAndWithoutIcu) {
    for (bool icu : {true, false}) {
        SCOPED_TRACE(icu ? "ICU" : "no ICU");
        if (!icu) WithoutIcu();
        TimeZoneInfo info;
        ASSERT_TRUE(FindTimeZoneInfo("Korea Standard Time", info));
        EXPECT_EQ(info.keyName, "Korea Standard Time");
        EXPECT_EQ(info.ianaId, "Asia/Seoul");
        // Bias is in minutes and is what must be added to local time to reach UTC, so +9 h is -540
        // and Kathmandu's +5:45 is -345. The list for the picker has the opposite sign.
        EXPECT_EQ(info.bias, -540);
        EXPECT_NE(info.rules, nullptr);

        ASSERT_TRUE(FindTimeZoneInfo("Asia/Seoul", info));
        EXPECT_EQ(info.keyName, "Korea Standard Time");
        EXPECT_EQ(info.ianaId, "Asia/Seoul");

        ASSERT_TRUE(FindTimeZoneInfo("Asia/Hong_Kong", info));
        // Several zones share one key name, so the key alone cannot tell Hong Kong from Shanghai.
        // ianaId keeps the zone that was asked for, and with it that zone's own history.
        EXPECT_EQ(info.keyName, "China Standard Time");
        EXPECT_EQ(info.ianaId, "Asia/Hong_Kong");

        ASSERT_TRUE(FindTimeZoneInfo("Asia/Kathmandu", info));
        EXPECT_EQ(info.bias, -345);

        // Key names compare exactly.
        EXPECT_FALSE(FindTimeZoneInfo("korea standard time", info));
        // With New York as the system zone the two spellings part clearly: the unknown one falls
        // back to -5 and the exact one gives +9.
        ScopedTz tz("America/New_York");
        const int64_t t = At("2024-01-15T12:00:00Z");
        EXPECT_EQ(UtcToLocal("korea standard time", t), t - 5 * 3600);
        EXPECT_EQ(UtcToLocal("Korea Standard Time", t), t + 9 * 3600);
    }
}

TEST_F(TimeZoneTest, NameTranslations) {
    const struct { const char* windows; const char* iana; } kToIana[] = {
        {"China Standard Time", "Asia/Shanghai"},  // the first row, not Hong Kong
        {"Central Standard Time", "America/Chicago"},
        {"Korea Standard Time", "Asia/Seoul"},
        {"Central Standard Time (Mexico)", "America/Mexico_City"},
        {"Asia/Seoul", "Asia/Seoul"},  // already IANA
        {"Bougainville Standard Time", "Bougainville Standard Time"},  // no row carries it
        {"", ""},
    };
    const struct { const char* iana; const char* windows; } kToWindows[] = {
        {"Europe/Kyiv", "FLE Standard Time"},
        {"Asia/Hong_Kong", "China Standard Time"},
        {"Asia/Seoul", "Korea Standard Time"},
        {"Korea Standard Time", "Korea Standard Time"},  // no "/": unchanged
        {"Nowhere/Special", "Nowhere/Special"},
        {"", ""},
    };
    for (bool icu : {true, false}) {
        if (!icu) WithoutIcu();
        for (const auto& c : kToIana) {
            SCOPED_TRACE(std::string(c.windows) + (icu ? " (ICU)" : " (no ICU)"));
            // ICU can name a zone for this key while the built-in table cannot, so the expected
            // value in the table above holds for the pass without ICU.
            if (icu && std::string(c.windows) == "Bougainville Standard Time") {
                EXPECT_EQ(WindowsToIana(c.windows), "Pacific/Bougainville");
                continue;
            }
            EXPECT_EQ(WindowsToIana(c.windows), c.iana);
        }
        for (const auto& c : kToWindows) {
            SCOPED_TRACE(std::string(c.iana) + (icu ? " (ICU)" : " (no ICU)"));
            EXPECT_EQ(IanaToWindows(c.iana), c.windows);
        }
    }
    // Without ICU the table rules; ICU's own spelling of India differs.
    EXPECT_EQ(WindowsToIana("India Standard Time"), "Asia/Kolkata");
    // The older spelling of the Indian zone finds its key too. Lookup is case-sensitive, and a
    // name without a row gives nullopt, not empty text.
    EXPECT_EQ(BuiltinWindowsZoneForIana("Asia/Calcutta"), "India Standard Time");
    EXPECT_EQ(BuiltinWindowsZoneForIana("asia/seoul"), std::nullopt);
}

// Empty text is ICU's "not known". That is not the same as having no function: here ICU is asked
// and its lack of an answer stands, while a missing function brings in the built-in table.
std::string Unknown(const std::string&) { return {}; }

TEST_F(TimeZoneTest, IcuThatKnowsNothingLeavesNamesUnchanged) {
    qv::testing::SetIcuTimeZoneApi(ZoneNameApi{&Unknown, &Unknown});
    testing::ResetTimeZoneCaches();
    EXPECT_EQ(WindowsToIana("Korea Standard Time"), "Korea Standard Time");  // ICU alone is asked
    EXPECT_EQ(IanaToWindows("Asia/Seoul"), "Asia/Seoul");
    TimeZoneInfo info;
    ASSERT_TRUE(FindTimeZoneInfo("Asia/Seoul", info));  // the table still maps it
    EXPECT_EQ(info.keyName, "Korea Standard Time");
}

TEST_F(TimeZoneTest, ZoneListForThePicker) {
    for (bool icu : {true, false}) {
        SCOPED_TRACE(icu ? "ICU" : "no ICU");
        if (!icu) WithoutIcu();
        nlohmann::json list = ListTimeZones();
        ASSERT_TRUE(list.is_array());
        ASSERT_GT(list.size(), 100u);
        std::set<std::string> keys;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const nlohmann::json& entry = list[i];
            ASSERT_TRUE(entry.at("id").is_string());
            ASSERT_TRUE(entry.at("name").is_string());
            // insert reports false for a value already present, so a windowsId listed twice fails
            // here. It also makes the strict comparison of neighbours below valid.
            EXPECT_TRUE(keys.insert(entry.at("windowsId").get<std::string>()).second);
            if (i > 0) {
                const nlohmann::json& prev = list[i - 1];
                ASSERT_LE(prev.at("bias").get<int>(), entry.at("bias").get<int>());
                if (prev.at("bias") == entry.at("bias")) {  // equal biases: key-name order
                    EXPECT_LT(prev.at("windowsId").get<std::string>(),
                              entry.at("windowsId").get<std::string>());
                }
            }
        }
        // A missing key gives a null value, and calling at() on that throws, so the checks below
        // cannot pass for an absent zone.
        auto find = [&](const std::string& key) {
            for (const nlohmann::json& entry : list)
                if (entry.at("windowsId") == key) return entry;
            return nlohmann::json();
        };
        nlohmann::json korea = find("Korea Standard Time");
        EXPECT_EQ(korea.at("bias"), 540);
        EXPECT_EQ(korea.at("id"), "Asia/Seoul");
        EXPECT_EQ(korea.at("name"), "(UTC+09:00) Seoul");
        EXPECT_EQ(find("Nepal Standard Time").at("bias"), 345);
        EXPECT_EQ(find("Eastern Standard Time").at("bias"), -300);  // standard time, summer or not
        // Sydney's clocks are at +11 in January and New York's at -4 in July; both entries must
        // show standard time whatever the date of the run.
        EXPECT_EQ(find("AUS Eastern Standard Time").at("bias"), 600);
        EXPECT_EQ(find("GMT Standard Time").at("bias"), 0);
        nlohmann::json bougainville = find("Bougainville Standard Time");
        ASSERT_TRUE(bougainville.is_object());
        // Without ICU no IANA name is known for this key, so the key itself serves as the id.
        EXPECT_EQ(bougainville.at("id"), icu ? "Pacific/Bougainville" : "Bougainville Standard Time");
        EXPECT_EQ(list, ListTimeZones());  // the same order every time
    }
}

TEST_F(TimeZoneTest, ManyThreadsAtOnce) {
    ScopedTz tz("UTC");
    const int64_t july = At("2024-07-01T12:00:00Z");
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes its own element, so no lock is
    // needed.
    std::vector<int> failures(5, 0);
    for (int n = 0; n < 5; ++n) {
        // n is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, n] {
            for (int i = 0; i < 2000; ++i) {
                if (UtcToLocal("Asia/Seoul", july) != july + 9 * 3600) ++failures[n];
                if (LocalToUtc("Eastern Standard Time", july) != july + 4 * 3600) ++failures[n];
                // Fifty unknown names come round in all the threads, so the set of names not found
                // is read and filled at the same time as the known zones are used. Thread 0 also
                // builds the whole list four times, at i = 0, 500, 1000 and 1500.
                if (UtcToLocal("Unknown/Zone" + std::to_string(i % 50), july) != july) ++failures[n];
                if (n == 0 && i % 500 == 0 && ListTimeZones().empty()) ++failures[n];
            }
        });
    }
    // Joining comes before the counts are read, and also before tz goes out of scope: changing TZ
    // while a thread still reads it would be a data race.
    for (std::thread& t : threads) t.join();
    for (int n = 0; n < 5; ++n) EXPECT_EQ(failures[n], 0) << "thread " << n;
}

}  // namespace
}  // namespace qv
