// The holiday regions offered as subscriptions and their feed addresses.

#include "calendar/holidays_regions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/scope_exit.h"
#include "foundation/translations.h"

namespace qv {
namespace {

// Clearing the translation table first makes the English fallback names show, whatever an earlier
// test installed. The index checks pin the order of the array, so inserting or moving a region
// fails here even when the count stays right.
TEST(HolidayRegions, ListsTheRegionsInOrderWithEnglishNames) {
    SetTranslations(nlohmann::json::object());
    nlohmann::json regions = HolidayRegionsJson();
    ASSERT_TRUE(regions.is_array());
    ASSERT_EQ(regions.size(), 35u);
    EXPECT_EQ(regions[0], (nlohmann::json{{"region", "south_korea"}, {"name", "South Korea"}}));
    EXPECT_EQ(regions[6], (nlohmann::json{{"region", "th"}, {"name", "Thailand"}}));
    EXPECT_EQ(regions[17], (nlohmann::json{{"region", "irish"}, {"name", "Ireland"}}));
    EXPECT_EQ(regions[18], (nlohmann::json{{"region", "german"}, {"name", "Germany"}}));
    EXPECT_EQ(regions[31]["name"], "T\xC3\xBCrkiye");
    EXPECT_EQ(regions[34], (nlohmann::json{{"region", "saudiarabian"}, {"name", "Saudi Arabia"}}));
    for (const auto& region : regions) {
        // Exactly two keys per entry, so an added field fails; the next check ties the list to
        // IsHolidayRegion, which must accept each key offered here.
        EXPECT_EQ(region.size(), 2u);
        EXPECT_TRUE(IsHolidayRegion(region["region"].get<std::string>()));
    }
}

TEST(HolidayRegions, NamesAreTranslated) {
    SetTranslations({{"region.japanese", "일본"}});
    // Runs on any way out of the test, so the Japanese entry does not leak into tests that expect
    // English names.
    ScopeExit reset([] { SetTranslations(nlohmann::json::object()); });
    EXPECT_EQ(HolidayRegionsJson()[1]["name"], "일본");
}

// The two fallbacks are independent: a bad region keeps the language (atlantis with en gives
// en.south_korea), and a bad language keeps the region (usa with eng gives ko.usa).
TEST(HolidayCalendarUrl, BuildsOnlyFromKnownRegionsAndWellFormedLanguages) {
    const std::string base = kHolidayFeedBase;
    // Already percent-encoded: %23 is "#" and %40 is "@". A bare "#" would start a URL fragment
    // and cut off the rest of the path.
    const std::string tail = "%23holiday%40group.v.calendar.google.com/public/basic.ics";
    const struct {
        const char* region;
        const char* language;
        const char* id;  // what comes between the base and the tail
    } kCases[] = {
        {"usa", "en", "en.usa"},
        {"south_korea", "", "ko.south_korea"},   // empty language: Korean
        {"", "", "ko.south_korea"},              // no region: the default one
        {"uk", "en-GB", "en-GB.uk"},
        {"japanese", "ja", "ja.japanese"},
        {"atlantis", "en", "en.south_korea"},    // unknown region
        {"USA", "en", "en.south_korea"},         // keys are exact
        {"usa/../x", "en", "en.south_korea"},
        {"usa", "en-gb", "ko.usa"},              // only ll or ll-CC
        {"usa", "EN", "ko.usa"},
        {"usa", "eng", "ko.usa"},
        {"usa", "en/../../x", "ko.usa"},
        {"usa", "e#", "ko.usa"},
        {"usa", "en-GB?x=1", "ko.usa"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.region) + " / " + c.language);
        EXPECT_EQ(HolidayCalendarUrl(c.region, c.language), base + c.id + tail);
    }
    EXPECT_EQ(base.rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace qv
