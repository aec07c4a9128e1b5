// app/main_window_placement.h - where the main window goes and which border
// part a point is on. Pure: the window code passes in the monitors' work areas
// and the stored value.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"

namespace qv {

inline constexpr int kMainMinWidth = 760;
inline constexpr int kMainMinHeight = 520;

// The setting "mainWindow": {"x", "y", "w", "h": integers, "max": boolean}.
struct MainWindowGeometry {
    platform::Rect normal{100, 100, 1100, 760};  // the restored rectangle
    bool maximized = false;
};

// nullopt for a first run (no object stored). A stored object gives its
// members; a member that is missing or of the wrong type takes its default,
// sizes below the minimum become the minimum. Never throws.
std::optional<MainWindowGeometry> ReadMainWindowGeometry(const nlohmann::json& stored);
nlohmann::json MainWindowGeometryJson(const MainWindowGeometry& geometry);

// First run: the larger of 1000 by 680 and three quarters of the work area,
// but never more than the work area, centred in it.
platform::Rect FirstRunRect(const platform::Rect& workArea);

// A stored rectangle whose top-left corner lies on no work area moves to
// (100, 100), keeping its size.
platform::Rect ClampToMonitors(const platform::Rect& rect, const std::vector<platform::Rect>& workAreas);

// The rectangle the window opens with: stored and clamped, or the first-run
// one on the primary (first) work area.
platform::Rect InitialRect(const std::optional<MainWindowGeometry>& stored,
                           const std::vector<platform::Rect>& workAreas);

enum class WindowPart {
    Client,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// The resize band: 6 pixels at scale 1, widened with the scale (9 at 1.5).
int ResizeBand(double scale);

// Where (x, y), relative to the window's top-left, falls on a window of
// width by height: corners before edges; always Client when maximised.
WindowPart HitTest(int x, int y, int width, int height, double scale, bool maximized);

}  // namespace qv
