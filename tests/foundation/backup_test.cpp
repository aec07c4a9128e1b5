// Backups on real database files in a private data folder: names, listing,
// pruning, the daily check, restore with its safety backup, and deletion.
// Copy failures are real ones: a lowered file-size limit makes the writes of
// the copy fail part-way, as a full disk would.
#include "foundation/backup.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/protected_value.h"
#include "platform/data_protection.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixture's clock starts here and the tests add seconds to it. Expected names and times are
// worked out from it: kT0 + 60 gives a name ending in 183100, so changing this value means
// changing those texts.
constexpr int64_t kT0 = 1710495000;  // 2024-03-15T09:30:00Z, 18:30 in Seoul

// Lowers the file-size limit for its scope. SIGXFSZ is ignored meanwhile, so
// a write past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    // The limit applies to the whole process, so it hits any file written while the object lives.
    // The signal is ignored before the limit drops, which leaves no moment when a write could end
    // the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        lowered.rlim_cur = bytes;
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse order: the old limit is back before the old signal handler can matter.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit saved_{};
    void (*handler_)(int) = SIG_DFL;
};

// Runs each test on a real database in its own temporary data folder, with a fixed time zone and a
// clock the test moves by assigning now. The Db instance, the hooks, the clock and the environment
// are shared by the whole process, so SetUp replaces them and TearDown puts them back. Tests call
// the backup functions and check the folder, the listing and the files' content.
class Backup : public ::testing::Test {
protected:
    // The environment is changed before the database opens, because GetAppDataDir must already
    // lead into the temporary folder.
    void SetUp() override {
        // Copied into a string at once, since the pointer from getenv may not outlive the setenv
        // below.
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
        // This local name hides the TempDir member only within the if; the setenv below uses the
        // member again.
        if (const char* data = std::getenv("XDG_DATA_HOME")) savedData_ = data;
        setenv("TZ", "Asia/Seoul", 1);
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        testing::SetProtectionKeyDir(keys.path());
        // Tests start without protection, so raw queries see settings as plain JSON text. Those
        // about sealed values install the hooks themselves.
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        // The lambda reads now on each call, so an assignment in a test takes effect at once. It
        // holds this, so TearDown must remove it before the fixture goes away.
        testing::SetBackupClock([this] { return now; });
        db().Open(GetAppDataDir() + "/quorvanta.db");
    }
    // The database is closed first, while its folder still exists; the temporary folders go only
    // when the fixture's members are destroyed.
    void TearDown() override {
        db().Close();
        testing::SetBackupClock(nullptr);
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        testing::SetProtectionKeyDir("");
        Restore("TZ", savedTz_);
        Restore("XDG_DATA_HOME", savedData_);
    }
    // An empty text stands for a variable that was not set, so it is removed instead of being set
    // to nothing.
    static void Restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    static Db& db() { return Db::Instance(); }

    // The names in the listing, in its order.
    static std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (const json& entry : ListBackups()) names.push_back(entry["name"]);
        return names;
    }
    // Every entry of the folder, whatever its name or kind.
    static std::set<std::string> FolderEntries(const std::string& folder) {
        // Hidden names are included, so leftover temporary files show up in the checks. A set is
        // used because the folder is read in no fixed order.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
        return names;
    }
    // n backups one minute apart, starting at kT0.
    std::vector<std::string> MakeBackups(int n) {
        // The oldest path comes first: for n = 3 the names end in 183000, 183100 and 183200.
        // Afterwards now stays at the time of the last backup.
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            now = kT0 + 60 * i;
            paths.push_back(CreateBackup(""));
        }
        return paths;
    }
    // Three MiB is well past the 1 MiB limit used by the failure tests. The checkpoint moves the
    // data into the main file and cuts the write-ahead log to zero length.
    static void MakeLiveDatabaseLarge() {
        db().SetSetting("blob", std::string(3 * 1024 * 1024, 'x'));
        db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    static void RemoveAllBackups() {
        for (const auto& entry : fs::directory_iterator(GetBackupDir())) fs::remove_all(entry.path());
    }
    // Reads a file through its own read-only connection, so the result owes nothing to Db or its
    // caches. With several rows the last one wins.
    static std::string Query(const std::string& file, const std::string& sql) {
        sqlite3* handle = nullptr;
        // Remains the result when the file cannot be opened or the statement fails, or when there
        // is no row, so a comparison with real data fails visibly.
        std::string result = "<error>";
        if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_exec(
                handle, sql.c_str(),
                [](void* out, int, char** values, char**) {
                    *static_cast<std::string*>(out) = values[0] ? values[0] : "NULL";
                    // Any other value would make sqlite3_exec stop with an error.
                    return 0;
                },
                &result, nullptr);
        }
        // Also reached after a failed open, because SQLite usually hands out a handle even then
        // and it must be released.
        sqlite3_close_v2(handle);
        return result;
    }
    // A failed assertion here leaves only this helper; the calling test goes on with its next
    // line.
    static void ExecOn(const std::string& file, const std::string& sql) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
        sqlite3_close_v2(handle);
    }

    // Keys are kept apart from the data, so key files do not appear among the entries of the data
    // folder.
    test::TempDir keys;
    test::TempDir data;
    int64_t now = kT0;

private:
    std::string savedTz_;
    std::string savedData_;
};

// The clock stands still, so three backups compete for one name and get it plain, then with _2 and
// _3. The marker changes before the second, which makes an overwritten first copy detectable.
TEST_F(Backup, NamedByLocalTimeAndNeverOverwrittenWithinASecond) {
    const std::string folder = GetDefaultBackupDir();
    EXPECT_EQ(GetBackupDir(), folder);
    EXPECT_EQ(folder, data.path() + "/Quorvanta/Backup");

    // Settings are stored as JSON text, so the raw query returns this value with its quotes.
    db().SetSetting("marker", "first");
    const std::string first = CreateBackup("");
    db().SetSetting("marker", "second");
    const std::string second = CreateBackup("");
    const std::string third = CreateBackup("");

    EXPECT_EQ(first, folder + "/Quorvanta_20240315_183000.qvbak");
    EXPECT_EQ(second, folder + "/Quorvanta_20240315_183000_2.qvbak");
    EXPECT_EQ(third, folder + "/Quorvanta_20240315_183000_3.qvbak");
    // The first copy still holds what it held: nothing was written over it.
    EXPECT_EQ(Query(first, "SELECT value FROM settings WHERE key='marker'"), "\"first\"");
    EXPECT_EQ(Query(second, "SELECT value FROM settings WHERE key='marker'"), "\"second\"");
    // Within one second the highest number is the newest. This is also descending text order, as
    // '_' sorts after '.'.
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Quorvanta_20240315_183000_3.qvbak",
                                                       "Quorvanta_20240315_183000_2.qvbak",
                                                       "Quorvanta_20240315_183000.qvbak"}));
    // A finished backup records the clock's time, which the daily check later compares with.
    EXPECT_EQ(db().GetSetting("backupLast", 0), kT0);
}

// All threads see the same clock value and so want the same name. Each must end up with a file of
// its own.
TEST_F(Backup, BackupsFromSeveralThreadsInOneSecondAllSurvive) {
    constexpr int kThreads = 4;
    // Sized in advance so that each thread writes only its own element and no lock is needed.
    std::vector<std::string> made(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&made, i] { made[i] = CreateBackup(""); });
    // Joining comes before the results are read; until then the threads may still be writing them.
    for (std::thread& t : threads) t.join();
    const std::set<std::string> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(ListedNames().size(), static_cast<size_t>(kThreads));
    // Equal to the listed number, so no temporary file from a lost race for a name remains.
    EXPECT_EQ(FolderEntries(GetBackupDir()).size(), static_cast<size_t>(kThreads));
}

TEST_F(Backup, EachCopyIsOnePrivateSelfContainedFile) {
    db().SetSetting("marker", "kept");
    const std::string path = CreateBackup("");
    // Nothing but the copy: no -wal, -shm or temporary file beside it.
    EXPECT_EQ(FolderEntries(GetBackupDir()), std::set<std::string>{fs::path(path).filename()});
    // Compared for equality, so any extra bit for group or others fails the test.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Header bytes 18 and 19 are 2 for a WAL file and 1 for a rollback journal.
    std::ifstream in(path, std::ios::binary);
    // Zeroed first: if the file is shorter than 20 bytes, the checks see 0 and fail.
    char header[20] = {};
    in.read(header, sizeof header);
    // A file in WAL mode may need companion files beside it just to be read, which a read-only
    // place does not allow. The copy therefore has to be in rollback mode.
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);

    // Readable on its own, even from a read-only place.
    const std::string moved = data.File("moved.qvbak");
    fs::copy_file(path, moved);
    // Read and enter only: SQLite cannot create any file next to the copy while it is queried.
    fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Query(moved, "SELECT value FROM settings WHERE key='marker'"), "\"kept\"");
    // Needed before the test ends, as the temporary folder cannot be emptied without write
    // permission.
    fs::permissions(data.path(), fs::perms::owner_all);
}

TEST_F(Backup, ListsOnlyBackupFilesNewestByNameTime) {
    const std::vector<std::string> paths = MakeBackups(3);
    // Write times out of name order: the listing follows the names.
    const int64_t kTimes[] = {kT0 + 7200, kT0 + 60, kT0 + 3600};
    for (int i = 0; i < 3; ++i)
        fs::last_write_time(paths[i], std::chrono::file_clock::from_sys(
                                          std::chrono::sys_seconds{std::chrono::seconds{kTimes[i]}}));

    // Near misses in the name: another extension, a trailing .tmp, a lower-case prefix, an
    // upper-case extension, and a hidden temporary name.
    const std::string folder = GetBackupDir();
    for (const char* name : {"notes.txt", "Quorvanta_20240101_000000.qvbak.tmp", "quorvanta_20240101_000000.qvbak",
                             "Quorvanta_20240101_000000.QVBAK", ".Quorvanta_0123.tmp"})
        std::ofstream(folder + "/" + name) << "not a backup";
    // The folder and the link below have fitting names but are not regular files, so they must not
    // be listed.
    fs::create_directory(folder + "/Quorvanta_folder.qvbak");
    fs::create_symlink(paths[0], folder + "/Quorvanta_link.qvbak");

    const json list = ListBackups();
    ASSERT_EQ(list.size(), 3u);
    // Maps each place in the listing to the index in paths: the last one made comes first.
    const int kOrder[] = {2, 1, 0};
    // The reported time is the file's write time, not the one in its name. The first entry is
    // paths[2], written at kT0 + 3600, which is 10:30 UTC.
    const char* kTimeTexts[] = {"2024-03-15T10:30:00Z", "2024-03-15T09:31:00Z", "2024-03-15T11:30:00Z"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string& path = paths[kOrder[i]];
        EXPECT_EQ(list[i]["path"], path);
        EXPECT_EQ(list[i]["name"], fs::path(path).filename().string());
        EXPECT_EQ(list[i]["size"], static_cast<int64_t>(fs::file_size(path)));
        EXPECT_EQ(list[i]["time"], kTimeTexts[i]);
    }

    // Pruning leaves every file that is not listed alone.
    db().SetSetting("backupKeep", 1);
    now = kT0 + 86400;
    CreateBackup("");
    EXPECT_EQ(ListedNames().size(), 1u);
    // One backup remains beside the five odd files, the folder and the link. The link still counts
    // although the file it points to has been pruned.
    EXPECT_EQ(FolderEntries(folder).size(), 1u + 7u);
}

TEST_F(Backup, BackupDatedAheadDoesNotPushOutNewOnes) {
    // One file written "in the future", as after a clock set back.
    const std::string ahead = MakeBackups(1)[0];
    // Uses the real clock and not now, because write times come from the system. The name still
    // says 18:30.
    fs::last_write_time(ahead, std::chrono::file_clock::now() + std::chrono::hours(24 * 365));
    db().SetSetting("backupKeep", 1);
    db().SetSetting("marker", "before");
    now = kT0 + 60;
    const std::string made = CreateBackup("");
    // With one to keep, sorting by write time would have kept the older file and removed the copy
    // just made.
    EXPECT_EQ(ListedNames(), std::vector<std::string>{fs::path(made).filename()});

    // The safety copy of a restore survives too, and holds the data from before it.
    fs::last_write_time(made, std::chrono::file_clock::now() + std::chrono::hours(24 * 365));
    db().SetSetting("marker", "after");
    now = kT0 + 120;
    // The restored file is dated a year ahead and only one backup is to be kept, yet neither it
    // nor the new safety copy may be removed.
    RestoreBackup(made);
    const std::vector<std::string> names = ListedNames();
    ASSERT_EQ(names.size(), 2u);  // the safety copy, and the file restored
    EXPECT_EQ(names[1], fs::path(made).filename());
    EXPECT_EQ(Query(GetBackupDir() + "/" + names[0], "SELECT value FROM settings WHERE key='marker'"),
              "\"after\"");
}

// Five older backups, then a sixth made under the setting being tested. Pruning happens as part of
// CreateBackup and counts the new copy, which is never the one removed.
TEST_F(Backup, PrunesToTheKeptNumberNewestFirst) {
    const struct {
        json keep;
        size_t remaining;  // of 6: five made before, one by the pruning backup
        const char* note;
    } kCases[] = {
        {3, 3, "three newest, the new one among them"},
        {0, 1, "zero keeps one"},
        {-4, 1, "negative keeps one"},
        {2.9, 2, "a float counts as its integer part"},
        {"abc", 6, "ill-typed: the default of ten"},
        {json::array(), 6, "ill-typed: the default of ten"},
        {nullptr, 6, "null: the default of ten"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.note);
        RemoveAllBackups();
        // High enough that the five are not pruned while they are made; otherwise the previous
        // case's number would still apply.
        db().SetSetting("backupKeep", 100);
        const std::vector<std::string> old = MakeBackups(5);
        db().SetSetting("backupKeep", c.keep);
        now = kT0 + 3600;
        std::string made;
        // Values of the wrong type must not make the backup itself fail.
        ASSERT_NO_THROW(made = CreateBackup(""));

        std::vector<std::string> expected = {fs::path(made).filename()};
        // Adds the older ones from the newest down: with 3 remaining, the list is the new copy,
        // old[4] and old[3].
        for (size_t i = 0; i + 1 < c.remaining; ++i) expected.push_back(fs::path(old[4 - i]).filename());
        EXPECT_EQ(ListedNames(), expected);
    }
}

TEST_F(Backup, FoldersAreCreatedWhenUsed) {
    const std::string configured = data.File("elsewhere/nested/backups");
    db().SetSetting("backupDir", configured);
    // Listing alone creates the missing folders and then returns an empty array, not null.
    EXPECT_EQ(ListBackups(), json::array());
    EXPECT_TRUE(fs::is_directory(configured));
    EXPECT_EQ(GetBackupDir(), configured);

    // Removes the top folder as well, so CreateBackup has to create the three levels again.
    fs::remove_all(data.File("elsewhere"));
    const std::string made = CreateBackup("");
    EXPECT_EQ(fs::path(made).parent_path(), configured);

    // A given folder takes the copy; pruning still acts on the configured one.
    db().SetSetting("backupKeep", 1);
    const std::string given = data.File("given");
    now = kT0 + 1;
    // Two copies go to the given folder although only one is to be kept. Both survive, and so does
    // the single backup in the configured folder.
    const std::string a = CreateBackup(given);
    now = kT0 + 2;
    const std::string b = CreateBackup(given);
    EXPECT_EQ(fs::path(a).parent_path(), given);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(made));

    // A backupDir that is not a text counts as empty.
    db().SetSetting("backupDir", 42);
    EXPECT_EQ(GetBackupDir(), GetDefaultBackupDir());
}

// A small backup is made first and the live data then grows past the limit, so only the second
// copy can fail. The first serves as a witness that a failure does not touch existing files.
TEST_F(Backup, FailedCopyLeavesNothingBehind) {
    const std::string earlier = CreateBackup("");
    const auto earlierSize = fs::file_size(earlier);
    MakeLiveDatabaseLarge();
    const json lastBefore = db().GetSetting("backupLast", 0);

    now = kT0 + 60;
    {
        // The inner block ends the limit before the checks, so it covers just the failing call.
        FileSizeLimit limit(1024 * 1024);
        try {
            CreateBackup("");
            ADD_FAILURE() << "the copy should have failed";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), "backup failed");
        }
    }
    // Neither a partial copy nor a temporary file remains.
    EXPECT_EQ(FolderEntries(GetBackupDir()), std::set<std::string>{fs::path(earlier).filename()});
    EXPECT_EQ(fs::file_size(earlier), earlierSize);
    // An unchanged time matters: if a failed attempt counted as a backup, the automatic one would
    // be put off for a day.
    EXPECT_EQ(db().GetSetting("backupLast", 0), lastBefore);

    // The automatic backup stays silent about the same failure.
    FileSizeLimit limit(1024 * 1024);
    // Two days on, so a backup is due and really attempted; otherwise the silence would prove
    // nothing.
    now = kT0 + 2 * 86400;
    EXPECT_NO_THROW(RunAutoBackupIfDue());
    EXPECT_EQ(ListedNames().size(), 1u);
}

// A day is 86400 seconds: a last backup 86399 seconds ago is too recent, one 86400 seconds ago is
// due. A time in the future also counts as due, or no backup would be made until the clock caught
// up.
TEST_F(Backup, AutomaticBackupRunsOncePerDay) {
    const struct {
        json autoOn;     // null: not stored
        json last;       // null: not stored; a number: seconds relative to now
        bool made;
        const char* note;
    } kCases[] = {
        {nullptr, nullptr, true, "defaults: on, never backed up"},
        {false, nullptr, false, "switched off"},
        {false, -2 * 86400, false, "switched off, long overdue"},
        {true, -100, false, "backed up a moment ago"},
        {true, -86399, false, "one second short of a day"},
        {true, -86400, true, "a day ago"},
        {true, 3600, true, "in the future: the clock was set back"},
        {"yes", -86400, true, "ill-typed switch: the default, on"},
        {1, -100, false, "ill-typed switch does not defeat the interval"},
        {true, "yesterday", true, "ill-typed last time: never"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.note);
        RemoveAllBackups();
        // Clears the switch and the time left by the previous case, so that a null in the table
        // really means not stored.
        db().Exec("DELETE FROM settings");
        now = kT0 + 10 * 86400;
        if (!c.autoOn.is_null()) db().SetSetting("backupAuto", c.autoOn);
        // Turned into an absolute time: -100 is stored as now - 100.
        if (c.last.is_number()) db().SetSetting("backupLast", now + c.last.get<int64_t>());
        if (c.last.is_string()) db().SetSetting("backupLast", c.last);

        EXPECT_NO_THROW(RunAutoBackupIfDue());
        EXPECT_EQ(ListedNames().size(), c.made ? 1u : 0u);
        if (c.made) {
            // The time moves to now even where it lay in the future or was not a number, so the
            // next check works from a valid value.
            EXPECT_EQ(db().GetSetting("backupLast", 0), now);
        }
    }

    // Never throws, even without a database.
    db().Close();
    EXPECT_NO_THROW(RunAutoBackupIfDue());
}

TEST_F(Backup, RestoreReplacesTheLiveDataBehindTheSameHandle) {
    db().SetSetting("marker", "old");
    const std::string path = CreateBackup("");
    db().SetSetting("marker", "new");
    // This key exists only after the backup. Its absence later shows that the restore replaces the
    // data and does not merge it.
    db().SetSetting("onlyNew", true);
    // Makes sure there are prepared statements to drop; without this the later check for zero
    // could pass for no reason.
    ASSERT_GT(db().CachedStatementCount(), 0u);

    // A minute later, so the safety copy gets the name ending in 183100.
    now = kT0 + 60;
    RestoreBackup(path);
    EXPECT_TRUE(db().IsOpen());
    EXPECT_EQ(db().Path(), GetAppDataDir() + "/quorvanta.db");
    // Statements prepared against the old content must not be used again after the restore.
    EXPECT_EQ(db().CachedStatementCount(), 0u);
    EXPECT_EQ(db().GetSetting("marker", ""), "old");
    EXPECT_EQ(db().GetSetting("onlyNew", "absent"), "absent");

    // The safety backup holds the data as it was before.
    const json list = ListBackups();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Quorvanta_20240315_183100.qvbak");
    EXPECT_EQ(Query(list[0]["path"], "SELECT value FROM settings WHERE key='marker'"), "\"new\"");

    // The live file is usable afterwards, and a second restore works too.
    db().SetSetting("after", 1);
    now = kT0 + 120;
    // Restoring the safety copy undoes the first restore, so marker is new again.
    RestoreBackup(list[0]["path"]);
    EXPECT_EQ(db().GetSetting("marker", ""), "new");
}

TEST_F(Backup, RestoreCompletesTheSchema) {
    const std::string path = CreateBackup("");
    // Makes the copy look as if an older schema had written it. Dropping the table also removes
    // its index ix_fired_at, which is checked below.
    ExecOn(path, "DROP INDEX ix_events_time; DROP INDEX ix_tasks_list; DROP TABLE fired_reminders;");
    const std::string countSql = "SELECT count(*) FROM sqlite_master WHERE type IN ('index','table')";
    // Taken from the live file before the restore, as the measure of a complete schema.
    const std::string before = Query(GetAppDataDir() + "/quorvanta.db", countSql);

    now = kT0 + 60;
    RestoreBackup(path);
    std::set<std::string> indexes;
    {
        Statement names(db(), "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'ix_%'");
        while (names.Step()) indexes.insert(names.ColumnText(0));
    }
    EXPECT_TRUE(indexes.count("ix_events_time"));
    EXPECT_TRUE(indexes.count("ix_tasks_list"));
    EXPECT_TRUE(indexes.count("ix_fired_at"));
    Statement count(db(), countSql);
    ASSERT_TRUE(count.Step());
    // An equal total means that the missing table and indexes are back and nothing was added
    // twice.
    EXPECT_EQ(count.ColumnText(0), before);
}

TEST_F(Backup, RestoreProtectsPlainSecretsAgain) {
    // Made by a run without protection: the secrets sit in the copy in plain text.
    Account account;
    account.id = "a1";
    account.provider = "caldav";
    account.name = "Restored name";
    account.config = {{"server", "https://dav.example.invalid/"}};
    db().SaveAccount(account);
    db().SetSetting("googleClientId", "restored-client");
    const std::string path = CreateBackup("");

    ProtectHook = DpapiProtect;
    UnprotectHook = DpapiUnprotect;
    now = kT0 + 60;
    RestoreBackup(path);
    {
        // Raw statements show the stored text; GetAccount would decrypt it and hide whether it had
        // been sealed.
        Statement raw(db(), "SELECT name, config FROM accounts WHERE id='a1'");
        ASSERT_TRUE(raw.Step());
        EXPECT_TRUE(IsProtectedValue(raw.ColumnText(0))) << raw.ColumnText(0);
        EXPECT_TRUE(IsProtectedValue(raw.ColumnText(1))) << raw.ColumnText(1);
        Statement setting(db(), "SELECT value FROM settings WHERE key='googleClientId'");
        ASSERT_TRUE(setting.Step());
        // A setting is sealed inside its JSON text, so it has to be parsed before the check. The
        // account columns hold the sealed text directly.
        EXPECT_TRUE(IsProtectedValue(json::parse(setting.ColumnText(0)).get<std::string>())) << setting.ColumnText(0);
    }
    EXPECT_EQ(db().GetSetting("googleClientId", ""), "restored-client");
    std::optional<Account> restored = db().GetAccount("a1");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->name, "Restored name");
    EXPECT_EQ(restored->config["server"], "https://dav.example.invalid/");
}

TEST_F(Backup, RestoreEmptiesTheDecryptedValueCache) {
    int unprotects = 0;
    ProtectHook = DpapiProtect;
    // Counts the real decryptions. A value answered from the cache leaves the number as it is.
    UnprotectHook = [&](const std::string& sealed) {
        ++unprotects;
        return DpapiUnprotect(sealed);
    };
    Account account;
    account.id = "a1";
    account.provider = "local";
    account.name = "Restored name";
    db().SaveAccount(account);
    ASSERT_EQ(db().GetAccount("a1")->name, "Restored name");  // now in the cache
    const std::string path = CreateBackup("");
    account.name = "Live name";
    db().SaveAccount(account);
    ASSERT_EQ(db().GetAccount("a1")->name, "Live name");

    now = kT0 + 60;
    RestoreBackup(path);
    // Taken after the restore, so decryptions made by the restore itself do not count as the
    // reading below.
    const int before = unprotects;
    EXPECT_EQ(db().GetAccount("a1")->name, "Restored name");
    EXPECT_GT(unprotects, before);  // decrypted afresh, not taken from before the restore
}

TEST_F(Backup, SafetyBackupPruningSparesTheFileBeingRestored) {
    // Stored before the copy: a restore brings back the settings too.
    db().SetSetting("backupKeep", 1);
    db().SetSetting("marker", "old");
    const std::string path = CreateBackup("");
    db().SetSetting("marker", "new");

    // Given by another spelling of the same path.
    const std::string spelled = GetBackupDir() + "/./" + fs::path(path).filename().string();
    now = kT0 + 60;
    ASSERT_NO_THROW(RestoreBackup(spelled));
    EXPECT_EQ(db().GetSetting("marker", ""), "old");
    EXPECT_TRUE(fs::exists(path));
    // One more than backupKeep allows: the safety copy and the spared file.
    EXPECT_EQ(ListedNames().size(), 2u);

    // The next backup prunes as usual.
    now = kT0 + 120;
    // The exception lasts only for the restore. This backup prunes both older files.
    CreateBackup("");
    EXPECT_EQ(ListedNames().size(), 1u);
}

TEST_F(Backup, FailedSafetyBackupStopsTheRestore) {
    db().SetSetting("marker", "old");
    const std::string path = CreateBackup("");
    db().SetSetting("marker", "new");
    // Done before the last backup time is read, so that the safety copy is what runs into the
    // limit.
    MakeLiveDatabaseLarge();
    const json lastBefore = db().GetSetting("backupLast", 0);

    now = kT0 + 60;
    {
        FileSizeLimit limit(1024 * 1024);
        try {
            RestoreBackup(path);
            ADD_FAILURE() << "the restore should have stopped";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), "backup failed");
        }
    }
    // The safety copy comes before any replacement, so its failure leaves the live data as it was.
    EXPECT_EQ(db().GetSetting("marker", ""), "new");
    EXPECT_EQ(db().GetSetting("backupLast", 0), lastBefore);
    EXPECT_EQ(ListedNames(), std::vector<std::string>{fs::path(path).filename()});
}

TEST_F(Backup, RestoreFromAnUnusableFileLeavesTheLiveData) {
    db().SetSetting("marker", "live");
    // Has no SQLite header. SQLite reads the file only when it is first used, so opening succeeds
    // and the error comes from the copying step, unlike the two cases that fail to open.
    std::ofstream(data.File("garbage.qvbak")) << std::string(8192, 'g');
    fs::create_directory(data.File("folder.qvbak"));
    const struct {
        std::string path;
        const char* error;
    } kCases[] = {
        {data.File("missing.qvbak"), "cannot open backup file"},
        {data.File("folder.qvbak"), "cannot open backup file"},
        {data.File("garbage.qvbak"), "backup failed"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        try {
            RestoreBackup(c.path);
            ADD_FAILURE() << "restore should fail";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // Checked after each case through the same handle, which must still be open and usable.
        EXPECT_EQ(db().GetSetting("marker", ""), "live");
    }
}

TEST_F(Backup, DeletesOnlyListedBackupFiles) {
    const std::string path = CreateBackup("");
    const std::string folder = GetBackupDir();
    const std::string name = fs::path(path).filename();
    std::ofstream(folder + "/notes.txt") << "keep";
    // A fitting name in another folder: the name alone must not be enough for a delete.
    std::ofstream(data.File("Quorvanta_20240101_000000.qvbak")) << "outside the folder";
    fs::create_directory(folder + "/Quorvanta_folder.qvbak");
    fs::create_symlink(path, folder + "/Quorvanta_link.qvbak");

    // The two paths with dots lead to the real backup but are not spelled as the listing gives
    // them, so they are refused too. An empty path is refused without an exception.
    const std::string kRefused[] = {
        folder + "/notes.txt",
        data.File("Quorvanta_20240101_000000.qvbak"),
        folder + "/./" + name,
        folder + "/../Backup/" + name,
        folder + "/Quorvanta_folder.qvbak",
        folder + "/Quorvanta_link.qvbak",
        "",
    };
    for (const std::string& refused : kRefused) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(DeleteBackup(refused));
    }
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    EXPECT_TRUE(fs::exists(data.File("Quorvanta_20240101_000000.qvbak")));
    EXPECT_TRUE(fs::is_directory(folder + "/Quorvanta_folder.qvbak"));
    // Still there after the refused spellings that lead to it.
    EXPECT_TRUE(fs::exists(path));

    EXPECT_TRUE(DeleteBackup(path));
    EXPECT_FALSE(fs::exists(path));
    // A file that is already gone gives false, not an exception.
    EXPECT_FALSE(DeleteBackup(path));
    // The link now points to nothing, so it is tested as a link; fs::exists would follow it and
    // say false.
    EXPECT_TRUE(fs::is_symlink(folder + "/Quorvanta_link.qvbak"));
}

}  // namespace
}  // namespace qv
