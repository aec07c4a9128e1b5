// tests/app/main_window_placement_test.cpp - first-run sizes, stored values of
// every shape, monitors that are gone, and the border hit-test at several scales.
#include "app/main_window_placement.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using platform::Rect;

// Compares rectangles field by field with non-fatal checks, so one failure still reports the other
// fields. The tests feed plain numbers to the placement functions, without a window or a display,
// each walking a table of cases with a trace that names the failing row. Work areas lead to a
// first-run size, stored JSON to a geometry, and a geometry plus the present monitors to the
// rectangle the window opens with. The last table maps points of a 1000 by 800 window to border
// parts.
void ExpectRect(const Rect& got, const Rect& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
}

TEST(MainWindowPlacement, FirstRunOnSmallAndLargeWorkAreas) {
    // Each side is three quarters of the area, raised to 1000 or 680, then capped by the area and
    // centred. In the last row 1280 gives 960, raised to 1000, while 1000 gives 750; centring adds
    // 140 and 125 to the origin (1920, 40), hence (2060, 165).
    const struct {
        Rect area, expected;
    } kCases[] = {
        {{0, 0, 1280, 680}, {140, 0, 1000, 680}},       // the floor of 1000 by 680, centred
        {{0, 0, 2560, 1400}, {320, 175, 1920, 1050}},   // three quarters
        {{0, 0, 900, 600}, {0, 0, 900, 600}},           // never more than the work area
        {{1920, 40, 1280, 1000}, {2060, 165, 1000, 750}},  // a work area off the origin
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.area.width) + "x" + std::to_string(c.area.height));
        ExpectRect(FirstRunRect(c.area), c.expected);
        // Without a stored geometry, InitialRect has to agree with FirstRunRect for the only work
        // area.
        ExpectRect(InitialRect(std::nullopt, {c.area}), c.expected);
    }
}

TEST(MainWindowPlacement, StoredValuesOfEveryShape) {
    using nlohmann::json;
    // A value that is not an object means a first run, but an object is always accepted and
    // repaired member by member. A wrong type, a fraction such as 9.5 or a number out of range
    // falls back to that member's default, while an integer size that is too small is raised to
    // 760 or 520.
    const struct {
        const char* name;
        json stored;
        bool firstRun;
        Rect normal;
        bool maximized;
    } kCases[] = {
        {"null: first run", nullptr, true, {}, false},
        {"array: first run", json::array({1, 2}), true, {}, false},
        {"text: first run", "big", true, {}, false},
        {"{}: every default", json::object(), false, {100, 100, 1100, 760}, false},
        {"full", {{"x", 10}, {"y", 20}, {"w", 900}, {"h", 600}, {"max", true}}, false, {10, 20, 900, 600}, true},
        {"wrong member types",
         {{"x", "10"}, {"y", nullptr}, {"w", 9.5}, {"h", json::array()}, {"max", "yes"}},
         false, {100, 100, 1100, 760}, false},
        {"too small", {{"w", 10}, {"h", -5}}, false, {100, 100, 760, 520}, false},
        {"absurd numbers", {{"x", 1e12}, {"y", -99999999999}}, false, {100, 100, 1100, 760}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto g = ReadMainWindowGeometry(c.stored);
        // Fatal on purpose: a mismatch here would let the lines below dereference an empty
        // optional.
        ASSERT_EQ(!g.has_value(), c.firstRun);
        if (!g) continue;
        ExpectRect(g->normal, c.normal);
        EXPECT_EQ(g->maximized, c.maximized);
        // Writes the geometry out and reads it back; the width stands for the round trip.
        EXPECT_EQ(ReadMainWindowGeometry(MainWindowGeometryJson(*g))->normal.width, g->normal.width);
    }
}

TEST(MainWindowPlacement, PositionOffEveryMonitorMovesKeepingItsSize) {
    // The two areas touch at x = 1920, and the second ends at 3200, so a window stored at x = 3300
    // lies on neither.
    const std::vector<Rect> areas = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    const struct {
        Rect stored, expected;
    } kCases[] = {
        {{50, 60, 900, 600}, {50, 60, 900, 600}},        // on the first
        {{2000, 10, 900, 600}, {2000, 10, 900, 600}},    // on the second
        {{3300, 10, 900, 600}, {100, 100, 900, 600}},    // a monitor that is gone
        {{-900, 10, 900, 600}, {100, 100, 900, 600}},
        {{1919, 1039, 800, 600}, {1919, 1039, 800, 600}},  // the last pixel still counts
        {{1920, 1023, 800, 600}, {1920, 1023, 800, 600}},  // the second is taller
        {{100, 1040, 800, 600}, {100, 100, 800, 600}},     // just below the first
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.stored.x) + "," + std::to_string(c.stored.y));
        // The top left corner alone decides. At (1919, 1039) nearly all of the window hangs
        // outside the first area, yet it stays; with y = 1040 the corner is one row too low and
        // the window moves to (100, 100).
        ExpectRect(ClampToMonitors(c.stored, areas), c.expected);
        // The same rectangle taken as a stored geometry must come out of InitialRect just as
        // ClampToMonitors left it.
        MainWindowGeometry g;
        g.normal = c.stored;
        ExpectRect(InitialRect(g, areas), c.expected);
    }
}

TEST(MainWindowHitTest, EdgesCornersAndScale) {
    using P = WindowPart;
    // At scale 1 the band is 6 pixels: 0 to 5 on the left and top, from 994 on the right and from
    // 794 at the bottom. Corners need both coordinates inside the band, so (5, 5) is a corner and
    // (6, 6) is client area.
    const struct {
        int x, y;
        double scale;
        bool maximized;
        P part;
    } kCases[] = {
        {0, 0, 1, false, P::TopLeft},        {5, 5, 1, false, P::TopLeft},
        {6, 6, 1, false, P::Client},         {500, 0, 1, false, P::Top},
        {999, 0, 1, false, P::TopRight},     {994, 300, 1, false, P::Right},
        {993, 300, 1, false, P::Client},     {0, 300, 1, false, P::Left},
        {0, 799, 1, false, P::BottomLeft},   {999, 799, 1, false, P::BottomRight},
        {500, 794, 1, false, P::Bottom},     {500, 793, 1, false, P::Client},
        {8, 300, 1.5, false, P::Left},       {9, 300, 1.5, false, P::Client},   // 9 pixels at 1.5
        {11, 11, 2, false, P::TopLeft},      {12, 300, 2, false, P::Client},    // 12 at 2
        {0, 0, 1, true, P::Client},          {999, 799, 2, true, P::Client},    // maximised: no border
        {500, 400, 1, false, P::Client},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " @" + std::to_string(c.scale));
        EXPECT_EQ(HitTest(c.x, c.y, 1000, 800, c.scale, c.maximized), c.part);
    }
    EXPECT_EQ(ResizeBand(1), 6);
    EXPECT_EQ(ResizeBand(1.5), 9);
    // A scale of zero gives the band of scale 1 rather than no border at all.
    EXPECT_EQ(ResizeBand(0), 6);
}

}  // namespace
}  // namespace qv
