// calendar/holidays_regions.h - the public holiday calendars offered as
// subscriptions for countries other than the built-in one: the region list
// the interface shows and the feed address of a region in a language.
//
// The feed belongs to an outside calendar service; its base address and the
// domain of its holiday group are the two constants below. The address is
// built only from a known region key and a well-formed language tag, so no
// caller text reaches it unchecked. Never throws.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv {

// The outside service's public iCalendar feeds (https, never anything else)
// and the domain that ends the id of each of its holiday calendars.
inline constexpr const char* kHolidayFeedBase = "https://calendar.google.com/calendar/ical/";
inline constexpr const char* kHolidayGroupDomain = "group.v.calendar.google.com";

inline constexpr const char* kDefaultHolidayRegion = "south_korea";
inline constexpr const char* kDefaultHolidayLanguage = "ko";

// [{"region": key, "name": Tr("region." + key, English name)}, ...]: the 35
// regions in the order the interface lists them.
nlohmann::json HolidayRegionsJson();

bool IsHolidayRegion(const std::string& region);

// The subscription address of a region's holiday calendar in a language. An
// unknown or empty region becomes kDefaultHolidayRegion; a language that is
// not of the form "ll" or "ll-CC" (ASCII letters, lower then upper case)
// becomes kDefaultHolidayLanguage.
std::string HolidayCalendarUrl(const std::string& region, const std::string& language);

}  // namespace qv
