// tests/app/widget_window_test.cpp - real widget windows under a display:
// opened from stored records at clamped places, moved and sized through the
// page's calls and the window manager, their geometry kept across a restart;
// and the GTK desktop's showing-desktop watch on the root window. The work
// areas come from the recording desktop. Skips without a display.
#include <gtk/gtk.h>

#include <algorithm>

#include "app/widget_placement.h"
#include "foundation/record_json.h"
#include "platform/desktop_gtk.h"
#include "shell_methods_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::RunUntil;
using test::ShellProgram;

Widget Stored(const std::string& id, int x, int y, int w, int h, bool topmost = false) {
    Widget widget;
    widget.id = id;
    widget.type = "miniAgenda";
    widget.x = x;
    widget.y = y;
    widget.w = w;
    widget.h = h;
    widget.topmost = topmost;
    return widget;
}

platform::Rect Geometry(GtkWindow* window) {
    platform::Rect r;
    gtk_window_get_position(window, &r.x, &r.y);
    gtk_window_get_size(window, &r.width, &r.height);
    return r;
}

class WidgetWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveDisplay()) GTEST_SKIP() << "no display";
        p = std::make_unique<ShellProgram>();
        p->desktop.workAreas = {{0, 0, 1200, 700}};
        p->UseRealWindows();
    }
    void TearDown() override { p.reset(); }

    WidgetWnd& Open(const Widget& record) {
        p->controller.CreateWidgetWindow(record);
        auto* wnd = dynamic_cast<WidgetWnd*>(p->controller.Widgets().at(record.id).get());
        EXPECT_TRUE(wnd);
        return *wnd;
    }

    // A request from a real widget window: it has no view here, so its
    // replies wait in the host's pending list.
    json Call(WidgetWnd& wnd, const std::string& method, const json& params) {
        const int id = ++p->lastId;
        p->bridge.OnMessage(wnd.Id(), json{{"id", id}, {"method", method}, {"params", params}}.dump());
        json reply;
        RunUntil([&] {
            for (const std::string& text : wnd.host().PendingMessages()) {
                json m = json::parse(text);
                if (m.value("id", json()) == id) reply = m;
            }
            return !reply.is_null();
        });
        return reply;
    }

    std::unique_ptr<ShellProgram> p;
};

TEST_F(WidgetWindowTest, StoredWidgetsOpenAtClampedPlaces) {
    const struct {
        Widget stored;
        platform::Rect shown;
    } kCases[] = {
        {Stored("inside", 100, 100, 300, 320), {100, 100, 300, 320}},
        {Stored("wide", 50, 10, 2000, 300), {0, 10, 1200, 300}},       // wider than the area
        {Stored("low", 100, 600, 300, 320), {100, 700 - 320, 300, 320}},  // bottom below the area
        {Stored("top", 900, -50, 400, 200, true), {800, 0, 400, 200}},
    };
    for (const auto& c : kCases) p->db.SaveWidget(c.stored);
    for (const Widget& w : p->db.ListWidgets()) p->controller.CreateWidgetWindow(w);
    RunUntil([] { return false; }, std::chrono::milliseconds(100));

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored.id);
        auto* wnd = dynamic_cast<WidgetWnd*>(p->controller.Widgets().at(c.stored.id).get());
        ASSERT_TRUE(wnd);
        EXPECT_EQ(wnd->Record().x, c.shown.x);
        EXPECT_EQ(wnd->Record().y, c.shown.y);
        EXPECT_EQ(wnd->Record().w, c.stored.w) << "the copy keeps its size";
        const platform::Rect g = Geometry(wnd->window());
        EXPECT_EQ(g.x, c.shown.x);
        EXPECT_EQ(g.y, c.shown.y);
        EXPECT_EQ(g.width, c.shown.width);
        EXPECT_EQ(g.height, c.shown.height);
        EXPECT_FALSE(gtk_window_get_decorated(wnd->window()));
        EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(wnd->window()));
        EXPECT_FALSE(gtk_window_get_focus_on_map(wnd->window())) << "widgets take no focus when mapped";
        EXPECT_EQ(std::string(gtk_window_get_title(wnd->window())), "Quorvanta Widget");
        EXPECT_EQ(wnd->host().route(), "/widget/miniAgenda?id=" + c.stored.id);
        // Still as stored: only a move or a resize stores a new geometry.
        const Widget row = *p->db.GetWidget(c.stored.id);
        EXPECT_EQ(row.x, c.stored.x);
        EXPECT_EQ(row.y, c.stored.y);
        EXPECT_EQ(row.w, c.stored.w);
    }
    EXPECT_EQ(WidgetHosts(p->controller).size(), 4u);
    EXPECT_EQ(PopupHost(p->controller), nullptr);
    // Its own record, through the page's call.
    const json self = Call(dynamic_cast<WidgetWnd&>(*p->controller.Widgets().at("wide")), "widgets.self", json::object());
    EXPECT_EQ(self["result"]["w"], 2000);
}

TEST_F(WidgetWindowTest, PageMovesAndSizesAndTheGeometryOutlivesARestart) {
    p->db.SaveWidget(Stored("w1", 100, 100, 300, 320));
    WidgetWnd* wnd = &Open(*p->db.GetWidget("w1"));

    // "widgets.update" moves the window and stores the record.
    json reply = Call(*wnd, "widgets.update", {{"x", 300}, {"y", 200}, {"theme", {{"background", "#102030"}}}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["x"], 300);
    EXPECT_EQ(reply["result"]["theme"]["background"], "#102030");
    EXPECT_TRUE(RunUntil([&] { return Geometry(wnd->window()).x == 300 && Geometry(wnd->window()).y == 200; }));
    EXPECT_EQ(p->db.GetWidget("w1")->x, 300);

    // Ill-typed patches: an error, and neither the row nor the window moves.
    for (const json& bad : {json{{"x", "left"}, {"y", 5}}, json{{"topmost", "yes"}, {"x", 7}},
                            json{{"w", json::array()}}, json{{"h", 1e12}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_TRUE(Call(*wnd, "widgets.update", bad).contains("error"));
        EXPECT_EQ(p->db.GetWidget("w1")->x, 300);
        EXPECT_EQ(p->db.GetWidget("w1")->y, 200);
        EXPECT_EQ(wnd->Record().x, 300);
        EXPECT_EQ(wnd->Record().w, 300);
    }

    // The page's resize drag follows the pointer, 160 by 120 at least.
    ASSERT_TRUE(Call(*wnd, "widgets.beginResize", json::object()).contains("result"));
    ASSERT_TRUE(wnd->Resizing());
    int px = 0, py = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())), nullptr,
                            &px, &py);
    wnd->DragTo(px - 1000, py - 1000);
    EXPECT_TRUE(RunUntil([&] { return Geometry(wnd->window()).width == 160 && Geometry(wnd->window()).height == 120; }));
    wnd->DragTo(px + 40, py + 30);
    wnd->EndResize();
    EXPECT_FALSE(wnd->Resizing());
    Widget row = *p->db.GetWidget("w1");
    EXPECT_EQ(row.w, 340);
    EXPECT_EQ(row.h, 350);
    EXPECT_EQ(row.x, 300);

    // A move by the window manager is stored once the window stands still.
    gtk_window_move(wnd->window(), 420, 260);
    EXPECT_TRUE(RunUntil([&] { return p->db.GetWidget("w1")->x == 420; }, std::chrono::seconds(5)));
    EXPECT_EQ(p->db.GetWidget("w1")->y, 260);

    // Restart: the window goes (row kept), a new one opens where it was.
    EXPECT_TRUE(Call(*wnd, "widgets.close", {{"remove", false}}).contains("result"));
    ASSERT_TRUE(RunUntil([&] { return p->controller.Widgets().empty(); }));
    ASSERT_TRUE(p->db.GetWidget("w1"));
    wnd = &Open(*p->db.GetWidget("w1"));
    RunUntil([] { return false; }, std::chrono::milliseconds(100));
    const platform::Rect g = Geometry(wnd->window());
    EXPECT_EQ(g.x, 420);
    EXPECT_EQ(g.y, 260);
    EXPECT_EQ(g.width, 340);
    EXPECT_EQ(g.height, 350);

    // Closing with the default removes the row too.
    EXPECT_TRUE(Call(*wnd, "widgets.close", json::object()).contains("result"));
    ASSERT_TRUE(RunUntil([&] { return p->controller.Widgets().empty(); }));
    EXPECT_FALSE(p->db.GetWidget("w1"));
}

TEST_F(WidgetWindowTest, PopupMovesButDoesNotResize) {
    p->controller.OnReminderFired({{"key", "k"}, {"title", "T"}});
    auto* popup = dynamic_cast<WidgetWnd*>(p->controller.ReminderPopup().get());
    ASSERT_TRUE(popup);
    EXPECT_TRUE(gtk_window_get_focus_on_map(popup->window()));
    EXPECT_EQ(PopupHost(p->controller), &popup->host());
    EXPECT_EQ(popup->Record().x, 1200 - 380 - 16);
    EXPECT_TRUE(Call(*popup, "widgets.beginResize", json::object()).contains("result"));
    EXPECT_FALSE(popup->Resizing());
    EXPECT_TRUE(Call(*popup, "widgets.beginMove", json::object()).contains("result"));
    // Its geometry is never stored.
    popup->SaveGeometry();
    EXPECT_FALSE(p->db.GetWidget("reminder-popup"));
}

// The window manager's "show desktop" flag on the root window.
TEST_F(WidgetWindowTest, ShowingDesktopWatchFollowsTheRootWindow) {
    platform::Desktop& desktop = platform::GtkDesktop();
    GdkWindow* root = gdk_get_default_root_window();
    auto set = [root](long value) {
        gdk_property_change(root, gdk_atom_intern_static_string("_NET_SHOWING_DESKTOP"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(&value), 1);
        gdk_display_flush(gdk_display_get_default());
    };
    set(0);
    std::vector<bool> seen;
    desktop.WatchShowingDesktop([&](bool shown) { seen.push_back(shown); });
    set(1);
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen[0]);
    set(1);  // unchanged: not reported
    set(0);
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 2; }));
    EXPECT_FALSE(seen[1]);
    desktop.StopWatchingShowingDesktop();
    set(1);
    RunUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(seen.size(), 2u);
    set(0);
}

}  // namespace
}  // namespace qv
