// sync/calendar_palette.h - the shared colours of calendars that arrive from
// a service without one of their own.
#pragma once

#include <array>

namespace qv {

// In order; the first is also the default colour of new calendars.
inline constexpr std::array<const char*, 8> kCalendarPalette = {
    "#4F7CF7", "#E85D75", "#2DB37A", "#F5A623", "#8E6CEF", "#16A9C9", "#E26A2C", "#7A8B99"};

}  // namespace qv
