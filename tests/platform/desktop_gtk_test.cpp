// tests/platform/desktop_gtk_test.cpp - the GTK desktop on a real display
// (Xvfb under scripts/test): monitors, the clipboard, the window operations on
// a real toplevel, forgetting a destroyed window, and printing a real web
// view to a PDF file. Skips when there is no display.
#include "platform/desktop_gtk.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/window_registry.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"

// Under LeakSanitizer: the font and script libraries keep caches for the
// life of the process, and the message-bus library the connection the print
// operation opened, which it would report as leaks of this test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\nleak:libdbus-1.so\n";
}

namespace qv::platform {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

class GtkDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    }
    Desktop& desktop = GtkDesktop();
};

TEST_F(GtkDesktopTest, MonitorsAndClipboard) {
    const std::vector<Rect> areas = desktop.MonitorWorkAreas();
    ASSERT_FALSE(areas.empty());
    EXPECT_GT(areas[0].width, 0);
    EXPECT_GT(areas[0].height, 0);

    const std::string text = "달력 \"quoted\" $HOME %s\n<b>";
    desktop.SetClipboardText(text);
    EXPECT_EQ(desktop.ClipboardText(), text);
    EXPECT_EQ(&Desktop::Instance(), &desktop);
}

TEST_F(GtkDesktopTest, WindowOperationsOnARealWindow) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const WindowId id = RegisterWindow(nullptr);
    AttachGtkWindow(id, GTK_WINDOW(window));
    EXPECT_EQ(GtkWindowOf(id), GTK_WINDOW(window));
    EXPECT_FALSE(desktop.GetWindowState(id).visible);

    desktop.MoveWindow(id, 40, 50);
    desktop.ResizeWindow(id, 320, 240);
    desktop.ShowWindow(id, ShowMode::kShowNoActivate);
    desktop.SetKeepAbove(id, true);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(window); }));
    WindowState state = desktop.GetWindowState(id);
    EXPECT_TRUE(state.exists);
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(state.minimized);
    EXPECT_EQ(state.frame.width, 320);
    EXPECT_EQ(state.frame.height, 240);

    desktop.ShowWindow(id, ShowMode::kHide);
    EXPECT_FALSE(desktop.GetWindowState(id).visible);
    desktop.ShowWindow(id, ShowMode::kRestore);
    desktop.PresentWindow(id);
    EXPECT_TRUE(desktop.GetWindowState(id).visible);

    // A destroyed window is forgotten; operations on it are ignored.
    gtk_widget_destroy(window);
    EXPECT_EQ(GtkWindowOf(id), nullptr);
    EXPECT_FALSE(desktop.GetWindowState(id).exists);
    desktop.ShowWindow(id, ShowMode::kShow);
    desktop.MoveWindow(id, 1, 1);
    UnregisterWindow(id);
}

TEST_F(GtkDesktopTest, PrintsAViewToPdfAndAnswersAtOnceWithoutOne) {
    std::optional<bool> noView;
    desktop.PrintWindow(RegisterWindow(nullptr), PrintRequest{}, [&](bool ok) { noView = ok; });
    ASSERT_TRUE(noView.has_value());  // answered before PrintWindow returned
    EXPECT_FALSE(*noView);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    const WindowId id = RegisterWindow(nullptr);
    AttachGtkWindow(id, GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<h1>Printed page</h1>", "about:blank");
    ASSERT_TRUE(RunUntil([&] { return loaded; }, 10000ms));

    test::TempDir dir;
    PrintRequest request;
    request.pdfPath = dir.File("my page.pdf");
    std::optional<bool> done;
    desktop.PrintWindow(id, request, [&](bool ok) { done = ok; });
    ASSERT_TRUE(RunUntil([&] { return done.has_value(); }, 10000ms));
    EXPECT_TRUE(*done);
    std::ifstream pdf(request.pdfPath, std::ios::binary);
    std::string head(5, '\0');
    pdf.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    gtk_widget_destroy(window);
    UnregisterWindow(id);
}

}  // namespace
}  // namespace qv::platform
