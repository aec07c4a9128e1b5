// tests/app/settings_test.cpp - the settings methods and the system
// integration in a temporary XDG home, over a real database file: the fresh
// object, runAtStartup on and off, refused changes that change nothing, the
// kept secret, the order of side effects, the association files with
// mimeapps.list and xdg-mime, an awkward program path that survives Exec
// (checked by gio launching it), and ill-typed stored values under every
// native reader.
#include "app/settings.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge.h"
#include "app/post_to_ui.h"
#include "calendar/event_service.h"
#include "calendar/reminder_engine.h"
#include "foundation/backup.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/protected_value.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "platform/session_integration.h"
#include "platform/ui_queue.h"
#include "support/recording_page.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"
#include "sync/sync_scheduler_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::RunPending;
using test::RunUntil;
using nlohmann::json;

// True for a directory as well as a file. stat follows symbolic links, so a link whose target is
// gone counts as missing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as "", just like an empty one. The launch test relies on this
// when it polls for a file that is not there yet; use Exists to tell the two apart.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command line without a shell; its standard output, or "" on failure.
std::string Output(const std::vector<std::string>& argv, int* status = nullptr) {
    // GLib wants a null-terminated array of non-const pointers. They point into the strings of
    // argv, which outlive the call.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint wait = -1;
    // The program is looked up in PATH. The null environment lets it inherit this process's
    // variables, so the tools see the temporary XDG directories.
    const gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                      nullptr, &wait, nullptr);
    // This is the raw wait status, not the exit code: an exit code of 1 shows as 256 on Linux, so
    // compare it only with 0. It is -1 when the program could not be started, for instance because
    // it is not installed.
    if (status) *status = ran ? wait : -1;
    // out stays null if nothing was started. A program that ran and then failed still hands back
    // what it printed.
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

// Runs the settings methods against real services, with a manual clock and a recording page. Each
// test gets its own home directory, database and key directory. Process-wide state such as the
// hooks, translations and provider factory is reset in TearDown, so one test cannot colour the
// next.
class SettingsTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, whatever the order here. XDG_DATA_DIRS
    // points into the temporary home too, which keeps the machine's own desktop entries out of the
    // results.
    SettingsTest()
        : configHome_("XDG_CONFIG_HOME", home.File("config")),
          dataHome_("XDG_DATA_HOME", home.File("data")),
          dataDirs_("XDG_DATA_DIRS", home.File("system")),
          clock(kStart),
          network(60'000, 10),
          scheduler(db, network, clock),
          reminders(db),
          settings(Settings::Services{db, bridge, scheduler, reminders}) {}

    static constexpr int64_t kStart = 1'780'000'000;

    void SetUp() override {
        // The key directory and both hooks are in place before the database is opened, and the
        // cache is emptied so that no value decrypted in an earlier test is served.
        qv::testing::SetProtectionKeyDir(home.File("keys"));
        ProtectHook = DpapiProtect;
        UnprotectHook = DpapiUnprotect;
        ClearDecryptedValueCache();
        SetTranslations(json::object());
        db.Open(home.File("quorvanta.db"));
        // Text posted to this window goes to the bridge, which hands it to the recording page.
        // That happens only while the loop runs, hence RunPending in Changed.
        window_ = platform::RegisterWindow([this](WindowId w, std::string text) { bridge.Deliver(w, std::move(text)); });
        bridge.AttachWindow(window_, &host, "main", "");
        SetUiTaskWindow(window_);
        // The two side effects only note their names, so a test can check both that they ran and
        // in which order.
        settings.applyTheme = [this] { log.push_back("applyTheme"); };
        settings.reloadLanguage = [this] { log.push_back("reloadLanguage"); };
        // Nothing needs to exist at this path for most tests; it only has to appear in the Exec
        // lines. The launch test replaces it with real scripts.
        settings.programPath = "/opt/quorvanta/bin/quorvanta";
    }
    void TearDown() override {
        // Stop only asks; Join waits for the scheduler's thread to end. Both come before the
        // provider factory and the window are taken away, as a running pass could still use them.
        scheduler.Stop();
        scheduler.Join();
        qv::testing::SetProviderFactory(nullptr);
        // Cleared first, so no new work is aimed at the window while its pending posts and tasks
        // are dropped and it is unregistered.
        SetUiTaskWindow(kNoWindow);
        bridge.DetachWindow(window_);
        bridge.DropPendingPosts(window_);
        platform::DropPendingTasks(window_);
        platform::UnregisterWindow(window_);
        SetTranslations(json::object());
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        qv::testing::SetProtectionKeyDir("");
    }

    // Set and Get call the methods directly instead of through the bridge, so a refusal reaches
    // the test as a C++ exception and not as an error reply.
    json Set(const json& params) { return settings.Set(params, RpcContext{}); }
    json Get() { return settings.Get(json::object(), RpcContext{}); }
    // settings.changed events that have reached the page.
    size_t Changed() {
        // Running the loop delivers the events and also runs the posted side effects, so log fills
        // up here. The count covers the whole test and is not reset between calls.
        RunPending();
        return host.Events("settings.changed").size();
    }

    // Declared before the environment variables and the services, because their paths lie inside
    // it. Members go in reverse order, so it is also the last of them to be destroyed.
    test::TempDir home;

private:
    test::ScopedEnv configHome_;
    test::ScopedEnv dataHome_;
    test::ScopedEnv dataDirs_;

protected:
    Db db;
    test::ManualClock clock;
    NetworkMonitor network;
    SyncScheduler scheduler;
    ReminderEngine reminders;
    Bridge bridge;
    // Declared after the database, bridge, scheduler and reminder engine it is given, so it is
    // destroyed before them.
    Settings settings;
    test::RecordingPage host;
    std::vector<std::string> log;

private:
    WindowId window_ = kNoWindow;
};

TEST_F(SettingsTest, AFreshGetHasTheDefaultsAndTheDerivedMembers) {
    const json fresh = Get();
    EXPECT_EQ(DefaultSettings().size(), 37u);
    // 37 defaults and 6 more members, which Get works out itself, make 43.
    ASSERT_EQ(fresh.size(), 43u);
    const json defaults = DefaultSettings();
    for (const auto& [key, value] : defaults.items()) EXPECT_EQ(fresh.at(key), value) << key;
    EXPECT_EQ(fresh.at("googleClientSecretSet"), false);
    EXPECT_EQ(fresh.at("googleConfigured"), false);
    EXPECT_EQ(fresh.at("microsoftConfigured"), false);
    EXPECT_EQ(fresh.at("runAtStartup"), false);
    EXPECT_EQ(fresh.at("associations"), false);
    EXPECT_EQ(fresh.at("backupDefaultDir"), GetDefaultBackupDir());
    // at throws on a missing key, so use24h has to be present and null, not absent.
    EXPECT_TRUE(fresh.at("use24h").is_null());
}

TEST_F(SettingsTest, RunAtStartupOnOffAndOffAgain) {
    const std::string file = home.File("config/autostart/quorvanta.desktop");
    json result = Set({{"key", "runAtStartup"}, {"value", true}});
    EXPECT_EQ(result.at("runAtStartup"), true);
    ASSERT_TRUE(Exists(file));
    // Only the path is inside the quotes; the flag stands outside them as an argument of its own.
    EXPECT_NE(ReadAll(file).find("Exec=\"/opt/quorvanta/bin/quorvanta\" --startup\n"), std::string::npos);
    EXPECT_FALSE(db.AllSettings().contains("runAtStartup"));  // the file is the state

    result = Set({{"key", "runAtStartup"}, {"value", false}});
    EXPECT_EQ(result.at("runAtStartup"), false);
    EXPECT_FALSE(Exists(file));
    result = Set({{"key", "runAtStartup"}, {"value", false}});  // no file: no error
    EXPECT_EQ(result.at("runAtStartup"), false);
    // Three calls give three events, including the last one, which had nothing to change.
    EXPECT_EQ(Changed(), 3u);
}

TEST_F(SettingsTest, ARefusedChangeChangesNothingAndSendsNoEvent) {
    // A stored theme other than the "dark" used in the cases makes a half-applied change visible.
    db.SetSetting("theme", "light");
    const json before = db.AllSettings();
    // Several cases pair a good member with a bad one. With theme "dark" and closeToTray "no",
    // writing theme before closeToTray is checked would leave "dark" in the database, so
    // everything must be checked before the first write.
    const struct {
        const char* name;
        json params;
    } kCases[] = {
        {"runAtStartup not a boolean", {{"key", "runAtStartup"}, {"value", "yes"}}},
        {"associations not a boolean", {{"key", "associations"}, {"value", 1}}},
        {"one bad member among good ones", {{"values", {{"theme", "dark"}, {"closeToTray", "no"}}}}},
        {"a bad key after good values", {{"values", {{"theme", "dark"}}}, {"key", "backupKeep"}, {"value", "ten"}}},
        {"an interval that is not an integer", {{"key", "syncIntervalMin"}, {"value", 1.5}}},
        {"a string that is a number", {{"key", "theme"}, {"value", 5}}},
        {"the publishing entries", {{"key", "publish"}, {"value", {{"cal", {{"path", "/etc/passwd"}}}}}}},
        {"the window placement", {{"values", {{"mainWindow", {{"x", 1}}}}}}},
        {"the string table", {{"key", "nativeStrings"}, {"value", json::object()}}},
        {"values not an object", {{"values", {1, 2}}}},
        {"values a string", {{"values", "theme=dark"}}},
        {"params not an object", json::array({1})},
        {"a key without a value", {{"values", {{"theme", "dark"}}}, {"key", "theme"}}},
        {"a key that is not a string", {{"key", 3}, {"value", true}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(Set(c.params));
        // Compares the whole stored set, not just the key that was sent.
        EXPECT_EQ(db.AllSettings(), before);
    }
    // These two switches live in desktop files, so the comparison of stored settings above would
    // not notice them.
    EXPECT_FALSE(platform::IsAutostartEnabled());
    EXPECT_FALSE(platform::AreAssociationsRegistered());
    EXPECT_EQ(Changed(), 0u);
    EXPECT_TRUE(log.empty());
    try {
        // The first case above already demands that this call throws; here only the wording
        // counts, which is that of the JSON library's type error.
        Set({{"key", "runAtStartup"}, {"value", "yes"}});
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("type must be boolean, but is string"), std::string::npos);
    }
}

TEST_F(SettingsTest, TheSecretStaysStoredAndHidden) {
    Set({{"values", {{"googleClientId", "client"}, {"googleClientSecret", "s3cret"}}}});
    // Reads the row itself, because GetSetting returns the secret in plain form, as the check
    // further down shows.
    Statement raw(db, "SELECT value FROM settings WHERE key='googleClientSecret'");
    ASSERT_TRUE(raw.Step());
    // The column holds JSON text, so it is parsed first. rfind with position 0 looks only at the
    // start, which makes this a prefix test.
    EXPECT_EQ(json::parse(raw.ColumnText(0)).get<std::string>().rfind("enc:", 0), 0u);

    json result = Get();
    // The page gets an empty string and a flag instead of the secret. A page that sends its
    // settings back unedited therefore sends "", and that must not wipe the stored value.
    EXPECT_EQ(result.at("googleClientSecret"), "");
    EXPECT_EQ(result.at("googleClientSecretSet"), true);
    EXPECT_EQ(result.at("googleConfigured"), true);

    result = Set({{"key", "googleClientSecret"}, {"value", ""}});  // "" = unchanged
    EXPECT_EQ(db.GetSetting("googleClientSecret", nullptr), "s3cret");
    EXPECT_EQ(result.at("googleClientSecretSet"), true);

    // Derived members are ignored, and the call still answers and sends its event.
    result = Set({{"key", "googleConfigured"}, {"value", false}});
    // Still true although false was sent: the member is worked out from the stored client values.
    EXPECT_EQ(result.at("googleConfigured"), true);
    EXPECT_FALSE(db.AllSettings().contains("googleConfigured"));
    EXPECT_EQ(Changed(), 3u);
}

TEST_F(SettingsTest, ValuesApplyInKeyOrderWithOneEvent) {
    // A JSON object keeps its keys sorted, so these apply as inviteEmail, language, theme,
    // whatever the order written here. That is why reloadLanguage comes before applyTheme in the
    // log.
    const json result = Set({{"values", {{"theme", "dark"}, {"language", "ko"}, {"inviteEmail", "me@example.org"}}}});
    EXPECT_EQ(result.at("theme"), "dark");
    EXPECT_EQ(result.at("inviteEmail"), "me@example.org");
    EXPECT_TRUE(log.empty());  // posted: they run after the call has answered
    EXPECT_EQ(Changed(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"reloadLanguage", "applyTheme"}));

    // Empty params change nothing, yet the call still answers with the full settings and sends an
    // event.
    const json same = Set(json::object());
    EXPECT_EQ(same, result);
    EXPECT_EQ(Changed(), 2u);
    // The event carries the same object as the answer, so a page can take its state from either.
    EXPECT_EQ(host.received.back().at("data"), same);
}

TEST_F(SettingsTest, OwnedKeysNeverReachThePage) {
    // Written straight to the database, since Set refuses mainWindow, nativeStrings and publish.
    db.SetSetting("mainWindow", {{"x", 1}});
    db.SetSetting("nativeStrings", {{"strings", json::object()}});
    db.SetSetting("publish", {{"cal", {{"path", "/tmp/x.ics"}}}});
    db.SetSetting("trayHintShown", true);
    db.SetSetting("backupLast", 12345);
    db.SetSetting("weekStart", "monday");  // the page's own business: as stored
    const json result = Get();
    EXPECT_FALSE(result.contains("mainWindow"));
    EXPECT_FALSE(result.contains("nativeStrings"));
    EXPECT_FALSE(result.contains("publish"));
    // Only the three keys above are held back; other stored keys reach the page even when they are
    // not changed through it.
    EXPECT_EQ(result.at("trayHintShown"), true);
    EXPECT_EQ(result.at("backupLast"), 12345);
    EXPECT_EQ(result.at("weekStart"), "monday");
}

TEST_F(SettingsTest, ANewIntervalAsksForASyncTwoSecondsLater) {
    test::ProviderScript script;
    script.clock = &clock;
    // Any provider name gets a scripted provider, so each sync is recorded in script and no real
    // service is contacted.
    qv::testing::SetProviderFactory([&](const std::string&) -> std::unique_ptr<IProvider> {
        return std::make_unique<test::ScriptedProvider>(script);
    });
    Account a;
    a.id = "g";
    a.provider = "google";
    a.lastSync = kStart;
    db.SaveAccount(a);
    scheduler.Start();
    clock.Advance(3);  // the start's own pass
    // Waits for the call and for the scheduler to be idle. Clearing the record during a running
    // pass could leave a call behind that would be counted as the one under test.
    ASSERT_TRUE(RunUntil([&] { return script.CalledIds().size() == 1 && !scheduler.IsRunning(); }));
    script.ClearCalls();

    Set({{"key", "syncIntervalMin"}, {"value", 30}});
    EXPECT_EQ(db.GetSetting("syncIntervalMin", nullptr), 30);
    // With the change made at T, nothing may run at T+1 and one sync must run at T+2.
    clock.Advance(1);
    // Gives the scheduler a chance to act on the new time; an empty record would prove little
    // without it.
    clock.Settle();
    EXPECT_TRUE(script.CalledIds().empty());
    clock.Advance(1);
    ASSERT_TRUE(RunUntil([&] { return script.CalledIds().size() == 1; }));
    EXPECT_FALSE(script.Calls()[0].forced);
}

TEST_F(SettingsTest, AssociationFilesAppearAndDisappear) {
    // The translated file type comes from the page: a line break in it must
    // stay inside its value.
    SetTranslations({{"file.icsType", "Kalender\nExec=/bin/false"}});
    json result = Set({{"key", "associations"}, {"value", true}});
    EXPECT_EQ(result.at("associations"), true);
    const std::string file = home.File("data/applications/quorvanta.desktop");
    ASSERT_TRUE(Exists(file));

    // Read back through GLib's own key-file parser, which undoes the escaping as a desktop would.
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr));
    gsize count = 0;
    gchar** names = g_key_file_get_keys(keys, "Desktop Entry", &count, nullptr);
    std::set<std::string> keyNames(names, names + count);
    g_strfreev(names);
    // The exact set of keys, so a new or missing key in the written entry fails here.
    EXPECT_EQ(keyNames, (std::set<std::string>{"Type", "Version", "Name", "Comment", "Exec", "Icon", "Terminal",
                                               "MimeType", "Categories", "NoDisplay"}));
    gchar* comment = g_key_file_get_string(keys, "Desktop Entry", "Comment", nullptr);
    // A raw line break would have cut the value to "Kalender" and made the rest an Exec line.
    // Stored escaped, it comes back as a line break inside the value.
    EXPECT_STREQ(comment, "Kalender\nExec=/bin/false");
    g_free(comment);
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    // The field code %u stands outside the quotes, because the desktop entry format does not allow
    // field codes inside a quoted argument.
    EXPECT_STREQ(exec, "\"/opt/quorvanta/bin/quorvanta\" %u");
    g_free(exec);
    gchar* types = g_key_file_get_string(keys, "Desktop Entry", "MimeType", nullptr);
    EXPECT_STREQ(types, "text/calendar;x-scheme-handler/webcal;x-scheme-handler/webcals;x-scheme-handler/quorvanta;");
    g_free(types);
    g_key_file_free(keys);

    int status = -1;
    Output({"desktop-file-validate", file}, &status);
    EXPECT_EQ(status, 0);
    for (const char* type : platform::kAssociatedTypes)
        EXPECT_EQ(Output({"xdg-mime", "query", "default", type}), "quorvanta.desktop\n") << type;

    // Another program takes webcals over; turning ours off leaves it alone.
    const std::string mimeapps = home.File("config/mimeapps.list");
    // Edits mimeapps.list the way another program would: one of our types gets a new default, and
    // an unrelated type gets an entry of its own.
    GKeyFile* list = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(list, mimeapps.c_str(), G_KEY_FILE_NONE, nullptr));
    g_key_file_set_string(list, "Default Applications", "x-scheme-handler/webcals", "other.desktop;");
    g_key_file_set_string(list, "Added Associations", "text/plain", "editor.desktop;");
    ASSERT_TRUE(g_key_file_save_to_file(list, mimeapps.c_str(), nullptr));
    g_key_file_free(list);

    result = Set({{"key", "associations"}, {"value", false}});
    EXPECT_EQ(result.at("associations"), false);
    EXPECT_FALSE(Exists(file));
    // Switching off must remove our name everywhere in the list while both foreign entries stay as
    // they were.
    const std::string after = ReadAll(mimeapps);
    EXPECT_EQ(after.find("quorvanta.desktop"), std::string::npos) << after;
    EXPECT_NE(after.find("x-scheme-handler/webcals=other.desktop;"), std::string::npos) << after;
    EXPECT_NE(after.find("text/plain=editor.desktop;"), std::string::npos) << after;
    // Only our name must be gone; which other default is reported, if any, does not matter.
    EXPECT_EQ(Output({"xdg-mime", "query", "default", "text/calendar"}).find("quorvanta"), std::string::npos);
}

// The Exec line as the format reads it: the key-file string, then the
// quoting, then "%%" as a literal percent sign.
std::vector<std::string> ParseExec(const std::string& file) {
    GKeyFile* keys = g_key_file_new();
    std::vector<std::string> args;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        // Undoes the quoting by shell rules but expands nothing, so $HOME and backticks stay
        // literal text. If a step fails, the list stays empty and the comparison in the test
        // fails.
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar** a = argv; *a; ++a) {
                std::string arg = *a;
                // Removes one sign of each pair and goes on after the one that is left, so it is
                // not paired again: "%%%%" becomes "%%", not "%". A single "%u" is left alone.
                for (size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1))
                    arg.erase(at, 1);
                args.push_back(arg);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(keys);
    return args;
}

TEST_F(SettingsTest, AnAwkwardProgramPathSurvivesExec) {
    const std::string folder = home.File("my apps");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string out = home.File("launched.txt");
    const struct {
        // The first name holds the characters that need escaping inside a quoted Exec argument:
        // the double quote, dollar sign, backtick and backslash. The second adds a percent sign,
        // which must be doubled. The folder contributes a space.
        const char* name;
        bool launch;  // gio launches it (GLib cannot start a program whose path holds "%")
    } kPrograms[] = {
        {"q\"uo'te $HOME `x` back\\slash", true},
        {"100% sure $PATH", false},
    };
    for (const auto& p : kPrograms) {
        const std::string program = folder + "/" + p.name;
        SCOPED_TRACE(program);
        {
            // The inner block closes the stream, so the script is complete on disk and no longer
            // open for writing when it is launched.
            std::ofstream script(program);
            // The script writes its own path and then each argument on a line of its own, so an
            // argument split at a space would show as an extra line.
            script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << out << "'\n";
        }
        ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
        settings.programPath = program;
        // For the second program both switches are already on, so this call has to rewrite the two
        // files with the new path.
        Set({{"values", {{"runAtStartup", true}, {"associations", true}}}});

        // The address contains a space to show that %u arrives as a single argument.
        const struct {
            const char* file;
            std::string argument;   // the field or flag after the program
            std::string launchArg;  // handed to gio launch; "" for none
            std::string received;   // what the program gets after its path
        } kFiles[] = {
            {"config/autostart/quorvanta.desktop", "--startup", "", "--startup\n"},
            {"data/applications/quorvanta.desktop", "%u", "webcal://example.org/a b", "webcal://example.org/a b\n"},
        };
        for (const auto& f : kFiles) {
            SCOPED_TRACE(f.file);
            const std::string file = home.File(f.file);
            int status = -1;
            Output({"desktop-file-validate", file}, &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(ParseExec(file), (std::vector<std::string>{program, f.argument}));
            if (!p.launch) continue;
            // Every launch writes to the same file, so an old result must not pass for the new
            // one.
            std::remove(out.c_str());
            std::vector<std::string> argv{"gio", "launch", file};
            if (!f.launchArg.empty()) argv.push_back(f.launchArg);
            Output(argv, &status);
            ASSERT_EQ(status, 0);
            const std::string expected = program + "\n" + f.received;
            // gio can return before the script has written its lines, so the file is polled until
            // it matches in full.
            ASSERT_TRUE(RunUntil([&] { return ReadAll(out) == expected; })) << ReadAll(out);
        }
    }
}

TEST_F(SettingsTest, IllTypedStoredValuesNeverCrashAReader) {
    EventService events(db);
    // The backup readers work on the program's own database.
    Db& program = Db::Instance();
    program.Open(home.File("program.db"));
    // One value of each JSON kind, plus a fraction. Some fit some keys, as true fits a switch, but
    // each key also meets kinds it cannot use. 22 keys with 7 values make 154 rounds.
    const json kWrong[] = {42, "text", json::array({1}), json::object({{"a", 1}}), 1.5, true, nullptr};
    const char* kKeys[] = {"theme", "language", "remindersEnabled", "reminderStyle", "closeToTray", "startupOption",
                           "syncIntervalMin", "tasksSyncIntervalMin", "googleClientId", "googleClientSecret",
                           "microsoftClientId", "microsoftTenant", "backupAuto", "backupDir", "backupKeep",
                           "backupLast", "widgetsOnShowDesktop", "defaultCalendarId", "trayHintShown",
                           "mainWindow", "nativeStrings", "publish"};
    for (const char* key : kKeys) {
        for (const json& wrong : kWrong) {
            SCOPED_TRACE(std::string(key) + " = " + wrong.dump());
            // Stored behind the methods' back, as an older version or a hand edit might.
            db.SetSetting(key, wrong);
            // The readers use two databases: Get, the reminders and the events work on db, the
            // backup functions on the program's own. Both need the bad value.
            program.SetSetting(key, wrong);
            EXPECT_NO_THROW(Get());
            EXPECT_NO_THROW(ListBackups());
            // Not wrapped like its neighbours, but an exception that escapes still fails the test.
            RunAutoBackupIfDue();
            EXPECT_NO_THROW(reminders.CheckDue());
            EXPECT_NO_THROW(events.EnsureDefaults());
            db.SetSetting(key, wrong);  // EnsureDefaults mends "defaultCalendarId"
            try {
                // The event names no calendar, so saving has to fall back on the stored default.
                // Only an RpcFailure is accepted as a refusal; a type error from the JSON library
                // would escape and fail the test.
                events.SaveEvent({{"event", {{"title", "x"}, {"start", "2026-05-05"}, {"end", "2026-05-06"}, {"allDay", true}}}});
            } catch (const RpcFailure&) {
                // "calendar not found" is a fair answer without a usable default
            }
            // Removes the row again, so each round has just one bad setting and a failure points
            // to the key in the trace.
            db.Exec("DELETE FROM settings WHERE key='" + std::string(key) + "'");
            program.Exec("DELETE FROM settings WHERE key='" + std::string(key) + "'");
        }
    }
    // The instance is shared by the whole process, so it is closed here and not left open on a
    // file in this test's temporary home.
    program.Close();
}

}  // namespace
}  // namespace qv
