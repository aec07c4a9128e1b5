// tests/app/main_window_tray_test.cpp - the tray icon and balloons on the real
// GTK desktop: silent without a session bus; with a private bus (a
// dbus-daemon started here) and a stand-in notification server, a balloon
// arrives with its body escaped. Skips without a display or dbus-daemon.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge.h"
#include "app/language.h"
#include "app/main_window.h"
#include "foundation/db.h"
#include "platform/desktop_gtk.h"
#include "platform/tray_icon.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Exercises the tray, balloons and the resume signal over real D-Bus traffic, with private daemons
// in place of the user's buses. SessionBus starts a daemon and reads its address, an environment
// variable then points the libraries at it, and NotificationServer answers there from its own
// thread while the test thread pumps the GTK main context. Order matters: the variable must be set
// before the first connection is made, and the server must own its name before a balloon is sent.
// Results cross between the threads only as copies taken under a mutex.
extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;

// Polls the condition while running the default main context, and returns false once the limit has
// passed. It sleeps for a millisecond only when no event was waiting, so a busy loop is worked off
// without pauses.
template <typename Pred>
bool RunUntil(Pred pred, std::chrono::milliseconds limit = 10000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A private session bus for one test, ended by its pid.
class SessionBus {
public:
    // Any failure, from the pipe to a missing program, leaves the address empty, which the tests
    // take as the sign to skip.
    SessionBus() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, which is where
        // --print-address=1 makes the daemon print.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // With --nofork the daemon stays the spawned process itself, so pid_ is the one to signal
        // at the end.
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copy of the write end; otherwise a daemon that dies early
        // would never cause an end of file and the read below would hang.
        close(out[1]);
        // Read byte by byte up to the newline, since a running daemon keeps the pipe open and
        // waiting for its end would block.
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(out[0]);
    }
    ~SessionBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Collects the exit status, so no zombie is left and the daemon is gone before the test
        // moves on.
        waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

private:
    // Stays at or below zero when nothing was started. The destructor relies on that, as kill with
    // -1 would signal every process it may reach.
    pid_t pid_ = -1;
    std::string address_;
};

// GDBus needs this description to register the object. The argument types of Notify have to match
// the format string that Call unpacks.
constexpr const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)";

// Owns org.freedesktop.Notifications on the bus from a thread of its own (the
// program's calls are synchronous) and records summary and body of each Notify.
class NotificationServer {
public:
    // Returns only when the thread has reported success or failure, so ready() has its final
    // answer at once. The address is captured by value because the thread may outlive the caller's
    // string.
    explicit NotificationServer(const std::string& address) {
        thread_ = std::thread([this, address] { Run(address); });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return state_ != 0; });
    }
    ~NotificationServer() {
        // loop_ is assigned before the state is published, and the constructor waited for that
        // state, so the pointer is visible here. After a failure no loop runs and the join just
        // waits for the clean-up.
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() const { return state_ == 1; }
    std::vector<std::pair<std::string, std::string>> received() {
        // Returns a copy, because the server thread may append while the caller looks at the
        // result.
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        // GDBus passes back the pointer given at registration. This runs on the server's thread,
        // hence the lock around the list below.
        auto* server = static_cast<NotificationServer*>(self);
        const std::string name = method;
        if (name == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            // The & forms borrow strings from the message instead of copying them, so nothing is
            // freed and both pointers last only as long as the message. A null skips that
            // argument; summary and body are the fourth and fifth.
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, nullptr,
                          nullptr, nullptr);
            {
                // The inner braces release the lock before the reply is sent.
                std::lock_guard lock(server->mutex_);
                server->received_.emplace_back(summary, body);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else if (name == "GetCapabilities") {
            // With "body-markup" on offer the body is read as markup, so characters such as < and
            // & have to arrive escaped.
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
        } else {
            // The remaining method, CloseNotification, returns no values, so an empty reply
            // completes it.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void Run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // Must come before the connection and the registration: GDBus dispatches method calls in
        // the context that was the thread's default at registration. Without it they would land in
        // the main context, which the test thread blocks during synchronous calls.
        g_main_context_push_thread_default(context);
        // A connection of its own, not the shared session connection that the program under test
        // uses.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
        const GDBusInterfaceVTable vtable{Call, nullptr, nullptr, {}};
        GVariant* owned = nullptr;
        if (bus && node) {
            // The object is registered before the name is requested, so a client that sees the
            // name also finds the object.
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        }
        // Created before the state is published, because the destructor may use loop_ as soon as
        // the constructor has returned.
        loop_ = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(mutex_);
            // Null covers a failed connection, a bad description and a request without a reply
            // within five seconds.
            state_ = owned ? 1 : 2;
        }
        cv_.notify_all();
        if (owned) {
            g_variant_unref(owned);
            // Blocks here serving calls until the destructor quits the loop; in the failure case
            // the thread goes straight to the clean-up.
            g_main_loop_run(loop_);
        }
        if (node) g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    int state_ = 0;  // 1 serving, 2 failed
    std::vector<std::pair<std::string, std::string>> received_;
};

bool HaveDisplay() {
    // GTK is initialised once for the whole binary, and later tests reuse the answer.
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

TEST(MainWindowTray, WithoutASessionBusThereIsNoIconAndNoFailure) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    test::TempDir runtime;
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "");
    // The runtime directory is where a session bus socket is usually looked for; an empty
    // temporary one holds none.
    test::ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path());
    platform::TrayIcon icon;
    icon.tooltip = "Quorvanta";
    icon.menu = MainTrayMenu();
    EXPECT_FALSE(platform::ShowTrayIcon(icon));
    EXPECT_FALSE(platform::GtkDesktop().Notify("Quorvanta", "text"));

    test::TempDir data;
    Db db;
    db.Open(data.File("quorvanta.db"));
    Bridge bridge;
    MainWindowHooks hooks;
    hooks.quitLoop = [] {};
    // Declared after the database, bridge and hooks, so it is destroyed before them.
    MainDlg dlg(db, bridge, platform::GtkDesktop(), hooks, false);
    EXPECT_FALSE(dlg.TrayShown());
    dlg.Show();
    dlg.Close();  // to the tray with its hint: nothing shows, nothing fails
    EXPECT_FALSE(dlg.Visible());
    // The flag is stored even though the balloon could not be shown, so the hint is not tried
    // again.
    EXPECT_EQ(db.GetSetting("trayHintShown", false), true);
}

TEST(MainWindowTray, BalloonReachesTheNotificationServerEscaped) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    // Declared first so that it is destroyed last, after the window, the server and the restored
    // environment.
    SessionBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // The libraries keep the process's session connection; losing it with
    // the bus at the end of the test must not end the test binary.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Fatal, as the next call needs a real connection.
    ASSERT_TRUE(session);
    g_dbus_connection_set_exit_on_close(session, FALSE);
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.ready());

    test::TempDir data;
    Db db;
    db.Open(data.File("quorvanta.db"));
    Bridge bridge;
    MainWindowHooks hooks;
    hooks.quitLoop = [] {};
    MainDlg dlg(db, bridge, platform::GtkDesktop(), hooks, false);
    // A bus but no tray host: the icon exists for a host that may come later.
    EXPECT_TRUE(dlg.TrayShown());
    EXPECT_FALSE(platform::TrayIconConnected());

    // An event title and place from a remote calendar.
    dlg.ShowTrayBalloon("Review <b>", "Room <i>4</i> & \"A\"");
    dlg.ShowTrayBalloon("Quorvanta", "plain text");
    // The server records on its own thread, so both entries are awaited before a single copy is
    // examined.
    ASSERT_TRUE(RunUntil([&] { return server.received().size() >= 2; })) << server.received().size();
    const auto got = server.received();
    // The summary is plain text and must arrive untouched; only the body goes through escaping.
    EXPECT_EQ(got[0].first, "Review <b>");
    EXPECT_EQ(got[0].second, "Room &lt;i&gt;4&lt;/i&gt; &amp; &quot;A&quot;");
    EXPECT_EQ(got[1].first, "Quorvanta");
    EXPECT_EQ(got[1].second, "plain text");
    // The icon is taken down while its bus is still running.
    platform::RemoveTrayIcon();
    g_object_unref(session);
}

TEST(MainWindowTray, ResumeFromSleepArrivesOverTheSystemBus) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    SessionBus bus;  // stands in for the system bus
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
    // Set before the window is made, since the address is read when the system bus is first
    // connected to.
    test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    GDBusConnection* login = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(login);
    // The sender takes the well-known name of the login service, so a subscription that filters on
    // that name accepts the signals below.
    GVariant* owned = g_dbus_connection_call_sync(login, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.login1", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(owned);
    g_variant_unref(owned);

    test::TempDir data;
    Db db;
    db.Open(data.File("quorvanta.db"));
    Bridge bridge;
    std::vector<int> syncs;
    int wakes = 0;
    MainWindowHooks hooks;
    hooks.quitLoop = [] {};
    // The hooks write to locals declared before the window, which therefore outlive it.
    hooks.syncAll = [&](int delay) { syncs.push_back(delay); };
    hooks.wakeReminders = [&] { ++wakes; };
    MainDlg dlg(db, bridge, platform::GtkDesktop(), hooks, false);
    // The condition is never true, so this simply pumps the loop for 200 ms. A signal sent before
    // the subscription has reached the bus is lost, not kept for later.
    RunUntil([] { return false; }, 200ms);  // the subscription settles

    for (bool sleeping : {true, false}) {  // going to sleep does nothing; waking up does
        g_dbus_connection_emit_signal(login, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", g_variant_new("(b)", static_cast<gboolean>(sleeping)), nullptr);
    }
    // Emitting only queues the signals; the flush pushes them out before the wait begins.
    g_dbus_connection_flush_sync(login, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] { return wakes == 1; }));
    // One entry for two signals shows that only the waking one asked for a sync, with the same
    // delay of 10 as a direct resume.
    EXPECT_EQ(syncs, std::vector<int>{10});
    g_object_unref(login);
}

}  // namespace
}  // namespace qv
