// app/main_window_placement.cpp - main window geometry and hit-test.
#include "app/main_window_placement.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

// An integer member, or the fallback when it is missing, not an integer or
// outside int.
int IntMember(const nlohmann::json& object, const char* key, int fallback) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return fallback;
    const long long value = it->get<long long>();
    // A value beyond a million either way gives the fallback, not the nearest limit: "x" of
    // 2000000 reads as 100.
    if (value < -1000000 || value > 1000000) return fallback;
    return static_cast<int>(value);
}

// The right and bottom edges lie outside: an area at x 0, 1920 wide, holds 1919 but not 1920, so
// side-by-side monitors share no column.
bool Contains(const platform::Rect& area, int x, int y) {
    return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

}  // namespace

std::optional<MainWindowGeometry> ReadMainWindowGeometry(const nlohmann::json& stored) {
    if (!stored.is_object()) return std::nullopt;
    MainWindowGeometry g;
    g.normal.x = IntMember(stored, "x", g.normal.x);
    g.normal.y = IntMember(stored, "y", g.normal.y);
    // The minimum applies after the fallback: "w" of 300 gives 760, while a "w" that is text gives
    // the default 1100.
    g.normal.width = std::max(kMainMinWidth, IntMember(stored, "w", g.normal.width));
    g.normal.height = std::max(kMainMinHeight, IntMember(stored, "h", g.normal.height));
    auto max = stored.find("max");
    // The type is tested first because get<bool>() throws on anything but a boolean; "max": 1
    // reads as false.
    g.maximized = max != stored.end() && max->is_boolean() && max->get<bool>();
    return g;
}

nlohmann::json MainWindowGeometryJson(const MainWindowGeometry& g) {
    return {{"x", g.normal.x}, {"y", g.normal.y}, {"w", g.normal.width}, {"h", g.normal.height}, {"max", g.maximized}};
}

platform::Rect FirstRunRect(const platform::Rect& area) {
    // The work area's limit is applied last, so it wins over 1000: a width of 1920 gives 1440,
    // 1280 gives 1000 and 800 gives 800.
    const int width = std::min(std::max(1000, area.width * 3 / 4), area.width);
    const int height = std::min(std::max(680, area.height * 3 / 4), area.height);
    return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

platform::Rect ClampToMonitors(const platform::Rect& rect, const std::vector<platform::Rect>& areas) {
    // Only the corner is tested, so the rest may hang off the area. An empty list falls through to
    // (100, 100).
    for (const platform::Rect& area : areas)
        if (Contains(area, rect.x, rect.y)) return rect;
    return {100, 100, rect.width, rect.height};
}

platform::Rect InitialRect(const std::optional<MainWindowGeometry>& stored, const std::vector<platform::Rect>& areas) {
    if (stored) return ClampToMonitors(stored->normal, areas);
    // With no monitor known, the 1024 by 768 area gives a 1000 by 680 window at (12, 44).
    return FirstRunRect(areas.empty() ? platform::Rect{0, 0, 1024, 768} : areas.front());
}

int ResizeBand(double scale) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 1.
    if (!(scale > 0)) scale = 1;
    return static_cast<int>(std::lround(6 * scale));
}

WindowPart HitTest(int x, int y, int width, int height, double scale, bool maximized) {
    if (maximized) return WindowPart::Client;
    const int b = ResizeBand(scale);
    // At width 1100 and scale 1, left is x up to 5 and right is x from 1094.
    const bool left = x < b, right = x >= width - b, top = y < b, bottom = y >= height - b;
    if (top && left) return WindowPart::TopLeft;
    if (top && right) return WindowPart::TopRight;
    if (bottom && left) return WindowPart::BottomLeft;
    if (bottom && right) return WindowPart::BottomRight;
    if (left) return WindowPart::Left;
    if (right) return WindowPart::Right;
    if (top) return WindowPart::Top;
    if (bottom) return WindowPart::Bottom;
    return WindowPart::Client;
}

}  // namespace qv
