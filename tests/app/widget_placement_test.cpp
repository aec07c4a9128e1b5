// tests/app/widget_placement_test.cpp - where widgets and the pop-up go, the
// theme's colour text and the toast text of a fired reminder.
#include "app/widget_placement.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/translations.h"

namespace qv {
namespace {

using nlohmann::json;
using platform::Rect;

// Checks the arithmetic that places widgets and the reminder pop-up inside a work area, then the
// parsing of theme colours and the wording of reminder toasts. No window is opened: rectangles go
// in and come out as plain numbers, compared field by field so that a failure shows which one is
// off. Placement is split into steps, with NearestWorkArea choosing the area and ClampToWorkArea
// fitting a rectangle into it. The toast test uses the shared translation table, which it empties
// before and after.
void ExpectRect(const Rect& expected, const Rect& got) {
    EXPECT_EQ(expected.x, got.x);
    EXPECT_EQ(expected.y, got.y);
    EXPECT_EQ(expected.width, got.width);
    EXPECT_EQ(expected.height, got.height);
}

TEST(WidgetPlacement, KindsAndTheirFirstSize) {
    const struct {
        const char* kind;
        const char* type;
        int width, height;
    } kCases[] = {
        {"miniMonth", "miniMonth", 300, 320}, {"miniAgenda", "miniAgenda", 300, 420},
        {"miniApp", "miniApp", 340, 560},     {"month", "month", 760, 560},
        {"week", "week", 820, 520},           {"clock", "miniMonth", 300, 320},  // unknown kind
        {"", "miniMonth", 300, 320},          {"Month", "miniMonth", 300, 320},  // case counts
    };
    // A name that matches no kind exactly gets the miniMonth entry, so the lookup gives a usable
    // size even for a damaged or empty name.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        const WidgetKind& kind = WidgetKindOf(c.kind);
        EXPECT_EQ(std::string(kind.type), c.type);
        EXPECT_EQ(kind.width, c.width);
        EXPECT_EQ(kind.height, c.height);
    }
}

// Each widget already open moves the next one 28 to the left and 28 down, starting 24 from the
// corner. The result is not clamped: the last case starts at y 82 and ends at 642, below the
// area's bottom at 630.
TEST(WidgetPlacement, NewWidgetsStepFromTheTopRightCorner) {
    const Rect area{0, 0, 1920, 1040};
    ExpectRect({1920 - 300 - 24, 24, 300, 320}, NewWidgetRect(area, 0, 300, 320));
    // Two open: 1920 - 56 - 300 - 24 = 1540, 0 + 56 + 24 = 80.
    ExpectRect({1540, 80, 300, 320}, NewWidgetRect(area, 2, 300, 320));
    // A work area that does not start at the origin (a panel on the left and top).
    ExpectRect({1000 + 800 - 28 - 340 - 24, 30 + 28 + 24, 340, 560}, NewWidgetRect({1000, 30, 800, 600}, 1, 340, 560));
}

TEST(WidgetPlacement, ClampsIntoTheWorkArea) {
    const Rect area{0, 0, 1920, 1040};
    const struct {
        const char* name;
        Rect in, out;
    } kCases[] = {
        {"inside stays", {100, 100, 300, 320}, {100, 100, 300, 320}},
        {"wider than the area", {50, 10, 2000, 300}, {0, 10, 1920, 300}},
        {"taller than the area", {10, 50, 300, 1200}, {10, 0, 300, 1040}},
        {"bottom below the area", {100, 900, 300, 320}, {100, 1040 - 320, 300, 320}},
        {"right of the area", {1800, 100, 300, 320}, {1620, 100, 300, 320}},
        {"left of the area", {-500, 100, 300, 320}, {0, 100, 300, 320}},
        {"above the area", {100, -40, 300, 320}, {100, 0, 300, 320}},
        {"far beyond 32 bits of room", {2147483000, 2147483000, 300, 320}, {1620, 720, 300, 320}},
    };
    // An oversized side is cut to the area and then starts at the area's edge: x 50 with width
    // 2000 becomes x 0 with width 1920. Otherwise only the position moves: 1800 + 300 passes 1920,
    // so x becomes 1620.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectRect(c.out, ClampToWorkArea(c.in, area));
    }
}

TEST(WidgetPlacement, NearestWorkAreaHoldsMostOfTheWidget) {
    const std::vector<Rect> areas{{0, 0, 1920, 1040}, {1920, 0, 1280, 1000}};
    EXPECT_EQ(NearestWorkArea({100, 100, 300, 300}, areas).x, 0);
    // The overlap decides, not the left edge: 120 of the 300 columns lie on the first area and 180
    // on the second.
    EXPECT_EQ(NearestWorkArea({1800, 100, 300, 300}, areas).x, 1920);  // most of it on the second
    EXPECT_EQ(NearestWorkArea({5000, 5000, 300, 300}, areas).x, 0);    // on none: the primary
    // The two steps together: the widget would end at 3400, past the second area's right edge at
    // 3200, so it moves back to 2900.
    ExpectRect({1920 + 1280 - 300, 100, 300, 300}, ClampToWorkArea({3100, 100, 300, 300}, NearestWorkArea({3100, 100, 300, 300}, areas)));
}

TEST(WidgetPlacement, ReminderPopupSitsAboveTheBottomRightCorner) {
    // The pop-up has a fixed size and a margin of 16 on both sides, which puts its corner at 1524,
    // 764 here.
    ExpectRect({1920 - 380 - 16, 1040 - 260 - 16, 380, 260}, ReminderPopupRect({0, 0, 1920, 1040}));
}

TEST(WidgetPlacement, ParseHexColor) {
    const platform::Rgb fallback{244, 243, 239};
    const struct {
        const char* text;
        int r, g, b;
    } kCases[] = {
        {"#1a2B3c", 0x1a, 0x2b, 0x3c},   // mixed case
        {"#FFFFFF", 255, 255, 255},
        {"#000000ff", 0, 0, 0},          // after the sixth digit: ignored
        {"#12345", 244, 243, 239},       // five digits
        {"#12345g", 244, 243, 239},      // not a digit
        {"red", 244, 243, 239},          // a colour name
        {"1234567", 244, 243, 239},      // no "#"
        {"", 244, 243, 239},
        {"# 12345", 244, 243, 239},
    };
    // Parsing is all or nothing: "#12345g" gives the whole fallback, not the channels read before
    // the bad digit. "# 12345" is there because number parsers such as strtol skip leading spaces,
    // and this one must not.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const platform::Rgb got = ParseHexColor(c.text, fallback);
        EXPECT_EQ(got.red, c.r);
        EXPECT_EQ(got.green, c.g);
        EXPECT_EQ(got.blue, c.b);
    }
}

TEST(WidgetPlacement, ToastText) {
    // An empty table makes the built-in English texts appear, whatever an earlier test has loaded.
    SetTranslations(json::object());
    const struct {
        json payload;
        const char* text;
    } kCases[] = {
        {{{"minutes", 0}}, "Starting now"},
        {{{"minutes", -5}}, "Starting now"},
        {json::object(), "Starting now"},
        {{{"minutes", "ten"}}, "Starting now"},  // not a number
        {{{"minutes", 1}}, "Starts in 1 min"},
        {{{"minutes", 59}}, "Starts in 59 min"},
        {{{"minutes", 60}}, "Starts in 1 h"},
        {{{"minutes", 90}}, "Starts in 1 h"},
        {{{"minutes", 1439}}, "Starts in 23 h"},
        {{{"minutes", 1440}}, "Starts in 1 days"},
        {{{"minutes", 1500}}, "Starts in 1 days"},
        {{{"minutes", 10}, {"location", "Room <b>4</b>"}}, "Starts in 10 min \xC2\xB7 Room <b>4</b>"},
        {{{"minutes", 10}, {"location", ""}}, "Starts in 10 min"},
    };
    // Hours start at 60 minutes and days at 1440, both cut down to whole units: 90 gives 1 h, 1439
    // gives 23 h and 1500 gives 1 day. A missing, non-numeric, zero or negative value reads as
    // starting now. A location follows after a middle dot with its markup characters unchanged,
    // and an empty one adds no dot.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.payload.dump());
        EXPECT_EQ(ReminderToastText(c.payload), c.text);
    }
    SetTranslations({{"notify.startsInMin", "{n}분 후 시작"}});
    EXPECT_EQ(ReminderToastText({{"minutes", 5}}), "5분 후 시작");
    // The table is shared by the whole process, so the Korean text must not stay behind for later
    // tests.
    SetTranslations(json::object());
}

}  // namespace
}  // namespace qv
