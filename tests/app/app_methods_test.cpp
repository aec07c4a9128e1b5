// tests/app/app_methods_test.cpp - the app, window, widget and print methods
// through the bridge, with the recording desktop and stand-in windows; the
// window methods also on a real main window under a display.
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>

#include "app/main_window.h"
#include "app/web_view_host.h"
#include "app/widget_placement.h"
#include "foundation/files.h"
#include "foundation/translations.h"
#include "shell_methods_fixture.h"

namespace qv {
namespace {

using nlohmann::json;
using test::RunUntil;
using test::ShellProgram;

// Compares whole lines exactly and says nothing of order or repeats, so a check through it proves
// that a call was recorded, not when or how often.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A discarded value differs from a JSON null, so the ping test can pass both and expect the same
// empty object back.
const json kNoParams = json(json::value_t::discarded);

TEST(AppMethods, PingAnswersItsParams) {
    ShellProgram p;
    const json params = {{"a", 1}, {"b", {{"c", "</script>"}}}};
    EXPECT_EQ(p.Result(p.main->window, "app.ping", params), json({{"pong", params}}));
    EXPECT_EQ(p.Call(p.main->window, "app.ping", kNoParams)["result"], json({{"pong", json::object()}}));
    EXPECT_EQ(p.Call(p.main->window, "app.ping", nullptr)["result"], json({{"pong", json::object()}}));
}

TEST(AppMethods, OpenExternalAllowsOnlyWebAndMailAddresses) {
    ShellProgram p;
    // The scheme is matched without regard to case but must stand at the very start: a leading
    // space or dash is refused, and so is an https address without its two slashes. A bare path
    // and an empty text have no scheme at all.
    const struct {
        const char* url;
        bool allowed;
    } kCases[] = {
        {"https://calendar.invalid/a?b=c d", true},
        {"http://127.0.0.1:9/", true},
        {"HTTPS://CALENDAR.INVALID/", true},
        {"MailTo:someone@calendar.invalid", true},
        {"ftp://calendar.invalid/file", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"javascript:alert(1)", false},
        {" https://calendar.invalid/", false},
        {"https:calendar.invalid", false},
        {"-https://calendar.invalid/", false},
        {"/usr/bin/xterm", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        // Forgets the previous case's call; otherwise the check for an empty list after a refused
        // address would see an older open.
        p.desktop.ClearCalls();
        const json reply = p.Call(p.main->window, "app.openExternal", {{"url", c.url}});
        if (c.allowed) {
            EXPECT_EQ(reply["result"], true);
            EXPECT_EQ(p.desktop.Calls(), std::vector<std::string>{std::string("open ") + c.url});
        } else {
            EXPECT_EQ(reply["error"]["message"], "This address is not allowed");
            EXPECT_TRUE(p.desktop.Calls().empty());
        }
    }
    // A missing address gets the same refusal as the empty one in the table. A number is an
    // ill-typed parameter and fails with a different message, whose wording is left open here.
    EXPECT_EQ(p.Error(p.main->window, "app.openExternal", json::object()), "This address is not allowed");
    EXPECT_NE(p.Error(p.main->window, "app.openExternal", {{"url", 5}}), "This address is not allowed");

    // A bare path like /usr/bin/xterm is refused above; this method takes no address from the page
    // and opens the data folder itself.
    EXPECT_EQ(p.Result(p.main->window, "app.openDataFolder"), true);
    EXPECT_TRUE(Has(p.desktop.Calls(), "open " + GetAppDataDir()));
}

TEST(AppMethods, NativeStringsAreStoredOnceWithTheirTwoEvents) {
    ShellProgram p;
    // Creates the default calendar, whose name the text under default.personal replaces further
    // down; without it there would be nothing to rename.
    p.events.EnsureDefaults();
    // The text table belongs to the whole process, so it is emptied here and again at the end to
    // keep texts from leaking between tests.
    SetTranslations(json::object());
    const json params = {{"lang", "ko"}, {"strings", {{"default.personal", "개인"}, {"tray.open", "열기"}}}};
    EXPECT_EQ(p.Result(p.main->window, "app.setNativeStrings", params), true);
    EXPECT_EQ(Tr("tray.open", "Open"), "열기");
    EXPECT_EQ(p.db.GetSetting("nativeStrings", nullptr), params);
    // The default calendar's name follows the new text.
    bool renamed = false;
    for (const Calendar& c : p.db.ListCalendars("")) renamed |= c.name == "개인";
    EXPECT_TRUE(renamed);

    // Emptying the table first separates installing from storing: the same params again must bring
    // the text back, yet the counts below allow no second pair of events for them.
    SetTranslations(json::object());
    EXPECT_EQ(p.Result(p.main->window, "app.setNativeStrings", params), true);
    EXPECT_EQ(Tr("tray.open", "Open"), "열기") << "installed again";
    ASSERT_TRUE(RunUntil([&] { return !p.main->window.page.Events("events.changed").empty(); }));
    // This predicate never holds, so the call just turns the loop for 50 milliseconds and gives a
    // surplus event time to arrive before the counts are taken.
    RunUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(p.main->window.page.Events("accounts.changed").size(), 1u);
    EXPECT_EQ(p.main->window.page.Events("events.changed").size(), 1u);

    // Too large, or ill-typed: refused, nothing stored or installed.
    const json huge = {{"strings", {{"k", std::string(kMaxNativeStringsBytes, 'x')}}}};
    // The text under k alone has as many bytes as the limit, so the JSON around it is enough to
    // push the table over.
    EXPECT_EQ(p.Error(p.main->window, "app.setNativeStrings", huge), "The text table is too large");
    EXPECT_NE(p.Error(p.main->window, "app.setNativeStrings", {{"strings", json::array()}}), "");
    EXPECT_NE(p.Error(p.main->window, "app.setNativeStrings", {{"lang", 5}}), "");
    EXPECT_NE(p.Error(p.main->window, "app.setNativeStrings", {{"strings", nullptr}}), "");
    EXPECT_EQ(p.db.GetSetting("nativeStrings", nullptr), params);
    EXPECT_EQ(Tr("tray.open", "Open"), "열기");
    SetTranslations(json::object());
}

TEST(AppMethods, InfoClipboardShowAndExit) {
    ShellProgram p;
    EXPECT_EQ(p.Result(p.main->window, "app.info")["kind"], "main");
    EXPECT_EQ(p.Result(p.main->window, "app.copyText", {{"text", "line 1\nline 2"}}), true);
    EXPECT_EQ(p.desktop.ClipboardText(), "line 1\nline 2");
    EXPECT_EQ(p.Result(p.main->window, "app.copyText"), true);
    EXPECT_EQ(p.desktop.ClipboardText(), "");

    EXPECT_EQ(p.Result(p.main->window, "app.showMain", {{"navigate", {{"view", "settings"}}}}), true);
    const std::string id = std::to_string(p.main->Id());
    EXPECT_TRUE(Has(p.desktop.Calls(), "present " + id));
    ASSERT_TRUE(RunUntil([&] { return !p.main->window.page.Events("app.navigate").empty(); }));
    EXPECT_EQ(p.main->window.page.Events("app.navigate")[0], json({{"view", "settings"}}));

    // Exit answers first and acts afterwards.
    const int call = ++p.lastId;
    p.bridge.OnMessage(p.main->Id(), json{{"id", call}, {"method", "app.exit"}}.dump());
    ASSERT_TRUE(RunUntil([&] { return Has(p.main->log, "exitApp"); }));
    EXPECT_EQ(p.main->window.ReplyTo(call)["result"], true);

    // Without a view these still answer.
    for (const char* method : {"app.devtools", "app.reload", "app.hideMain", "print.show", "window.minimize",
                               "window.toggleMaximize", "window.close", "window.beginMove", "window.beginResize"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(p.Result(p.main->window, method), true);
    }
    EXPECT_EQ(p.Result(p.main->window, "window.state"), json({{"maximized", true}})) << "toggled above";
}

TEST(AppMethods, WidgetsAddListSelfCloseAndShowAll) {
    ShellProgram p;
    const std::string first = p.Result(p.main->window, "widgets.add", {{"type", "clock"}});
    const std::string second = p.Result(p.main->window, "widgets.add", {{"type", "week"}});
    ASSERT_FALSE(first.empty());
    const Widget a = *p.db.GetWidget(first);
    EXPECT_EQ(a.type, "miniMonth");  // an unknown kind
    EXPECT_EQ(a.w, 300);
    EXPECT_EQ(a.h, 320);
    // A first widget goes 24 from the right and top edges of a 1920 wide area: 1920 - 300 - 24
    // gives x 1596.
    EXPECT_EQ(a.x, 1920 - 300 - 24);
    EXPECT_EQ(a.y, 24);
    EXPECT_EQ(a.theme, json({{"effect", "none"}, {"opacity", 1.0}, {"shadow", true}}));
    EXPECT_EQ(a.settings, json({{"dayCount", 7}, {"sideView", false}}));
    const Widget b = *p.db.GetWidget(second);
    // The widget already open shifts the new one by 28 to the left and 28 down: with a width of
    // 820, x is 1920 - 28 - 820 - 24 = 1048 and y is 52.
    EXPECT_EQ(b.x, 1920 - 28 - 820 - 24);  // one open beside it
    EXPECT_EQ(b.y, 28 + 24);
    EXPECT_TRUE(Has(p.shell.log, "open widget /widget/week?id=" + second));
    ASSERT_TRUE(RunUntil([&] { return p.main->window.page.Events("widgets.changed").size() == 2; }));

    EXPECT_EQ(p.Result(p.main->window, "widgets.list").size(), 2u);
    EXPECT_TRUE(p.Result(p.main->window, "widgets.self").is_null());
    EXPECT_EQ(p.Result(p.WidgetPage(first), "widgets.self")["id"], first);
    EXPECT_EQ(p.Result(p.WidgetPage(first), "app.info")["widgetId"], first);
    // An update from the main window without an id names no widget.
    EXPECT_TRUE(p.Result(p.main->window, "widgets.update", {{"x", 5}}).is_null());
    EXPECT_EQ(p.Result(p.WidgetPage(first), "widgets.update", {{"topmost", true}})["topmost"], true);
    EXPECT_TRUE(Has(p.shell.log, "apply " + first));

    EXPECT_EQ(p.Result(p.main->window, "widgets.showAll"), true);
    for (const std::string& id : {first, second}) {
        EXPECT_TRUE(Has(p.desktop.Calls(), "show " + std::to_string(p.controller.Widgets().at(id)->Id()) + " noactivate"));
        EXPECT_TRUE(Has(p.shell.log, "front " + id));
    }
    // The beginnings of a drag reach no stand-in; they still answer.
    EXPECT_EQ(p.Result(p.WidgetPage(first), "widgets.beginMove"), true);
    EXPECT_EQ(p.Result(p.WidgetPage(first), "widgets.beginResize"), true);

    // Closing from the widget itself: the reply reaches it before it goes.
    int call = ++p.lastId;
    // The params say remove: false, so the window goes while its row stays; the call number is
    // kept to find it in the log.
    p.bridge.OnMessage(p.WidgetPage(first).Id(), json{{"id", call}, {"method", "widgets.close"}, {"params", {{"remove", false}}}}.dump());
    const std::string gone = "destroy widget " + first + " after ";
    const std::string last = " " + std::to_string(call);
    ASSERT_TRUE(RunUntil([&] {
        // A matching line starts with the widget's id and ends with this call's id after a space,
        // which ties the destruction to this reply. The length test keeps the offset given to
        // compare from wrapping below zero.
        return std::any_of(p.shell.log.begin(), p.shell.log.end(), [&](const std::string& line) {
            return line.rfind(gone, 0) == 0 && line.size() > last.size() &&
                   line.compare(line.size() - last.size(), last.size(), last) == 0;
        });
    })) << ::testing::PrintToString(p.shell.log);
    EXPECT_TRUE(p.db.GetWidget(first)) << "remove: false keeps the row";
    // Without params a close also deletes the row. The reply comes before the window goes, hence
    // the wait for the controller's map to become empty.
    EXPECT_EQ(p.Result(p.WidgetPage(second), "widgets.close"), true);
    ASSERT_TRUE(RunUntil([&] { return p.controller.Widgets().empty(); }));
    EXPECT_FALSE(p.db.GetWidget(second));
    // One entry is left although no widget window is open, so the list is read from the stored
    // rows and not from the windows.
    EXPECT_EQ(p.Result(p.main->window, "widgets.list").size(), 1u);
}

TEST(AppMethods, PrintPdfAsksForAPathThenPrintsAndReports) {
    ShellProgram p;
    // Cancelled: false, and nothing follows.
    EXPECT_EQ(p.Result(p.main->window, "print.pdf", {{"name", "Q3/plan: final"}}), false);
    EXPECT_TRUE(Has(p.desktop.Calls(), "saveFile  | Q3_plan_ final.pdf"));
    EXPECT_EQ(p.Result(p.main->window, "print.pdf"), false);
    EXPECT_TRUE(Has(p.desktop.Calls(), "saveFile  | Quorvanta.pdf"));

    // The chosen path has no extension, so .pdf is added once and the longer path is used alike
    // for printing, for opening and in the event.
    const std::string out = p.home.File("month");
    p.desktop.saveFileAnswer = out;
    EXPECT_EQ(p.Result(p.main->window, "print.pdf"), true);
    ASSERT_TRUE(RunUntil([&] { return !p.main->window.page.Events("print.pdfDone").empty(); }));
    EXPECT_EQ(p.main->window.page.Events("print.pdfDone")[0], json({{"ok", true}, {"path", out + ".pdf"}}));
    EXPECT_TRUE(Has(p.desktop.Calls(), "print " + std::to_string(p.main->Id()) + " " + out + ".pdf"));
    EXPECT_TRUE(Has(p.desktop.Calls(), "open " + out + ".pdf"));

    p.desktop.printAnswer = false;
    p.desktop.ClearCalls();
    // A failed print still answers true, because the reply does not wait for the result. The event
    // then carries ok false and the file is not opened.
    EXPECT_EQ(p.Result(p.main->window, "print.pdf"), true);
    ASSERT_TRUE(RunUntil([&] { return p.main->window.page.Events("print.pdfDone").size() == 2; }));
    EXPECT_EQ(p.main->window.page.Events("print.pdfDone")[1]["ok"], false);
    EXPECT_TRUE(p.desktop.CallsStartingWith("open").empty());
}

// A real widget's view printed to a PDF file, then reloaded.
TEST(AppMethods, PrintPdfFromARealView) {
    if (!test::HaveDisplay()) GTEST_SKIP() << "no display";
    static test::TempDir* webData = new test::TempDir;  // outlives every view
    ASSERT_TRUE(WebViewHost::InitEnvironment(webData->path()));
    ShellProgram p;
    p.UseRealWindows();
    Widget record;
    record.id = "w1";
    record.type = "month";
    p.db.SaveWidget(record);
    p.controller.CreateWidgetWindow(record);
    auto* wnd = dynamic_cast<WidgetWnd*>(p.controller.Widgets().at("w1").get());
    ASSERT_TRUE(wnd && wnd->host().HasView());
    ASSERT_TRUE(RunUntil([&] { return wnd->host().IsPageLoaded(); }, std::chrono::seconds(20)));

    const std::string out = p.home.File("month.pdf");
    p.desktop.saveFileAnswer = out;
    // The reply goes to the real page, where the test cannot read it, so the opening of the
    // finished file serves as the sign that printing is over.
    p.bridge.OnMessage(wnd->Id(), json{{"id", 1}, {"method", "print.pdf"}, {"params", {{"name", "May"}}}}.dump());
    ASSERT_TRUE(RunUntil([&] { return Has(p.desktop.Calls(), "open " + out); }, std::chrono::seconds(20)));
    EXPECT_TRUE(Has(p.desktop.Calls(), "saveFile  | May.pdf"));
    EXPECT_GT(std::filesystem::file_size(out), 1000u);

    // "app.reload": not loaded until the page has come again.
    p.bridge.OnMessage(wnd->Id(), json{{"id", 2}, {"method", "app.reload"}}.dump());
    // Waiting for the flag to drop first matters: the old page counts as loaded, so the second
    // wait alone could pass before any reload.
    ASSERT_TRUE(RunUntil([&] { return !wnd->host().IsPageLoaded(); }));
    EXPECT_TRUE(RunUntil([&] { return wnd->host().IsPageLoaded(); }, std::chrono::seconds(20)));
}

// The window methods on a real main window.
TEST(AppMethods, WindowMethodsActOnTheMainWindow) {
    if (!test::HaveDisplay()) GTEST_SKIP() << "no display";
    ShellProgram p;
    std::vector<std::string> log;
    MainWindowHooks hooks;
    // Both hooks just record their names, so the test outlives an exit and can check that shutdown
    // comes before quit.
    hooks.quitLoop = [&] { log.push_back("quit"); };
    hooks.shutdown = [&] { log.push_back("shutdown"); };
    auto dlg = std::make_unique<MainDlg>(p.db, p.bridge, p.desktop, hooks, false);
    // As the program's entry does: the controller holds a wrapper of the window.
    struct Wrapper final : MainWindow {
        explicit Wrapper(MainDlg& inner) : dlg(inner) {}
        MainDlg& dlg;
        WindowId Id() const override { return dlg.Id(); }
        void CreateWebView(std::function<void()> onPageLoaded) override { dlg.CreateWebView(std::move(onPageLoaded)); }
        void AllowShow() override { dlg.AllowShow(); }
        void FocusView() override { dlg.FocusView(); }
        void ExitApp() override { dlg.ExitApp(); }
        void ShowTrayBalloon(const std::string& title, const std::string& text) override { dlg.ShowTrayBalloon(title, text); }
        MainWindow& Inner() override { return dlg; }
    } wrapper(*dlg);
    p.controller.OnMainWindowCreated(&wrapper);
    const std::string id = std::to_string(dlg->Id());
    test::PageWindow& caller = p.main->window;  // any window: they act on the main one

    EXPECT_EQ(p.Result(caller, "window.toggleMaximize"), true);
    EXPECT_TRUE(Has(p.desktop.Calls(), "maximize " + id + " on"));
    EXPECT_EQ(p.Result(caller, "window.state"), json({{"maximized", true}}));
    for (const json& edge : {json(0), json(9), json(4)}) {  // 4 while maximised
        EXPECT_EQ(p.Result(caller, "window.beginResize", {{"edge", edge}}), true);
    }
    // The numbers above are all answered with true, whether or not a resize can start; a string
    // has the wrong type and gives an error instead.
    EXPECT_NE(p.Error(caller, "window.beginResize", {{"edge", "top"}}), "");
    EXPECT_EQ(p.Result(caller, "window.toggleMaximize"), true);
    EXPECT_TRUE(Has(p.desktop.Calls(), "maximize " + id + " off"));
    EXPECT_EQ(p.Result(caller, "window.state"), json({{"maximized", false}}));
    EXPECT_EQ(p.Result(caller, "window.beginResize"), true);
    EXPECT_EQ(p.Result(caller, "window.beginMove"), true);
    EXPECT_EQ(p.Result(caller, "window.minimize"), true);

    dlg->Show();
    ASSERT_TRUE(dlg->Visible());
    // The window may hide only after the reply, through the loop, so this is awaited. app.hideMain
    // below has hidden it by the time its reply is in.
    EXPECT_EQ(p.Result(caller, "window.close"), true);  // to the tray by default
    ASSERT_TRUE(RunUntil([&] { return !dlg->Visible(); }));
    dlg->Show();
    EXPECT_EQ(p.Result(caller, "app.hideMain"), true);
    EXPECT_FALSE(dlg->Visible());
    EXPECT_TRUE(log.empty());

    // With the tray setting off the same close request ends the program: shutdown runs first, then
    // the loop is told to quit.
    p.db.SetSetting("closeToTray", false);
    EXPECT_EQ(p.Result(caller, "window.close"), true);
    ASSERT_TRUE(RunUntil([&] { return Has(log, "quit"); }));
    EXPECT_EQ(log, (std::vector<std::string>{"shutdown", "quit"}));
    EXPECT_EQ(p.Result(caller, "app.exit"), true);  // the exit has begun: nothing more
    RunUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(log.size(), 2u);
    dlg.reset();
}

}  // namespace
}  // namespace qv
