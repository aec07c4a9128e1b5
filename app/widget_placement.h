// app/widget_placement.h - where widget windows and the reminder pop-up go,
// and the small readings of their records: the widget kinds with their first
// size, the step of new widgets, the clamping to a work area, the pop-up's
// corner, the theme's colour text and the toast text of a fired reminder.
//
// Pure: no window, no clock, no database.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"
#include "platform/desktop_appearance.h"

namespace qv {

// The smallest size the page may drag a widget to.
inline constexpr int kWidgetMinWidth = 160;
inline constexpr int kWidgetMinHeight = 120;

// The pop-up's record: never stored.
inline constexpr const char kReminderPopupId[] = "reminder-popup";
inline constexpr int kReminderPopupWidth = 380;
inline constexpr int kReminderPopupHeight = 260;

struct WidgetKind {
    const char* type;
    int width;
    int height;
};

// The kind's row; "miniMonth" for a kind that is not in the table.
const WidgetKind& WidgetKindOf(const std::string& kind);

// A new widget of that size, with openCount widget windows already open:
// stepped 28 pixels down and left per open window from the top-right corner.
platform::Rect NewWidgetRect(const platform::Rect& workArea, int openCount, int width, int height);

// The work area that holds most of rect (the first, the primary, when it
// touches none). areas is never empty.
const platform::Rect& NearestWorkArea(const platform::Rect& rect, const std::vector<platform::Rect>& areas);

// Shrunk to the area's size when larger, then moved inside it: left, up,
// right, down, in that order.
platform::Rect ClampToWorkArea(platform::Rect rect, const platform::Rect& area);

// The pop-up's place: 16 pixels in from the bottom-right corner.
platform::Rect ReminderPopupRect(const platform::Rect& workArea);

// "#RRGGBB" (either case; anything after the sixth digit ignored), else fallback.
platform::Rgb ParseHexColor(const std::string& text, platform::Rgb fallback);

// The balloon text of a fired reminder: when it starts ("Starting now",
// minutes, hours or days from its "minutes"), then " · " and its "location"
// when there is one.
std::string ReminderToastText(const nlohmann::json& payload);

}  // namespace qv
