// calendar/holidays_regions.cpp - the region table and the feed address.

#include "calendar/holidays_regions.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/translations.h"

namespace qv {
namespace {

struct Region {
    // Goes into the feed address and, after "region.", into the translation key, so changing a key
    // changes both, and regions saved under the old spelling no longer match.
    const char* key;
    // English fallback for Tr, in UTF-8.
    const char* name;
};

constexpr Region kRegions[] = {
    {"south_korea", "South Korea"}, {"japanese", "Japan"},
    {"china", "China"},             {"taiwan", "Taiwan"},
    {"hong_kong", "Hong Kong"},     {"vietnamese", "Vietnam"},
    {"th", "Thailand"},             {"singapore", "Singapore"},
    {"malaysia", "Malaysia"},       {"philippines", "Philippines"},
    {"indonesian", "Indonesia"},    {"indian", "India"},
    {"usa", "United States"},       {"canadian", "Canada"},
    {"mexican", "Mexico"},          {"brazilian", "Brazil"},
    {"uk", "United Kingdom"},       {"irish", "Ireland"},
    {"german", "Germany"},          {"french", "France"},
    {"italian", "Italy"},           {"spain", "Spain"},
    {"portuguese", "Portugal"},     {"dutch", "Netherlands"},
    {"austrian", "Austria"},        {"swedish", "Sweden"},
    {"norwegian", "Norway"},        {"danish", "Denmark"},
    {"finnish", "Finland"},         {"polish", "Poland"},
    {"russian", "Russia"},          {"turkish", "T\xC3\xBCrkiye"},
    {"australian", "Australia"},    {"new_zealand", "New Zealand"},
    {"saudiarabian", "Saudi Arabia"},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(std::size(kRegions) == 35);

// Plain ASCII ranges, independent of the locale; bytes of multi-byte UTF-8 characters fail both
// tests.
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// "ko", "en-GB"; nothing else.
bool IsLanguageTag(const std::string& tag) {
    // Checked first, so the indexing below stays in range; an empty tag ends here.
    if (tag.size() != 2 && tag.size() != 5) return false;
    if (!IsLower(tag[0]) || !IsLower(tag[1])) return false;
    return tag.size() == 2 || (tag[2] == '-' && IsUpper(tag[3]) && IsUpper(tag[4]));
}

}  // namespace

// Keeps the table's order and looks the names up on each call.
nlohmann::json HolidayRegionsJson() {
    nlohmann::json regions = nlohmann::json::array();
    for (const Region& region : kRegions) {
        const std::string key = std::string("region.") + region.key;
        regions.push_back({{"region", region.key}, {"name", Tr(key.c_str(), region.name)}});
    }
    return regions;
}

// Exact, case-sensitive match: "usa" is known, "USA" and "" are not.
bool IsHolidayRegion(const std::string& region) {
    for (const Region& known : kRegions) {
        if (region == known.key) return true;
    }
    return false;
}

// Unknown input never reaches the address. Region and language fall back separately: "en-GB" with
// an unlisted region keeps "en-GB" and takes only the default region.
std::string HolidayCalendarUrl(const std::string& region, const std::string& language) {
    const std::string key = IsHolidayRegion(region) ? region : kDefaultHolidayRegion;
    const std::string lang = IsLanguageTag(language) ? language : kDefaultHolidayLanguage;
    // "#" and "@" of the id are part of the path segment, hence encoded.
    const std::string calendarId = lang + "." + key + "#holiday@" + kHolidayGroupDomain;
    // Only the id is encoded; the base and the tail are joined as they stand, since their slashes
    // must remain separators.
    return std::string(kHolidayFeedBase) + UrlEncode(calendarId) + "/public/basic.ics";
}

}  // namespace qv
