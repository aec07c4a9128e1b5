// app/widget_placement.cpp - placement and readings of widget records.
#include "app/widget_placement.h"

#include <algorithm>
#include <cstdint>

#include "foundation/json_column.h"
#include "foundation/translations.h"

namespace qv {
namespace {

// The first entry is also what WidgetKindOf returns for an unknown type, so its place in the table
// matters.
constexpr WidgetKind kKinds[] = {
    {"miniMonth", 300, 320}, {"miniAgenda", 300, 420}, {"miniApp", 340, 560},
    {"month", 760, 560},     {"week", 820, 520},
};

constexpr int kNewWidgetStep = 28;
constexpr int kNewWidgetMargin = 24;
constexpr int kPopupMargin = 16;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The overlap of two rectangles in square pixels, 0 when they do not meet.
int64_t Overlap(const platform::Rect& a, const platform::Rect& b) {
    // The sums are made in 64 bits because a stored position plus a width may pass the int range.
    // Spans 0 to 100 and 80 to 180 give 100 - 80 = 20; a negative result is a gap.
    const int64_t w = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width) - std::max(a.x, b.x);
    const int64_t h = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height) - std::max(a.y, b.y);
    // Both sides are tested before multiplying, since two negative gaps would give a positive
    // area.
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

const WidgetKind& WidgetKindOf(const std::string& kind) {
    for (const WidgetKind& k : kKinds)
        if (kind == k.type) return k;
    return kKinds[0];
}

// Each open widget moves the next one 28 pixels left and down from the top right corner. In a 1920
// wide area at 0,0 with two open, a 300 wide widget gets x = 1920 - 56 - 300 - 24 = 1540 and y =
// 56 + 24 = 80. Nothing is clamped here.
platform::Rect NewWidgetRect(const platform::Rect& workArea, int openCount, int width, int height) {
    const int right = workArea.x + workArea.width;
    return {right - kNewWidgetStep * openCount - width - kNewWidgetMargin,
            workArea.y + kNewWidgetStep * openCount + kNewWidgetMargin, width, height};
}

// Needs at least one area, as front() on an empty vector is undefined. The result refers into
// areas and is valid only as long as that vector is unchanged.
const platform::Rect& NearestWorkArea(const platform::Rect& rect, const std::vector<platform::Rect>& areas) {
    const platform::Rect* best = &areas.front();
    int64_t bestOverlap = 0;
    for (const platform::Rect& area : areas) {
        const int64_t overlap = Overlap(rect, area);
        // Strictly greater, starting from 0: a rectangle that meets no area gets the first one,
        // and a tie keeps the earlier one.
        if (overlap > bestOverlap) {
            best = &area;
            bestOverlap = overlap;
        }
    }
    return *best;
}

// The size is cut first, so the right and bottom corrections can't push the rectangle past the
// left or top edge. With an area from 0 to 1920, x = 1800 and width 300 become x = 1620.
platform::Rect ClampToWorkArea(platform::Rect r, const platform::Rect& area) {
    r.width = std::min(r.width, area.width);
    r.height = std::min(r.height, area.height);
    // 64 bits: a stored position may be anywhere in the int32 range.
    if (int64_t{r.x} + r.width > int64_t{area.x} + area.width) r.x = area.x + area.width - r.width;
    if (int64_t{r.y} + r.height > int64_t{area.y} + area.height) r.y = area.y + area.height - r.height;
    if (r.x < area.x) r.x = area.x;
    if (r.y < area.y) r.y = area.y;
    return r;
}

platform::Rect ReminderPopupRect(const platform::Rect& workArea) {
    return {workArea.x + workArea.width - kReminderPopupWidth - kPopupMargin,
            workArea.y + workArea.height - kReminderPopupHeight - kPopupMargin, kReminderPopupWidth,
            kReminderPopupHeight};
}

platform::Rgb ParseHexColor(const std::string& text, platform::Rgb fallback) {
    // This length test keeps the six reads below in range. Longer text is accepted and whatever
    // follows the sixth digit is ignored.
    if (text.size() < 7 || text[0] != '#') return fallback;
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = HexDigit(text[1 + i]);
        if (digits[i] < 0) return fallback;
    }
    return {static_cast<std::uint8_t>(digits[0] * 16 + digits[1]), static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
            static_cast<std::uint8_t>(digits[4] * 16 + digits[5])};
}

std::string ReminderToastText(const nlohmann::json& payload) {
    // The contains test is needed because [] on a const object with a missing key is undefined. A
    // missing or unreadable value counts as 0 minutes.
    const nlohmann::json* member = payload.is_object() && payload.contains("minutes") ? &payload["minutes"] : nullptr;
    const int64_t m = member ? JsonInt64(*member).value_or(0) : 0;
    std::string text;
    // Days are tested before hours so that the last branch holds only 60 to 1439. Division drops
    // the remainder: 90 minutes reads as 1 h, and 2880 as 2 days.
    if (m <= 0) text = Tr("notify.startingNow", "Starting now");
    else if (m <= 59) text = TrFormat("notify.startsInMin", "Starts in {n} min", {{"n", std::to_string(m)}});
    else if (m >= 1440) text = TrFormat("notify.startsInDays", "Starts in {n} days", {{"n", std::to_string(m / 1440)}});
    else text = TrFormat("notify.startsInHours", "Starts in {n} h", {{"n", std::to_string(m / 60)}});
    const std::string location = JsonStringOr(payload, "location", "");
    if (!location.empty()) text += " \xC2\xB7 " + location;
    return text;
}

}  // namespace qv
