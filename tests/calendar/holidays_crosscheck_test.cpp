// The holiday rules, year by year over 2014-2030, against two independent
// packages written into tests/calendar/fixtures/kr_holidays_2014_2030.json
// by tools/gen_kr_holiday_fixture.mjs. Days that are no rule (elections,
// holidays declared once) and holidays newer than the rules are listed as
// known differences; every other day must agree, substitute flag included.

#include "calendar/holidays.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"

namespace qv {
namespace {

// Days the other source has and the rules do not give.
struct KnownDifference {
    const char* date;
    const char* why;
};
constexpr KnownDifference kOnlyInSource[] = {
    {"2018-06-13", "local elections"},
    {"2020-04-15", "National Assembly election"},
    {"2020-08-17", "temporary holiday"},
    {"2022-03-09", "presidential election"},
    {"2022-06-01", "local elections"},
    {"2023-10-02", "temporary holiday"},
    {"2024-04-10", "National Assembly election"},
    {"2024-10-01", "Armed Forces Day, declared for 2024 only"},
    {"2025-01-27", "temporary holiday"},
    {"2025-06-03", "presidential election"},
    {"2026-06-03", "local elections"},
    // Labour Day and Constitution Day became public holidays in 2026; the
    // built-in rules predate them.
    {"2026-05-01", "Labour Day"},
    {"2026-07-17", "Constitution Day"},
    {"2027-05-01", "Labour Day"},
    {"2027-05-03", "substitute for Labour Day"},
    {"2027-07-17", "Constitution Day"},
    {"2027-07-19", "substitute for Constitution Day"},
    {"2028-07-17", "Constitution Day"},
    {"2029-07-17", "Constitution Day"},
    {"2030-07-17", "Constitution Day"},
};

nlohmann::json LoadFixture() {
    std::ifstream in(QV_SOURCE_DIR "/tests/calendar/fixtures/kr_holidays_2014_2030.json");
    EXPECT_TRUE(in.good()) << "fixture missing";
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

TEST(KoreanHolidaysCrossCheck, AgreesWithIndependentSourcesFrom2014To2030) {
    const nlohmann::json fixture = LoadFixture();
    ASSERT_TRUE(fixture.is_object());
    const nlohmann::json& years = fixture.at("years");
    ASSERT_EQ(years.size(), 17u);

    std::set<std::string> known;
    for (const auto& k : kOnlyInSource) known.insert(k.date);
    std::set<std::string> knownSeen;

    for (int year = 2014; year <= 2030; ++year) {
        SCOPED_TRACE("year " + std::to_string(year));
        const nlohmann::json& entry = years.at(std::to_string(year));
        std::map<std::string, bool> theirs;  // date -> substitute
        for (const auto& day : entry.at("days")) {
            theirs[day.at("date").get<std::string>()] = day.at("substitute").get<bool>();
        }
        std::map<std::string, bool> ours;
        for (const Holiday& h : KoreanHolidays(year)) {
            bool& substitute = ours[FormatDate(h.day * 86400)];
            substitute = substitute || h.substitute;
        }
        for (const auto& [date, substitute] : ours) {
            auto it = theirs.find(date);
            if (it == theirs.end()) {
                ADD_FAILURE() << date << " is a holiday here but not in "
                              << entry.at("source").get<std::string>();
                continue;
            }
            EXPECT_EQ(substitute, it->second) << date << ": substitute flag differs";
        }
        for (const auto& [date, substitute] : theirs) {
            if (ours.count(date) != 0) continue;
            if (known.count(date) != 0) {
                knownSeen.insert(date);
                continue;
            }
            ADD_FAILURE() << date << " is a holiday in " << entry.at("source").get<std::string>()
                          << " but not here";
        }
    }
    // A stale entry in the table would hide nothing, but says the fixture changed.
    for (const auto& k : kOnlyInSource) {
        EXPECT_EQ(knownSeen.count(k.date), 1u) << k.date << " is no longer a difference";
    }
}

}  // namespace
}  // namespace qv
