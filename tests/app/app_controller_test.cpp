// tests/app/app_controller_test.cpp - the controller's whole life on a real
// database file in a temporary home: Init, the main window and its view, the
// reactions to local changes, sync passes, network changes and reminders,
// and the ordered stop, also from SIGTERM while a sign-in waits. The desktop
// is the recording fake; the windows, theme, publisher and command line are
// recording stand-ins; the loop is a plain GLib loop (no display).
//
// Shutdown ends HTTP for the rest of the process, as it does in the program,
// and a later pass then syncs nothing: ctest runs each test in a process of
// its own, and run directly the pass-watching test comes first.
#include "app/app_controller.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge.h"
#include "app/post_to_ui.h"
#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "calendar/time_zone.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "foundation/time_text.h"
#include "platform/data_protection.h"
#include "platform/network_probe.h"
#include "platform/ui_queue.h"
#include "support/recording_desktop.h"
#include "support/recording_page.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"
#include "sync/oauth.h"
#include "sync/oauth_config.h"
#include "sync/sync_scheduler_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::RunPending;
using test::RunUntil;
using nlohmann::json;

// What the tests log from several threads, in order.
class Log {
public:
    // Takes the line by value and moves it in under the lock, so the position in the list is the
    // order in which the calling threads got the mutex. The tests rely on that order to check
    // sequences.
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Returns a copy, so a test can search or cut the list while other threads go on logging.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Stands in for the main window: it has a real window id, so posts from other threads travel
// through the loop to the bridge, but its page only records what it receives. It logs the calls
// the controller makes, for the order checks.
class RecordingMainWindow : public MainWindow {
public:
    RecordingMainWindow(Bridge& bridge, Log& log) : bridge_(bridge), log_(log) {
        // The handler captures the bridge, not the window, so the bridge has to outlive this
        // object. In Program the bridge is declared before the window and therefore destroyed
        // after it.
        id_ = platform::RegisterWindow([&bridge](WindowId w, std::string text) { bridge.Deliver(w, std::move(text)); });
    }
    // Takes the window apart in the reverse sense of its set-up: the page is detached first, then
    // what is still queued for the id is dropped, and the id itself is given up last because the
    // earlier calls still need it.
    ~RecordingMainWindow() override {
        bridge_.DetachWindow(id_);
        bridge_.DropPendingPosts(id_);
        platform::DropPendingTasks(id_);
        platform::UnregisterWindow(id_);
    }
    WindowId Id() const override { return id_; }
    // Attaches the page at once but only keeps the callback. Nothing counts as loaded until a test
    // calls pageLoaded itself, which lets it choose the moment and the number of loads.
    void CreateWebView(std::function<void()> onPageLoaded) override {
        log_.Add("createWebView");
        bridge_.AttachWindow(id_, &host, "main", "");
        pageLoaded = std::move(onPageLoaded);
    }
    void AllowShow() override { log_.Add("allowShow"); }
    void FocusView() override { log_.Add("focusView"); }
    // Logs before it calls Shutdown, so "exitApp" stands in the log ahead of everything the stop
    // itself logs.
    void ExitApp() override {
        log_.Add("exitApp");
        if (controller) controller->Shutdown();
    }
    void ShowTrayBalloon(const std::string& title, const std::string&) override { log_.Add("balloon " + title); }

    test::RecordingPage host;
    std::function<void()> pageLoaded;
    // Not owned. It is null until the body of Program's constructor sets it, which is why ExitApp
    // tests it.
    AppController* controller = nullptr;

private:
    Bridge& bridge_;
    Log& log_;
    WindowId id_ = kNoWindow;
};

// A widget window without any view. It logs its own destruction, which shows the tests where in
// the stop the controller lets go of its widgets and pop-ups.
class RecordingWidgetWindow : public WidgetWindow {
public:
    RecordingWidgetWindow(Widget record, std::string role, Log& log)
        : record_(std::move(record)), role_(std::move(role)), log_(log) {
        id_ = platform::RegisterWindow(nullptr);
    }
    ~RecordingWidgetWindow() override {
        log_.Add("destroy " + role_ + " " + record_.id);
        platform::UnregisterWindow(id_);
    }
    WindowId Id() const override { return id_; }
    const Widget& Record() const override { return record_; }
    const std::string& Role() const override { return role_; }

private:
    Widget record_;
    std::string role_;
    Log& log_;
    WindowId id_;
};

// One object plays five collaborators of the controller, so that their calls land in a single log
// and can be compared in order across roles.
class RecordingShell : public WindowFactory, public WebEnvironment, public Theme, public Publisher, public CommandLine {
public:
    RecordingShell(Log& log, ReminderEngine& reminders) : log_(log), reminders_(reminders) {}

    std::unique_ptr<WidgetWindow> CreateWidgetWindow(const Widget& record, const std::string& role,
                                                     const std::string& route) override {
        log_.Add("open " + role + " " + route);
        return std::make_unique<RecordingWidgetWindow>(record, role, log_);
    }
    bool RuntimeAvailable() override { return runtime; }
    // Can fail in two ways. With createStarts false it returns false, fills the code and never
    // calls done; with createSucceeds false it returns true and done later gets false and
    // "refused".
    bool Create(const std::string& folder, std::function<void(bool, const std::string&)> done,
                std::string& code) override {
        // Logs only the last part of the path, because the temporary home differs from run to run:
        // a folder ending in "/WebKit" is logged as "WebKit".
        log_.Add("environment " + folder.substr(folder.rfind('/') + 1));
        if (!createStarts) {
            code = "no display";
            return false;
        }
        // Completes later on the user-interface thread, as the real one does.
        PostToUi([done, ok = createSucceeds] { done(ok, ok ? "" : "refused"); });
        return true;
    }
    bool IsDarkTheme() override { return false; }
    // The state of the reminder engine is read at the moment of the call, so the line also proves
    // whether the engine was started before the theme was applied.
    void ApplyTheme() override { log_.Add(std::string("applyTheme reminders=") + (reminders_.Running() ? "on" : "off")); }
    void DetectLanguage() override { log_.Add("detectLanguage"); }
    void ReloadLanguage() override {}
    // The quotes keep an empty calendar id visible in the log, and the engine's state shows
    // whether the call came before or after the engine stopped.
    void Publish(const std::string& calendarId, bool force) override {
        log_.Add("publish '" + calendarId + "' " + (force ? "forced" : "unforced") +
                 " reminders=" + (reminders_.Running() ? "on" : "off"));
    }
    void HandleCommandLine(const std::vector<std::string>& args, bool activate) override {
        log_.Add("args " + json(args).dump() + (activate ? " activate" : ""));
    }

    bool runtime = true;
    bool createStarts = true;
    bool createSucceeds = true;

private:
    Log& log_;
    ReminderEngine& reminders_;
};

// Shared by the test and the network monitor through the probe, hence atomic. It outlives a single
// Program, so each constructor sets it back to true.
std::atomic<bool> gOnline{true};

// One whole program: a home of its own, the services over its database file,
// the recording shell and desktop, and the controller.
struct Program {
    // The common origin of the scheduler's manual clock, the reminder engine's time and the
    // accounts' last sync.
    static constexpr int64_t kStart = 1'780'000'000;

    // realSignIn: "accounts.addGoogle" runs the real interactive sign-in and
    // the controller keeps its own cancel.
    explicit Program(bool realSignIn = false)
        : dataHome("XDG_DATA_HOME", home.File("data")),
          configHome("XDG_CONFIG_HOME", home.File("config")),
          events(db),
          reminders(db),
          clock(kStart),
          network(20, 5),
          scheduler(db, network, clock),
          shell(log, reminders),
          scopedDesktop(desktop),
          controller(AppController::Services{db, events, reminders, scheduler, network, bridge, desktop}),
          main(bridge, log) {
        qv::testing::SetProtectionKeyDir(home.File("keys"));
        gOnline = true;
        // Both fields follow the one flag, so a test can only be fully online or fully offline;
        // the offline case is the one reported with the reason "noNetwork".
        qv::testing::SetNetworkProbe([] { return NetworkState{gOnline.load(), gOnline.load()}; });
        // Every request for a provider gets a new object over the same script, so the calls of all
        // passes collect in one place whatever the number of providers made.
        qv::testing::SetProviderFactory([this](const std::string&) -> std::unique_ptr<IProvider> {
            return std::make_unique<test::ScriptedProvider>(script);
        });
        script.clock = &clock;
        script.scheduler = &scheduler;
        // Counts each time the engine asks for the time. A count above zero tells a test that the
        // engine's thread has begun its first scan.
        reminders.now = [this] {
            ++reminderScans;
            return reminderNow.load();
        };
        reminders.scanPeriod = std::chrono::hours(1);  // only a wake-up makes it scan again
        // The parts are filled through a reference into the controller and have to be in place
        // before Init, which is already using them when it detects the language.
        ShellParts& parts = controller.Shell();
        parts.web = &shell;
        parts.theme = &shell;
        parts.publisher = &shell;
        parts.commandLine = &shell;
        parts.windows = &shell;
        parts.registerMethods = [this, realSignIn](Bridge& b) {
            if (realSignIn) RegisterRealSignIn(b);
            else RegisterMethods(b);
        };
        // Replaces the controller's cancel only for the imitated sign-in. The flag is set under
        // the mutex that the waiting call holds while it checks, so the wake-up cannot fall
        // between its check and its wait.
        if (!realSignIn) parts.cancelSignIn = [this] {
            log.Add("cancelSignIn");
            std::lock_guard lock(signInMutex);
            signInCancelled = true;
            signInWake.notify_all();
        };
        main.controller = &controller;
    }
    // Shutdown comes first, while all members still exist. The reminder time, the scan counter and
    // the sign-in's mutex and flags are declared after the controller and so are destroyed before
    // it, yet the worker threads use them. The process-wide hooks are cleared afterwards because
    // the provider factory captures this object and several tests build one Program after another.
    ~Program() {
        controller.Shutdown();
        SetUiTaskWindow(kNoWindow);
        qv::testing::SetNetworkProbe(nullptr);
        qv::testing::SetProviderFactory(nullptr);
        qv::testing::SetProtectionKeyDir("");
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
    }

    // A sign-in as the OAuth method waits: for the browser, or until cancelled.
    void RegisterMethods(Bridge& b) {
        // Runs on a worker, since it blocks. It announces that it waits, then sleeps until the
        // cancel or for 300 seconds; the same condition variable serves both directions, which is
        // why both sides use notify_all and a flag.
        b.Register("accounts.addGoogle", [this](const json&, const RpcContext&) -> json {
            std::unique_lock lock(signInMutex);
            signInWaiting = true;
            signInWake.notify_all();
            // Releases the mutex while it sleeps, so the test can read signInWaiting and the
            // cancel can set its flag. The predicate also covers a cancel that came before the
            // wait began: it then returns at once.
            signInWake.wait_for(lock, 300s, [this] { return signInCancelled; });
            signInEnded = true;
            return nullptr;
        });
    }

    // The sign-in as the account methods run it, waiting for a browser that
    // never comes; its outcome is logged.
    void RegisterRealSignIn(Bridge& b) {
        b.Register("accounts.addGoogle", [this](const json&, const RpcContext&) -> json {
            OAuthConfig config;
            config.authUrl = "http://127.0.0.1:9/auth";
            config.tokenUrl = "http://127.0.0.1:9/token";
            config.clientId = "client";
            SignInOptions options;
            // Being handed the address marks the point where the sign-in has got as far as the
            // browser. No browser is opened, so what remains is the cancel or the sign-in's own
            // time limit.
            options.openUrl = [this](const std::string&) {
                std::lock_guard lock(signInMutex);
                signInWaiting = true;
                signInWake.notify_all();
            };
            // The exception is kept inside the call and turned into a log line, so that
            // signInEnded below is set whether the sign-in succeeds or fails.
            try {
                AuthorizeInteractive(config, options);
                log.Add("signIn succeeded");
            } catch (const std::exception& e) {
                log.Add(std::string("signIn failed: ") + e.what());
            }
            std::lock_guard lock(signInMutex);
            signInEnded = true;
            return nullptr;
        });
    }

    // The loop has to turn before Running can become true, because the web environment completes
    // through a task posted to this thread. A failed ASSERT in here leaves only this helper, not
    // the calling test.
    void Start(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(controller.Init(args));
        controller.OnMainWindowCreated(&main);
        ASSERT_TRUE(RunUntil([&] { return controller.Running(); }));
    }

    // Writes the account and one calendar straight to the database, not through a service, so no
    // change event reaches the windows and the tests can count events exactly. The calendar's id
    // follows from the account's: "google1" gets "cal-google1".
    void AddAccount(const std::string& id, const std::string& provider) {
        Account a;
        a.id = id;
        a.provider = provider;
        a.name = id;
        a.lastSync = kStart;
        db.SaveAccount(a);
        Calendar c;
        c.id = "cal-" + id;
        c.accountId = id;
        c.name = id;
        db.SaveCalendar(c);
    }

    // An event starting in ten minutes with a ten-minute reminder: due now.
    json SaveEventIn(const std::string& calendarId, const std::string& title) {
        // With the initial time 1,780,000,000 the event starts at 1,780,000,600, and ten minutes
        // before that is exactly the engine's present time, so the reminder needs no advance of
        // any clock.
        const int64_t start = reminderNow.load() + 600;
        return events.SaveEvent({{"event",
                                  {{"calendarId", calendarId},
                                   {"title", title},
                                   {"start", FormatTimeText(false, start)},
                                   {"end", FormatTimeText(false, start + 3600)},
                                   {"reminders", {10}}}}});
    }

    std::vector<std::string> CalledIds() { return script.CalledIds(); }

    // The order of the members matters. The home comes first, then the environment variables that
    // point into it, then the services that read them; destruction runs the other way, so the
    // folder goes last.
    test::TempDir home;
    test::ScopedEnv dataHome;
    test::ScopedEnv configHome;
    Log log;
    Db db;
    EventService events;
    ReminderEngine reminders;
    test::ManualClock clock;
    NetworkMonitor network;
    SyncScheduler scheduler;
    test::ProviderScript script;
    Bridge bridge;
    test::RecordingDesktop desktop;
    RecordingShell shell;
    test::RecordingDesktop::Scoped scopedDesktop;
    AppController controller;
    RecordingMainWindow main;

    // The reminder engine's time, read on its own thread. It is separate from the manual clock, so
    // advancing the scheduler does not move any reminder.
    std::atomic<int64_t> reminderNow{kStart};
    std::atomic<int> reminderScans{0};
    // Guards the three flags below, which the test thread, the worker with the sign-in and the
    // cancel all touch.
    std::mutex signInMutex;
    std::condition_variable signInWake;
    bool signInWaiting = false;
    bool signInCancelled = false;
    bool signInEnded = false;
};

// One continuous life with several stages. Each stage clears the recorded events or calls before
// it acts, so that the next one can wait for exact counts from zero.
TEST(AppController, WholeLife) {
    // The zone catalogue loads once, here, so that the first scan is short.
    UtcToLocal("Asia/Seoul", 0);
    Program p;
    p.Start();

    // Init and the start of the views and services, in order.
    const std::vector<std::string> started = p.log.Lines();
    // Stops the test before the fixed positions below are read from a list that is too short.
    ASSERT_GE(started.size(), 4u);
    EXPECT_EQ(started[0], "detectLanguage");
    EXPECT_EQ(started[1], "environment WebKit");
    EXPECT_EQ(started[2], "createWebView");
    EXPECT_EQ(started.back(), "applyTheme reminders=on");
    EXPECT_TRUE(p.desktop.Watching());
    EXPECT_EQ(p.db.ListAccounts().size(), 2u);  // the default local and holiday accounts
    EXPECT_EQ(UiTaskWindow(), p.main.Id());

    p.AddAccount("local1", "local");
    p.AddAccount("google1", "google");
    // The start's forced pass of every account, 3 seconds after the start.
    p.clock.Advance(3);
    ASSERT_TRUE(RunUntil([&] { return p.CalledIds().size() == 1; }));
    EXPECT_EQ(p.CalledIds(), std::vector<std::string>{"google1"});
    // The pass reaches the windows as "sync.status", then the two change events.
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("tasks.changed").size() == 1; }));
    // The wait above was for "tasks.changed", the last message of a pass, so the two statuses and
    // "events.changed" have already arrived and can be checked without further waiting.
    const std::vector<json> statuses = p.main.host.Events("sync.status");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], json({{"accountId", "google1"}, {"status", "syncing"}}));
    EXPECT_EQ(statuses[1].at("status"), "ok");
    EXPECT_EQ(p.main.host.Events("events.changed"), std::vector<json>{json::object()});
    p.script.ClearCalls();
    p.main.host.received.clear();

    // A local change in a local calendar: one "events.changed", the reminder
    // engine woken (its reminder fires at once), no sync.
    // A wake-up that comes before the engine's thread waits is lost too, so
    // it is repeated until the first scan has begun.
    ASSERT_TRUE(RunUntil([&] {
        p.reminders.Wake();
        return p.reminderScans.load() > 0;
    }));
    std::this_thread::sleep_for(300ms);  // let the first scan end: a wake-up during a scan is lost
    p.SaveEventIn("cal-local1", "Dentist");
    ASSERT_TRUE(RunUntil([&] { return !p.main.host.Events("reminder.fired").empty(); }));
    EXPECT_EQ(p.main.host.Events("events.changed"), std::vector<json>{json({{"calendarId", "cal-local1"}})});
    EXPECT_EQ(p.main.host.Events("reminder.fired")[0].at("title"), "Dentist");
    ASSERT_EQ(p.controller.FiredReminders().size(), 1u);
    // Sixty seconds are far beyond the three-second delay of a sync after a change. Settle belongs
    // to every check that nothing happened: without it an empty list might only mean that the
    // scheduler had not reacted yet.
    p.clock.Advance(60);
    p.clock.Settle();
    EXPECT_TRUE(p.CalledIds().empty());

    // A local change in a synchronised calendar: a sync of its account 3 seconds later.
    p.main.host.received.clear();
    p.SaveEventIn("cal-google1", "Review");
    ASSERT_TRUE(RunUntil([&] { return !p.main.host.Events("events.changed").empty(); }));
    EXPECT_EQ(p.main.host.Events("events.changed")[0], json({{"calendarId", "cal-google1"}}));
    // Tests the delay from both sides: nothing after 2 seconds, and the sync once 1 more makes it
    // 3.
    p.clock.Advance(2);
    p.clock.Settle();
    EXPECT_TRUE(p.CalledIds().empty());
    p.clock.Advance(1);
    ASSERT_TRUE(RunUntil([&] { return p.CalledIds().size() == 1; }));
    EXPECT_EQ(p.CalledIds()[0], "google1");
    EXPECT_FALSE(p.script.Calls()[0].forced);
    // The pass has to be over before the network goes down and up again, because coming online
    // during a running pass asks for no further sync.
    ASSERT_TRUE(RunUntil([&] { return !p.scheduler.IsRunning(); }));
    p.script.ClearCalls();

    // A network change reaches the windows as "network.status"; coming back
    // online asks for a forced sync of every account now.
    p.main.host.received.clear();
    gOnline = false;
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("network.status").size() == 1; }));
    const json offline = p.main.host.Events("network.status")[0];
    EXPECT_EQ(offline.at("online"), false);
    EXPECT_EQ(offline.at("reason"), "noNetwork");
    // Two events were saved in this test, but "Dentist" lies in a purely local calendar and is not
    // counted.
    EXPECT_EQ(offline.at("pending"), 1);  // the event of the synchronised calendar waits for upload
    EXPECT_EQ(offline.at("syncing"), false);
    gOnline = true;
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("network.status").size() == 2; }));
    EXPECT_EQ(p.main.host.Events("network.status")[1].at("online"), true);
    // The manual clock is not advanced here, so the sync has to start without the three-second
    // delay that follows a local change.
    ASSERT_TRUE(RunUntil([&] { return p.CalledIds().size() == 1; }));
    EXPECT_TRUE(p.script.Calls()[0].forced);

    // Shutdown, in order.
    p.log.Add("--");
    p.desktop.ClearCalls();
    p.controller.Shutdown();
    EXPECT_TRUE(p.controller.Stopped());
    EXPECT_FALSE(p.reminders.Running());
    EXPECT_EQ(p.desktop.Calls(), std::vector<std::string>{"unwatchDesktop"});
    // Keeps only what was logged after the "--" marker. The expected lines then fix the order of
    // the stop: the engine is already off when the last publish runs, the sign-in is cancelled
    // next, and the windows are destroyed after that.
    std::vector<std::string> stop = p.log.Lines();
    stop.erase(stop.begin(), std::find(stop.begin(), stop.end(), "--") + 1);
    // The reminder that fired above opened the pop-up (the default style).
    EXPECT_EQ(stop, (std::vector<std::string>{"publish '' unforced reminders=off", "cancelSignIn",
                                              "destroy popup reminder-popup"}));
}

// The signal has to travel through the loop to the main window's ExitApp and from there into
// Shutdown. Left to its default action SIGTERM would end the test process, so reaching the checks
// at all shows that it is handled.
TEST(AppController, SigtermRunsTheOrderlyExitWhileASignInWaits) {
    Program p;
    p.Start();
    Widget w;
    w.id = "w1";
    w.type = "miniMonth";
    p.controller.CreateWidgetWindow(w);
    p.controller.CreateWidgetWindow(w);  // open already: nothing
    ASSERT_EQ(p.controller.Widgets().size(), 1u);

    p.bridge.OnMessage(p.main.Id(), R"({"id": 1, "method": "accounts.addGoogle", "params": {}})");
    {
        std::unique_lock lock(p.signInMutex);
        // Makes sure the worker is really inside the sign-in before the signal is sent; otherwise
        // the stop could come before the call and the test would show nothing about ending a wait.
        ASSERT_TRUE(p.signInWake.wait_for(lock, 5s, [&] { return p.signInWaiting; }));
    }

    p.log.Add("--");
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    // The loop must run here, since the reaction to the signal is carried out on this thread.
    ASSERT_TRUE(RunUntil([&] { return p.controller.Stopped(); }));
    const auto took = std::chrono::steady_clock::now() - signalled;

    // Every thread is joined: the sign-in's call has returned, the engine's
    // thread has ended, and nothing more is queued for a worker.
    EXPECT_LT(took, 1s);
    // Read without the mutex: the worker that sets it has been joined, so nothing can write it any
    // more.
    EXPECT_TRUE(p.signInEnded);
    EXPECT_FALSE(p.reminders.Running());
    std::vector<std::string> stop = p.log.Lines();
    stop.erase(stop.begin(), std::find(stop.begin(), stop.end(), "--") + 1);
    EXPECT_EQ(stop, (std::vector<std::string>{"exitApp", "publish '' unforced reminders=off", "cancelSignIn",
                                              "destroy widget w1"}));
    EXPECT_TRUE(p.controller.Widgets().empty());
}

// Here the controller's own cancel is at work, because Program leaves cancelSignIn unset. The
// cancel shows up as an exception from AuthorizeInteractive, which the registered method logs.
TEST(AppController, ShutdownEndsARealSignInThatWaitsForTheBrowser) {
    Program p(/*realSignIn=*/true);
    p.Start();
    p.bridge.OnMessage(p.main.Id(), R"({"id": 1, "method": "accounts.addGoogle", "params": {}})");
    {
        std::unique_lock lock(p.signInMutex);
        ASSERT_TRUE(p.signInWake.wait_for(lock, 5s, [&] { return p.signInWaiting; }));
    }
    const auto began = std::chrono::steady_clock::now();
    p.controller.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);  // not the five minutes of the sign-in
    EXPECT_TRUE(p.signInEnded);
    const std::vector<std::string> lines = p.log.Lines();
    // Exactly one line may start with the prefix: the sign-in ended once, and by failing.
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("signIn failed: ", 0) == 0; }),
              1);
}

TEST(AppController, StartupFlagAndKeptArguments) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        json option;  // stored "startupOption"; null: none
        // Hidden takes both the flag and a fitting option: "--startup" with "tray" gives true,
        // while "tray" without the flag, or the flag with "main", gives false.
        bool hidden;
        std::vector<std::string> kept;
    } kCases[] = {
        {"tray", {"--startup"}, "tray", true, {}},
        {"widgets only, other spelling", {"/startup"}, "widgetsOnly", true, {}},
        {"main", {"--startup"}, "main", false, {}},
        {"no flag", {}, "tray", false, {}},
        {"capitals do not count", {"--STARTUP"}, "tray", false, {}},
        {"ill-typed option", {"--startup"}, 5, false, {}},
        {"absolute paths stay, flags and empty go",
         {"", "-x", "/home/u/My Files/a.ics", "webcal://h/f", "/startup", "quorvanta://event/1"},
         nullptr, false, {"/home/u/My Files/a.ics", "webcal://h/f", "quorvanta://event/1"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Program p;
        if (!c.option.is_null()) {
            // The setting has to be in the file before Init reads it. The seed lives only in this
            // block, so its connection is closed before the controller opens the same file. The
            // two folders are made one by one because mkdir creates a single level.
            Db seed;
            ::mkdir(p.home.File("data").c_str(), 0700);
            ::mkdir(p.home.File("data/Quorvanta").c_str(), 0700);
            seed.Open(p.home.File("data/Quorvanta/quorvanta.db"));
            seed.SetSetting("startupOption", c.option);
        }
        // Init alone is enough: both answers are settled there, before any main window exists.
        ASSERT_TRUE(p.controller.Init(c.args));
        EXPECT_EQ(p.controller.StartHidden(), c.hidden);
        EXPECT_EQ(p.controller.PendingArgs(), c.kept);
    }
}

// Each case stores one setting of the wrong type or shape and then goes through a full start, a
// showing of the desktop and a stop. Throwing or hanging at any of these steps fails the case.
TEST(AppController, IllTypedStoredValuesNeverStopAStart) {
    const struct {
        const char* key;
        json value;
    } kCases[] = {
        {"nativeStrings", "text"},
        {"nativeStrings", {{"strings", {1, 2}}}},
        {"nativeStrings", {{"strings", {{"app.dbOpenFailed", 5}}}}},
        {"startupOption", {{"a", 1}}},
        {"defaultCalendarId", 7},
        {"remindersEnabled", "on"},
        {"syncIntervalMin", "often"},
        {"widgetsOnShowDesktop", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        Program p;
        {
            Db seed;
            ::mkdir(p.home.File("data").c_str(), 0700);
            ::mkdir(p.home.File("data/Quorvanta").c_str(), 0700);
            seed.Open(p.home.File("data/Quorvanta/quorvanta.db"));
            seed.SetSetting(c.key, c.value);
        }
        p.Start({"--startup"});
        EXPECT_FALSE(p.controller.StartHidden());
        // The setting "widgetsOnShowDesktop" is looked up when the desktop is shown, not at the
        // start, so its ill-typed case needs this call to be exercised.
        p.controller.OnDesktopForeground(true);
        p.controller.Shutdown();
        EXPECT_TRUE(p.controller.Stopped());
    }
}

TEST(AppController, MainPageReadyHandsTheFirstStartsArgumentsOverOnce) {
    Program p;
    p.Start({"--startup", "/tmp/a b.ics", "webcals://h/F"});
    // The page reports itself loaded twice, as it would after a reload. The arguments go out with
    // the first report, one call for each, and the second finds the kept list empty.
    p.main.pageLoaded();
    p.main.pageLoaded();
    std::vector<std::string> handed;
    for (const std::string& line : p.log.Lines())
        if (line.rfind("args ", 0) == 0) handed.push_back(line);
    EXPECT_EQ(handed, (std::vector<std::string>{R"(args ["/tmp/a b.ics"])", R"(args ["webcals://h/F"])"}));
    EXPECT_TRUE(p.controller.PendingArgs().empty());
}

TEST(AppController, ShowMainAndNavigate) {
    Program p;
    p.Start();
    const std::string id = std::to_string(p.main.Id());
    platform::WindowState minimized;
    // Starting out minimised makes the first call restore the window. By the second call the fake
    // no longer counts it as minimised, so a plain show is expected instead.
    minimized.exists = minimized.minimized = true;
    p.desktop.SetWindowState(p.main.Id(), minimized);
    p.desktop.ClearCalls();

    p.controller.ShowMainAndNavigate({{"view", "reminders"}});
    EXPECT_EQ(p.desktop.Calls(), (std::vector<std::string>{"show " + id + " restore", "present " + id}));
    p.desktop.ClearCalls();
    // Null means show without navigating: the window is presented and focused again, but the page
    // still ends with a single "app.navigate".
    p.controller.ShowMainAndNavigate(nullptr);
    EXPECT_EQ(p.desktop.Calls(), (std::vector<std::string>{"show " + id + " show", "present " + id}));
    RunPending();
    EXPECT_EQ(p.main.host.Events("app.navigate"), std::vector<json>{json({{"view", "reminders"}})});
    const std::vector<std::string> lines = p.log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "focusView"), 2);
}

TEST(AppController, ChangePayloadsAndPendingCount) {
    Program p;
    p.Start();
    p.AddAccount("hol", "holiday");
    p.AddAccount("feed", "webcal");
    // The start's pass syncs the feed; after it nothing more is due for a while.
    p.clock.Advance(3);
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("tasks.changed").size() == 1; }));
    p.script.ClearCalls();
    p.main.host.received.clear();

    // None of these leads to a sync: no calendar named, a holiday calendar, a subscribed feed, an
    // id that is not a string, and an unknown id. Each still has to reach the windows unchanged
    // and in order.
    const json kPayloads[] = {json::object(), {{"calendarId", "cal-hol"}}, {{"calendarId", "cal-feed"}},
                              {{"calendarId", 7}}, {{"calendarId", "no-such-calendar"}}};
    for (const json& payload : kPayloads) p.controller.OnLocalDataChanged(payload);
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("events.changed").size() == std::size(kPayloads); }));
    EXPECT_EQ(p.main.host.Events("events.changed"), std::vector<json>(std::begin(kPayloads), std::end(kPayloads)));
    // Ten times the three-second delay, so a sync wrongly asked for by one of the payloads would
    // have shown itself.
    p.clock.Advance(30);
    p.clock.Settle();
    EXPECT_TRUE(p.CalledIds().empty());

    // Dirty events and tasks together, tombstones included.
    Event e;
    e.calendarId = "cal-hol";
    e.dirty = true;
    p.db.SaveEvent(e);
    Event gone = e;
    // With the id cleared, the copy is stored as a second event; with the id of the first it would
    // replace it, and the count below would be 2.
    gone.id.clear();
    gone.deleted = true;
    p.db.SaveEvent(gone);
    TaskList list;
    list.id = "list";
    list.accountId = "hol";
    p.db.SaveTaskList(list);
    Task t;
    t.listId = "list";
    t.dirty = true;
    t.deleted = true;
    p.db.SaveTask(t);
    // One live event, one deleted event and one deleted task make 3. The count goes by the dirty
    // mark, so rows of the holiday account are included.
    EXPECT_EQ(p.controller.GetNetworkStatus().at("pending"), 3);
}

TEST(AppController, GoingOnlineDuringAPassOrGoingOfflineAsksForNothing) {
    Program p;
    p.Start();
    p.AddAccount("google1", "google");
    std::mutex mutex;
    std::condition_variable wake;
    // Both flags are guarded by the mutex above and share one condition variable: the provider
    // reports that it was entered, and the test tells it to go on.
    bool entered = false, released = false;
    // Holds the pass open inside the provider for as long as the test needs it. The captured
    // locals belong to this test, so the pass must be released and finished before it ends.
    p.script.OnSync("google1", [&](Account&) {
        std::unique_lock lock(mutex);
        entered = true;
        wake.notify_all();
        wake.wait(lock, [&] { return released; });
    });
    p.clock.Advance(3);  // the start's pass begins and waits in the provider
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, 5s, [&] { return entered; }));
    }
    // Called directly because the probe has been online all along and would report no change.
    p.controller.OnNetworkStatus(true);  // as the network thread reports it
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("network.status").size() == 1; }));
    EXPECT_EQ(p.main.host.Events("network.status")[0].at("syncing"), true);
    {
        // Without this release the pass would stay blocked in the provider, and the wait below for
        // its last event could not succeed.
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("tasks.changed").size() == 1; }));
    p.controller.OnNetworkStatus(false);
    ASSERT_TRUE(RunUntil([&] { return p.main.host.Events("network.status").size() == 2; }));
    // Lets any sync asked for by either report come to light before the list of calls is compared.
    p.clock.Advance(1);
    p.clock.Settle();
    EXPECT_EQ(p.CalledIds(), std::vector<std::string>{"google1"});  // the start's pass only
}

TEST(AppController, WithoutAWebRuntimeTheProgramEndsWithoutOpeningAnything) {
    Program p;
    p.shell.runtime = false;
    // Init still succeeds: the runtime is only looked for once the main window exists.
    ASSERT_TRUE(p.controller.Init({}));
    p.controller.OnMainWindowCreated(&p.main);
    ASSERT_TRUE(RunUntil([&] { return p.controller.Stopped(); }));
    // The user is asked once, and the fake's answer leads to nothing being opened. The program
    // then ends through ExitApp without having created a view.
    EXPECT_EQ(p.desktop.CallsStartingWith("ask").size(), 1u);
    EXPECT_TRUE(p.desktop.CallsStartingWith("open").empty());
    const std::vector<std::string> lines = p.log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "exitApp"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "createWebView"), lines.end());
}

// Covers both ways in which the fake environment can fail. Either way the user gets an error that
// carries the reason in brackets, and neither the controller nor the reminder engine counts as
// running.
TEST(AppController, AFailedEnvironmentLeavesTheServicesUnstarted) {
    for (const bool failsAtOnce : {true, false}) {
        SCOPED_TRACE(failsAtOnce ? "at once" : "on completion");
        Program p;
        p.shell.createStarts = !failsAtOnce;
        p.shell.createSucceeds = false;
        ASSERT_TRUE(p.controller.Init({}));
        p.controller.OnMainWindowCreated(&p.main);
        ASSERT_TRUE(RunUntil([&] { return !p.desktop.CallsStartingWith("message error").empty(); }));
        EXPECT_NE(p.desktop.CallsStartingWith("message error")[0].find(failsAtOnce ? "(no display)" : "(refused)"),
                  std::string::npos);
        // Runs whatever is still queued, so that a service start posted after the error would be
        // noticed by the two checks below.
        RunPending();
        EXPECT_FALSE(p.controller.Running());
        EXPECT_FALSE(p.reminders.Running());
        p.controller.Shutdown();  // nothing to join; completes
        EXPECT_TRUE(p.controller.Stopped());
    }
}

TEST(AppController, InitFailureNamesTheDatabase) {
    Program p;
    // A folder where the database file should be: it cannot be opened.
    ::mkdir(p.home.File("data").c_str(), 0700);
    ::mkdir(p.home.File("data/Quorvanta").c_str(), 0700);
    ::mkdir(p.home.File("data/Quorvanta/quorvanta.db").c_str(), 0700);
    try {
        // Expected to throw. InitFailureText then turns the exception into the text for the user:
        // a fixed first line, followed by some detail, which the length check below demands.
        p.controller.Init({});
        FAIL() << "Init succeeded";
    } catch (const std::exception& e) {
        const std::string text = InitFailureText(e);
        EXPECT_EQ(text.rfind("Cannot open the database.\n", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("Cannot open the database.\n").size());
    }
}

TEST(AppController, ShowingTheDesktopRaisesOnlyWidgetsNotKeptOnTop) {
    Program p;
    p.Start();
    Widget plain;
    plain.id = "a";
    plain.type = "month";
    Widget onTop = plain;
    onTop.id = "b";
    onTop.topmost = true;
    p.controller.CreateWidgetWindow(plain);
    p.controller.CreateWidgetWindow(onTop);
    // The id is handed out when the window registers, so it has to be asked for before the
    // expected calls can be spelled out.
    const std::string plainId = std::to_string(p.controller.Widgets().at("a")->Id());
    p.desktop.ClearCalls();

    p.desktop.ReportShowingDesktop(true);
    p.desktop.ReportShowingDesktop(true);  // no change: nothing
    p.desktop.ReportShowingDesktop(false);
    EXPECT_EQ(p.desktop.Calls(), (std::vector<std::string>{"above " + plainId + " on", "above " + plainId + " off"}));

    p.desktop.ClearCalls();
    p.db.SetSetting("widgetsOnShowDesktop", false);
    // With the setting off nothing is raised, and this showing does not count as done: the next
    // report of true, after the setting has changed, still raises the widget, unlike the repeated
    // report further up.
    p.desktop.ReportShowingDesktop(true);
    p.db.SetSetting("widgetsOnShowDesktop", "no");  // ill-typed: the default, on
    p.desktop.ReportShowingDesktop(true);
    EXPECT_EQ(p.desktop.Calls(), std::vector<std::string>{"above " + plainId + " on"});
}

TEST(AppController, TheFiredListKeepsTheNewestFifty) {
    Program p;
    p.Start();
    // Sends the keys 0 to 50, one more than the limit of fifty. The oldest, 0, is dropped from the
    // front, so the list runs from 1 to 50.
    for (int i = 0; i < 51; ++i) p.controller.OnReminderFired({{"key", std::to_string(i)}});
    ASSERT_EQ(p.controller.FiredReminders().size(), kMaxFiredReminders);
    EXPECT_EQ(p.controller.FiredReminders().front().at("key"), "1");
    EXPECT_EQ(p.controller.FiredReminders().back().at("key"), "50");
}

}  // namespace
}  // namespace qv
