// tests/app/main_window_test.cpp - the main window in a real GTK window under
// Xvfb, with a recording desktop for balloons, the tray and the work areas.
// Skips without a display.
#include "app/main_window.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/bridge.h"
#include "app/language.h"
#include "app/post_to_ui.h"
#include "foundation/db.h"
#include "platform/desktop_appearance.h"
#include "support/recording_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "app/web_page_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace test::page;

// Runs MainDlg against a real GTK window and page while everything around it is recorded: hooks
// only count calls or keep their arguments, and the desktop stores balloons and the tray icon. A
// test adds the hooks it needs, calls Make, loads the page where it matters, then drives the
// window and pumps the main loop until the effect shows. The database belongs to the fixture and
// outlives each window, so destroying one window and making another imitates a restart. Time comes
// from the member now, which a test can move.
class MainWindowTest : public WebPageTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so that must
        // work with no window and no open database.
        if (!HaveDisplay()) GTEST_SKIP() << "no display";
        db.Open(dir.File("quorvanta.db"));
        // Answers with the kind the bridge assigned to the caller, which shows which window a page
        // message was credited to.
        bridge.Register("test.kind", [](const json&, const RpcContext& ctx) { return json(ctx.kind); });
        desktop.workAreas = {{0, 0, 1280, 800}};
        hooks.shutdown = [this] { ++shutdowns; };
        hooks.quitLoop = [this] { ++quits; };
        hooks.syncAll = [this](int delay) { syncs.push_back(delay); };
        hooks.wakeReminders = [this] { ++wakes; };
        hooks.runAutoBackup = [this] { ++backups; };
        // Reads the member at each call, so a test changes the time by assigning to now, even
        // after the window is built.
        hooks.now = [this] { return now; };
    }
    // The window is a local of the test body and is already destroyed here, so the target for UI
    // tasks is cleared before the loop runs once more.
    void TearDown() override {
        SetUiTaskWindow(kNoWindow);
        Drain(30ms);
    }

    std::unique_ptr<MainDlg> Make(bool startHidden = false) {
        auto dlg = std::make_unique<MainDlg>(db, bridge, desktop, hooks, startHidden);
        // UI tasks are directed at the newest window; a second Make in one test therefore
        // redirects them.
        SetUiTaskWindow(dlg->Id());
        return dlg;
    }
    // Returns false if the page does not finish loading within the limit of RunUntil.
    bool LoadView(MainDlg& dlg) {
        int loads = 0;
        dlg.CreateWebView([&] { ++loads; });
        const bool ok = RunUntil([&] { return loads > 0; });
        // The load callback refers to the local counter, so it has to be dropped before this
        // function returns; a later load would write to a dead variable.
        dlg.host().onLoaded = nullptr;
        return ok;
    }
    json Received(MainDlg& dlg) {
        // The last argument turns parse exceptions off: unreadable text gives a discarded value,
        // which is not an array, instead of ending the test with a throw.
        return json::parse(PageValue(dlg.host().view(), "return window.qvTest.received;"), nullptr, false);
    }

    test::TempDir dir;
    Db db;
    Bridge bridge;
    test::RecordingDesktop desktop;
    MainWindowHooks hooks;
    int shutdowns = 0, quits = 0, wakes = 0, backups = 0;
    // The delay of each sync request in order, so a test checks both how many there were and their
    // values.
    std::vector<int> syncs;
    std::time_t now = std::time(nullptr);
};

TEST_F(MainWindowTest, OpensUndecoratedWithItsViewAndTray) {
    auto dlg = Make();
    ASSERT_TRUE(LoadView(*dlg));
    dlg->Show();
    // Showing only asks for the window; the properties below are read once it is really mapped.
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg->window())); }));
    EXPECT_FALSE(gtk_window_get_decorated(dlg->window()));
    EXPECT_STREQ(gtk_window_get_title(dlg->window()), "Quorvanta");
    // The view is the direct child of the window, with no container or title bar between them.
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(dlg->host().view())), GTK_WIDGET(dlg->window()));
    // PageValue hands back JSON text, so a string arrives with its quotes.
    EXPECT_EQ(PageValue(dlg->host().view(), "return location.hash;"), "\"#/main\"");
    // First run on 1280 by 800: 1000 by 680... three quarters is 960 by 600, so the floor wins.
    int w = 0, h = 0;
    gtk_window_get_size(dlg->window(), &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 680);

    const std::optional<platform::TrayIcon> tray = desktop.Tray();
    ASSERT_TRUE(tray);
    const auto& menu = tray->menu;
    // Fatal, because the checks below index into the menu.
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(menu[0].label, "Open Quorvanta");
    EXPECT_TRUE(menu[0].isDefault);
    EXPECT_EQ(menu[2].label, "Add widget");
    EXPECT_EQ(menu[2].children.size(), 7u);
    EXPECT_EQ(menu[6].id, kTrayExit);
    EXPECT_TRUE(dlg->TrayShown());

    // A page message reaches the bridge as this window.
    bridge.StartWorkers();
    // The workers run only for this request: started just before it and stopped again while the
    // window still exists.
    PageValue(dlg->host().view(), "window.qvTest.send({id: 1, method: 'test.kind'}); return 0;");
    ASSERT_TRUE(RunUntil([&] { return Received(*dlg).size() == 1; }));
    EXPECT_EQ(Received(*dlg)[0]["result"], "main");
    bridge.Stop();
}

TEST_F(MainWindowTest, HidesToTrayWithAOneTimeHintAndComesBack) {
    auto dlg = Make();
    ASSERT_TRUE(LoadView(*dlg));
    dlg->Show();
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg->window())); }));

    // GTK delivers the close request from the main loop, not inside this call, hence the wait that
    // follows.
    gtk_window_close(dlg->window());  // the close button: "closeToTray" is unset, so true
    ASSERT_TRUE(RunUntil([&] { return !dlg->Visible(); }));
    EXPECT_EQ(shutdowns, 0);
    // Comparing the whole list checks the wording and also that just one balloon was sent.
    EXPECT_EQ(desktop.CallsStartingWith("notify"),
              std::vector<std::string>{"notify Quorvanta | Quorvanta is still running in the tray. "
                                       "Reminders and widgets stay active."});
    // The fallback is false, so true can only come from a stored flag.
    EXPECT_EQ(db.GetSetting("trayHintShown", false), true);
    EXPECT_TRUE(db.GetSetting("mainWindow", nullptr).is_object());

    dlg->OnTrayActivate();  // hidden: the icon brings it back
    ASSERT_TRUE(RunUntil([&] { return dlg->Visible(); }));
    dlg->OnTrayCommand(kTrayNewEvent);
    ASSERT_TRUE(RunUntil([&] {
        // The page is asked once per round, and the checks run in this order because back() needs
        // a non-empty array. The last message is used since others may have come before it.
        const json got = Received(*dlg);
        return got.is_array() && !got.empty() && got.back()["event"] == "app.navigate";
    }));
    EXPECT_EQ(Received(*dlg).back()["data"], json({{"action", "newEvent"}}));

    dlg->Close();
    ASSERT_TRUE(RunUntil([&] { return !dlg->Visible(); }));
    EXPECT_EQ(desktop.CallsStartingWith("notify").size(), 1u) << "the hint shows once";

    // A later run: the stored flag keeps it away.
    dlg.reset();
    // Nothing but the database carries over from the first window, so silence here proves the hint
    // flag was read from there.
    auto again = Make();
    again->Show();
    again->Close();
    EXPECT_EQ(desktop.CallsStartingWith("notify").size(), 1u);

    // Changed while the window already exists: the setting is read when closing, so the next Close
    // leaves the program instead of hiding.
    db.SetSetting("closeToTray", false);
    again->Show();
    again->Close();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(quits, 1);
    again->OnTrayCommand(kTrayExit);  // the exit has begun: nothing more
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(MainWindowTest, BalloonTextsAreCutWithoutSplittingACharacter) {
    auto dlg = Make();
    // The 62 letters and the pair make 64 units. The cut falls between the two halves of the pair,
    // so the whole character goes and 62 letters remain.
    std::string title(62, 'T');
    title += "\xF0\x9F\x93\x85";  // one character, two UTF-16 units: the 63rd and 64th
    std::string text;
    // Each syllable is one UTF-16 unit but three bytes in UTF-8. The 255 that survive take 765
    // bytes, so a limit counted in bytes would fail here.
    for (int i = 0; i < 300; ++i) text += "\xEC\x9D\xBC";  // 300 Hangul syllables
    dlg->ShowTrayBalloon(title, text);
    std::string cutText;
    for (int i = 0; i < 255; ++i) cutText += "\xEC\x9D\xBC";
    EXPECT_EQ(desktop.CallsStartingWith("notify"),
              std::vector<std::string>{"notify " + std::string(62, 'T') + " | " + cutText});
    desktop.ClearCalls();
    // Text below both limits passes unchanged.
    dlg->ShowTrayBalloon("Short", "as it is");
    EXPECT_EQ(desktop.CallsStartingWith("notify"), std::vector<std::string>{"notify Short | as it is"});
}

TEST_F(MainWindowTest, ABalloonClickOpensTheReminders) {
    std::vector<nlohmann::json> navigated;
    // Set before Make, because the window is given the hooks when it is constructed.
    hooks.showAndNavigate = [&](const nlohmann::json& payload) { navigated.push_back(payload); };
    auto dlg = Make();
    dlg->ShowTrayBalloon("Dentist", "Starting now");
    // Fatal, since the next line calls it.
    ASSERT_TRUE(desktop.lastBalloonClick);
    desktop.lastBalloonClick();
    EXPECT_EQ(navigated, std::vector<nlohmann::json>{nlohmann::json({{"view", "reminders"}})});
}

TEST_F(MainWindowTest, RestoresItsGeometryAcrossARestart) {
    {
        auto dlg = Make();
        dlg->Show();
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg->window())); }));
        gtk_window_move(dlg->window(), 210, 130);
        gtk_window_resize(dlg->window(), 900, 640);
        // The X server and window manager apply a move and a resize in their own time. Closing
        // before all four numbers have arrived would save an intermediate geometry.
        ASSERT_TRUE(RunUntil([&] {
            int x = 0, y = 0, w = 0, h = 0;
            gtk_window_get_position(dlg->window(), &x, &y);
            gtk_window_get_size(dlg->window(), &w, &h);
            return x == 210 && y == 130 && w == 900 && h == 640;
        }));
        dlg->Close();  // to the tray, saving the state
    }
    // The exact object matters, as the next window rebuilds its place from these five members.
    EXPECT_EQ(db.GetSetting("mainWindow", nullptr),
              json({{"x", 210}, {"y", 130}, {"w", 900}, {"h", 640}, {"max", false}}));
    auto dlg = Make();
    dlg->Show();
    ASSERT_TRUE(RunUntil([&] {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(dlg->window(), &x, &y);
        gtk_window_get_size(dlg->window(), &w, &h);
        return x == 210 && y == 130 && w == 900 && h == 640;
    }));

    // The monitor it was on is gone: back to (100, 100), same size.
    dlg.reset();
    // The stored corner (210, 130) is past both edges of this small area, while the fallback (100,
    // 100) still lies inside it.
    desktop.workAreas = {{0, 0, 200, 120}};
    auto moved = Make();
    moved->Show();
    EXPECT_TRUE(RunUntil([&] {
        int x = 0, y = 0;
        gtk_window_get_position(moved->window(), &x, &y);
        return x == 100 && y == 100;
    }));
}

TEST_F(MainWindowTest, SurvivesIllTypedStoredValues) {
    const json kMainWindow[] = {"big", json::array({1, 2, 3}), {{"x", "a"}, {"w", json::array()}, {"max", 1}}, 7};
    for (const json& value : kMainWindow) {
        SCOPED_TRACE(value.dump());
        // Written anew in each round, because closing the previous window replaced the ill-typed
        // value with a proper object.
        db.SetSetting("mainWindow", value);
        db.SetSetting("closeToTray", "sometimes");  // not a boolean: the default, to the tray
        db.SetSetting("trayHintShown", 3);
        auto dlg = Make();
        dlg->Show();
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg->window())); }));
        int w = 0, h = 0;
        gtk_window_get_size(dlg->window(), &w, &h);
        // Only the minimum is checked, since the rounds differ: text, array and number count as a
        // first run, while the object opens with the default size.
        EXPECT_GE(w, kMainMinWidth);
        EXPECT_GE(h, kMainMinHeight);
        dlg->Close();
        EXPECT_FALSE(dlg->Visible());
        // No shutdown means the unusable "closeToTray" was taken as true.
        EXPECT_EQ(shutdowns, 0);
        EXPECT_TRUE(db.GetSetting("mainWindow", nullptr).is_object());  // written back in shape
    }
}

TEST_F(MainWindowTest, DayChangesAcrossAFakedMidnightAndOnResume) {
    test::ScopedEnv tz("TZ", "Asia/Seoul");
    tzset();
    // In UTC the date is still the 15th ten seconds later, so the expected 2024-03-16 also proves
    // that the local day is compared. Zone and clock are set before the window is made, so it
    // never sees the real date.
    now = 1710514795;  // 2024-03-15T23:59:55+09:00
    auto dlg = Make();
    ASSERT_TRUE(LoadView(*dlg));
    // Connects the window to the bridge under its kind, so that events sent by the bridge reach
    // this page.
    bridge.AttachWindow(dlg->Id(), &dlg->host(), "main", "");

    dlg->CheckDayChange();  // same day: nothing
    now += 10;              // 00:00:05 on the 16th
    dlg->CheckDayChange();
    dlg->CheckDayChange();  // still the 16th: nothing more
    ASSERT_TRUE(RunUntil([&] { return Received(*dlg).size() == 1; }));
    EXPECT_EQ(Received(*dlg)[0], json({{"event", "day.changed"}, {"data", {{"date", "2024-03-16"}}}}));
    // Three checks but one change of day: reminders and the backup are each started once.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(backups, 1);

    // A resume reports the day as changed without naming a date, whether or not it did, asks for a
    // sync with a delay of 10 and wakes the reminders again.
    dlg->OnResume();
    ASSERT_TRUE(RunUntil([&] { return Received(*dlg).size() == 2; }));
    EXPECT_EQ(Received(*dlg)[1], json({{"event", "day.changed"}, {"data", json::object()}}));
    EXPECT_EQ(syncs, std::vector<int>{10});
    EXPECT_EQ(wakes, 2);
    dlg.reset();
    tzset();
}

TEST_F(MainWindowTest, DesktopThemeChangeAppliesTheTheme) {
    test::TempDir runtime;  // no session bus: the GTK theme is the desktop's answer
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "");
    test::ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path());
    GtkSettings* settings = gtk_settings_get_default();
    gchar* before = nullptr;
    // GLib returns a copy of the name; it is put back at the end of the test and then freed.
    g_object_get(settings, "gtk-theme-name", &before, nullptr);
    int applied = 0;
    hooks.applyTheme = [&] { ++applied; };
    auto dlg = Make();
    g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
    ASSERT_TRUE(RunUntil([&] { return applied == 1; }));
    EXPECT_TRUE(platform::CurrentDesktopAppearance().prefersDark);
    dlg.reset();  // the watch ends with the window
    g_object_set(settings, "gtk-theme-name", before, nullptr);
    g_free(before);
    // Gives a watch that had outlived the window time to fire before the count is checked again.
    Drain(50ms);
    EXPECT_EQ(applied, 1);
    // Holds as long as the theme the test started with is not a dark one.
    EXPECT_FALSE(platform::CurrentDesktopAppearance().prefersDark);
}

TEST_F(MainWindowTest, StartedHiddenStaysHiddenUntilAllowed) {
    auto dlg = Make(/*startHidden=*/true);
    ASSERT_TRUE(LoadView(*dlg));
    // Loading the page must not reveal the window; the pause lets a late show happen before the
    // check.
    Drain(100ms);
    EXPECT_FALSE(dlg->Visible());
    dlg->OnTrayCommand(kTrayOpen);
    ASSERT_TRUE(RunUntil([&] { return dlg->Visible(); }));
    dlg->OnTrayCommand(kTraySyncNow);
    // A sync asked for by hand starts with no delay, unlike the one after a resume.
    EXPECT_EQ(syncs, std::vector<int>{0});
}

}  // namespace
}  // namespace qv
