// The widget store on a real database file: widgets stored as their JSON
// form and read back as a patch over a default widget.
#include <string>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "support/store_test.h"

namespace qv {
namespace {

class WidgetStore : public test::StoreTest {
protected:
    // Writes the data column directly, bypassing SaveWidget, so a test can plant text that is
    // damaged or too deep. An existing row with the same id is replaced.
    void Store(const std::string& id, const std::string& data) {
        Statement s(db, "INSERT OR REPLACE INTO widgets(id,data) VALUES(?,?)");
        s.BindText(1, id).BindText(2, data).Step();
    }
};

TEST_F(WidgetStore, RoundTripsAndFindsById) {
    Widget w;
    w.id = "w1";
    w.type = "miniAgenda";
    w.x = -40;
    w.y = 2000;
    w.w = 280;
    w.h = 500;
    w.topmost = true;
    w.theme = {{"opacity", 0.8}, {"font", {{"size", 13}}}};
    w.settings = {{"days", 7}};
    db.SaveWidget(w);
    // A second row, so that GetWidget has to select by id and the listing has more than one entry.
    Widget other;
    other.id = "w2";
    db.SaveWidget(other);

    EXPECT_EQ(db.ListWidgets().size(), 2u);
    std::optional<Widget> back = db.GetWidget("w1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, w.type);
    EXPECT_EQ(back->x, w.x);
    EXPECT_EQ(back->y, w.y);
    EXPECT_EQ(back->w, w.w);
    EXPECT_EQ(back->h, w.h);
    EXPECT_EQ(back->topmost, w.topmost);
    EXPECT_EQ(back->theme, w.theme);
    EXPECT_EQ(back->settings, w.settings);
    EXPECT_FALSE(db.GetWidget("w3"));
}

TEST_F(WidgetStore, ColumnNestedTooDeepReadsAsTheDefault) {
    // 300 nested arrays are well-formed JSON, so it is the depth that gets refused, not the
    // syntax. The column is dropped as a whole: the valid "month" type beside the deep member is
    // lost too.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    Store("deep", R"({"type":"month","settings":)" + deep + "}");
    std::optional<Widget> w = db.GetWidget("deep");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->type, "");
    EXPECT_EQ(w->settings, Widget{}.settings);
}

TEST_F(WidgetStore, DamagedRowsReadAsDefaultsWithoutFailingTheListing) {
    // Members are judged one by one. In "wrong types" only w is usable, so it becomes 200 while x
    // keeps its default of 100. In "out of range" 1e12 does not fit a 32-bit x, yet topmost from
    // the same object is applied.
    const struct {
        const char* id;
        const char* data;
        const char* type;
        int32_t x, w;
        bool topmost;
    } kCases[] = {
        {"not json", "{oops", "", 100, 320, false},
        {"an array", "[1]", "", 100, 320, false},
        {"stored id ignored", R"({"id":"elsewhere","type":"month","x":5})", "month", 5, 320, false},
        {"wrong types", R"({"type":5,"x":"far","w":200,"topmost":"yes","theme":3})", "", 100, 200, false},
        {"out of range", R"({"x":1e12,"topmost":true})", "", 100, 320, true},
    };
    for (const auto& c : kCases) Store(c.id, c.data);
    // Checked before the single lookups: a damaged row must neither throw nor drop out of the
    // listing.
    ASSERT_EQ(db.ListWidgets().size(), std::size(kCases));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        std::optional<Widget> w = db.GetWidget(c.id);
        ASSERT_TRUE(w);
        // The id comes from the row's key, so "elsewhere" inside the JSON has no effect.
        EXPECT_EQ(w->id, c.id);
        EXPECT_EQ(w->type, c.type);
        EXPECT_EQ(w->x, c.x);
        EXPECT_EQ(w->y, 100);
        EXPECT_EQ(w->w, c.w);
        EXPECT_EQ(w->h, 360);
        EXPECT_EQ(w->topmost, c.topmost);
        // A theme of the wrong type, such as 3, leaves the default empty object in place.
        EXPECT_EQ(w->theme, nlohmann::json::object());
    }
}

}  // namespace
}  // namespace qv
