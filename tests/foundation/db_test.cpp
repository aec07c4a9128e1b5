// The database core on real files: opening, PRAGMAs and schema, statements
// and their cache, nested transactions, maintenance, backup and restore.
#include "foundation/db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/db_schema.h"
#include "foundation/records.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Runs f and returns the text of the DbError it throws. Any other exception type passes through
// and fails the test; "no error" makes a missing failure readable in the comparison.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.what();
    }
    return "no error";
}

// First column of the first row, or -1 when there is no row. A NULL reads as 0, so it cannot be
// told from a real zero here.
int64_t QueryInt(Db& db, const std::string& sql) {
    Statement s(db, sql);
    return s.Step() ? s.ColumnInt64(0) : -1;
}

// The marker keeps a missing row apart from an empty or NULL value, both of which read as "".
std::string QueryText(Db& db, const std::string& sql) {
    Statement s(db, sql);
    return s.Step() ? s.ColumnText(0) : "<no row>";
}

// Returns the permission bits only. 01000 lies outside the 0777 mask, so a file that cannot be
// examined never matches a real mode.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000;
}

// -1 for a missing file, so a test expecting 0 also requires that the file exists.
off_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A second, independent connection: what another process would see on disk.
int64_t CountOnDisk(const std::string& path, const std::string& table) {
    // Read-only, and separate from the Db under test, so work that is not yet committed does not
    // show up in the count.
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int64_t n = -1;
    // The count stays -1 unless a row is read, so a missing table cannot pass for an empty one.
    // The table name is joined into the SQL because a parameter cannot stand for an identifier.
    if (sqlite3_prepare_v2(raw, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    // The statement is finalized before its connection is closed; finalizing a null statement does
    // nothing.
    sqlite3_finalize(s);
    sqlite3_close_v2(raw);
    return n;
}

// Gives each test a database file of its own, opened before the body runs. The member order
// matters: path is built from dir, and db is destroyed first, while dir still exists.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override { db.Open(path); }
    // Inserts through plain SQL and does not replace: the key is the primary key, so a second
    // insert of the same one throws.
    void Insert(const std::string& key) {
        Statement s(db, "INSERT INTO settings(key,value) VALUES(?,?)");
        s.BindText(1, key).BindText(2, "1");
        s.Step();
    }
    int64_t Settings() { return QueryInt(db, "SELECT COUNT(*) FROM settings"); }

    test::TempDir dir;
    std::string path = dir.File("quorvanta.db");
    Db db;
};

TEST_F(DbTest, FilesArePrivateAndPragmasSet) {
    // SetUp opened the file already. Closing it lets the reopen and the side files happen under
    // the umask set next.
    db.Close();
    // 022 takes away write permission only from group and others, so the private modes below
    // cannot be the mask's doing.
    const mode_t old = ::umask(022);
    db.Open(path);
    Insert("k");  // makes SQLite create the -wal and -shm files
    ::umask(old);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(path + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(path + "-shm"), 0600u);

    // A negative cache_size is in KiB, so -16384 means 16 MiB. The mmap size is 64 MiB and the
    // journal limit 32 MiB, both in bytes.
    const std::map<std::string, std::string> kPragmas = {
        {"journal_mode", "wal"},         {"synchronous", "1"},       {"foreign_keys", "0"},
        {"secure_delete", "1"},          {"cache_size", "-16384"},   {"temp_store", "2"},
        {"mmap_size", "67108864"},       {"journal_size_limit", "33554432"},
    };
    for (const auto& [name, value] : kPragmas) {
        SCOPED_TRACE(name);
        // Read through db itself: settings such as synchronous and cache_size belong to one
        // connection and would not be seen from a second one.
        EXPECT_EQ(QueryText(db, "PRAGMA " + name), value);
    }
    EXPECT_EQ(db.Path(), path);
    EXPECT_EQ(&Db::Instance(), &Db::Instance());
}

// Replaced and deleted values (old plain secrets among them) are wiped, not
// left in the free space of a page.
TEST_F(DbTest, DeletedTextLeavesNoTrace) {
    // These neighbours stay in the table, so the later delete leaves its page in use with a gap
    // rather than emptying it.
    for (const char* key : {"a", "b", "c"}) Insert(key);
    {
        // The inner block ends the statement before Close, because a live statement would keep the
        // connection going.
        Statement s(db, "INSERT INTO settings(key,value) VALUES('gone',?)");
        s.BindText(1, "Gone-Q9-value");
        s.Step();
    }
    db.Close();  // checkpoints: the text is now in the main file
    // Reads the whole file afresh at each call, so the same search runs before and after the
    // delete.
    auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The later absence proves something only if the text was in the main file to begin with.
    ASSERT_NE(bytes().find("Gone-Q9-value"), std::string::npos);
    db.Open(path);
    db.Exec("DELETE FROM settings WHERE key='gone'");
    // Closing again brings the delete from the WAL into the main file, the one being searched.
    db.Close();
    EXPECT_EQ(bytes().find("Gone-Q9-value"), std::string::npos);
}

TEST_F(DbTest, SchemaHasEveryTableAndIndex) {
    const std::map<std::string, std::string> kTables = {
        {"accounts", "id TEXT PK,provider TEXT,name TEXT,email TEXT,config TEXT,ord INTEGER,hidden INTEGER,"
                     "status TEXT,last_sync INTEGER"},
        {"calendars", "id TEXT PK,account_id TEXT,remote_id TEXT,name TEXT,color TEXT,type TEXT,visible INTEGER,"
                      "read_only INTEGER,reminder_enabled INTEGER,sync_token TEXT,tz TEXT,extra TEXT,ord INTEGER"},
        {"events", "id TEXT PK,calendar_id TEXT,remote_id TEXT,etag TEXT,uid TEXT,title TEXT,location TEXT,"
                   "description TEXT,color TEXT,all_day INTEGER,start INTEGER,end INTEGER,tz TEXT,rrule TEXT,"
                   "master_id TEXT,original_start INTEGER,cancelled INTEGER,data TEXT,updated INTEGER,"
                   "dirty INTEGER,deleted INTEGER,series_end INTEGER"},
        {"task_lists", "id TEXT PK,account_id TEXT,remote_id TEXT,name TEXT,color TEXT,ord INTEGER,extra TEXT"},
        {"tasks", "id TEXT PK,list_id TEXT,remote_id TEXT,etag TEXT,title TEXT,notes TEXT,done INTEGER,"
                  "due INTEGER,completed_at INTEGER,ord INTEGER,updated INTEGER,dirty INTEGER,deleted INTEGER"},
        {"widgets", "id TEXT PK,data TEXT"},
        {"settings", "key TEXT PK,value TEXT"},
        {"fired_reminders", "key TEXT PK,at INTEGER"},
    };
    std::map<std::string, std::string> tables;
    {
        // Leaves out SQLite's internal tables. Each name starts with an empty string, which the
        // next loop fills with the columns.
        Statement s(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
        while (s.Step()) tables[s.ColumnText(0)];
    }
    for (auto& [table, columns] : tables) {
        Statement info(db, "SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
        info.BindText(1, table);
        while (info.Step()) {
            if (!columns.empty()) columns += ",";
            columns += info.ColumnText(0) + " " + info.ColumnText(1) + (info.ColumnInt64(2) ? " PK" : "");
        }
    }
    EXPECT_EQ(tables, kTables);

    const std::map<std::string, std::string> kIndexes = {
        {"ix_events_cal", "events(calendar_id)"},
        {"ix_events_time", "events(start, end)"},
        {"ix_events_exc", "events(master_id, original_start) WHERE master_id<>''"},
        {"ix_events_remote", "events(calendar_id, remote_id)"},
        {"ix_events_uid", "events(calendar_id, uid)"},
        {"ix_tasks_list", "tasks(list_id)"},
        {"ix_events_series", "events(start, series_end) WHERE rrule<>''"},
        {"ix_events_days", "events(start) WHERE end-start>86400"},
        {"ix_events_long", "events(start) WHERE end-start>2764800"},
        {"ix_events_dirty", "events(calendar_id) WHERE dirty=1"},
        {"ix_fired_at", "fired_reminders(at)"},
    };
    std::map<std::string, std::string> indexes;
    {
        // The indexes SQLite makes by itself for the TEXT primary keys have no SQL text and are
        // left out here.
        Statement s(db, "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL");
        while (s.Step()) {
            const std::string sql = s.ColumnText(1);
            // Keeps what follows " ON ", that is the table, the columns and any WHERE. An index on
            // tasks(list_id) is stored as just that.
            indexes[s.ColumnText(0)] = sql.substr(sql.find(" ON ") + 4);
        }
    }
    EXPECT_EQ(indexes, kIndexes);

    // Idempotent, and an index of older builds goes away.
    db.Exec("CREATE INDEX ix_events_master ON events(master_id)");
    db.Close();
    db.Open(path);
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='ix_events_master'"), 0);
    // 11 is the number of entries in kIndexes: after reopening, nothing is missing and nothing is
    // left over.
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 11);
}

// The event store's queries repeat the partial-index terms so the planner
// uses them; check that it does, with a realistic number of rows.
TEST_F(DbTest, QueriesUseThePartialIndexes) {
    {
        // One transaction around all 2000 inserts saves a commit per row.
        Db::Transaction tx(db);
        for (int i = 0; i < 2000; ++i) {
            Statement add(db, "INSERT INTO events(id,calendar_id,start,end,rrule,master_id,dirty,deleted) "
                              "VALUES(?,?,?,?,?,?,?,0)");
            // Each of 5 calendars gets 400 events of half an hour. 40 rows are series (every
            // 50th), 20 are exceptions of e0, and 10 are dirty, so the partial indexes on those
            // terms cover few rows.
            add.BindText(1, "e" + std::to_string(i)).BindText(2, "c" + std::to_string(i % 5));
            add.BindInt64(3, 1700000000 + i * 3600).BindInt64(4, 1700000000 + i * 3600 + 1800);
            add.BindText(5, i % 50 == 0 ? "FREQ=DAILY" : "").BindText(6, i % 100 == 1 ? "e0" : "");
            add.BindInt(7, i % 200 == 0 ? 1 : 0);
            add.Step();
        }
        tx.Commit();
    }
    db.Maintain();  // ANALYZE, as the program does daily

    // Column 3 of EXPLAIN QUERY PLAN is the readable detail line. The query is only planned, not
    // run, so its placeholders can stay unbound.
    auto plan = [&](const std::string& sql) {
        std::string out;
        Statement s(db, "EXPLAIN QUERY PLAN " + sql);
        while (s.Step()) out += s.ColumnText(3) + "\n";
        return out;
    };
    const std::string b = "SELECT id FROM events WHERE deleted=0 AND (master_id='' OR master_id IS NULL)";
    // The part for single events: they overlap the range, or have no length and start inside it.
    const std::string o = " AND (rrule='' OR rrule IS NULL) AND start<? AND (end>? OR (end=start AND start>=?))";
    // Four branches, each meant for one index: series, events starting from a bound onwards,
    // events longer than a day, and events longer than 32 days (2764800 = 32 * 86400). Splitting
    // by length keeps the search for early starts to the few long events.
    const std::string range = b + " AND rrule<>'' AND start<? AND (series_end IS NULL OR series_end>=?)" +
                              " UNION ALL " + b + o + " AND start>=?" +
                              " UNION ALL " + b + o + " AND end-start>86400 AND start>=? AND start<?" +
                              " UNION ALL " + b + o + " AND end-start>2764800 AND start<?";
    const std::string rangePlan = plan(range);
    EXPECT_NE(rangePlan.find("USING INDEX ix_events_series"), std::string::npos) << rangePlan;
    EXPECT_NE(rangePlan.find("USING INDEX ix_events_time"), std::string::npos) << rangePlan;
    EXPECT_NE(rangePlan.find("USING INDEX ix_events_days"), std::string::npos) << rangePlan;
    EXPECT_NE(rangePlan.find("USING INDEX ix_events_long"), std::string::npos) << rangePlan;
    // SQLite words a walk through the whole table as "SCAN events", so no branch may fall back to
    // one.
    EXPECT_EQ(rangePlan.find("SCAN events"), std::string::npos) << rangePlan;

    // The term master_id<>'' looks redundant beside master_id=?, but the bound value might be
    // empty, so the planner needs it spelled out before it can use the partial index.
    const std::string exc = plan("SELECT id FROM events WHERE master_id<>'' AND master_id=? AND original_start=?");
    EXPECT_NE(exc.find("ix_events_exc"), std::string::npos) << exc;
    const std::string dirty = plan("SELECT id FROM events WHERE calendar_id=? AND dirty=1");
    EXPECT_NE(dirty.find("ix_events_dirty"), std::string::npos) << dirty;
}

// The change stamp stays while only reads happen and moves with every kind
// of change: rows written (also when rolled back), a schema change, a commit
// of another connection, a restore, a reopen.
TEST_F(DbTest, ChangeStampMovesWithEveryChangeAndOnlyThen) {
    // Created before the first stamp is taken, so that it does not count as one of the changes.
    db.Exec("CREATE TABLE t(x)");
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::string backup = dir.File("copy.db");
    // The cases run in this order on the same table and build on each other: the insert leaves the
    // row that the update and the rolled-back delete then touch.
    const Case cases[] = {
        {"insert", [&] { db.Exec("INSERT INTO t VALUES(1)"); }},
        {"update", [&] { db.Exec("UPDATE t SET x=x+1"); }},
        {"rolled back",
         [&] {
             // The guard ends without Commit, so the delete is undone; the stamp has to move all
             // the same.
             Db::Transaction tx(db);
             db.Exec("DELETE FROM t");
         }},
        {"schema", [&] { db.Exec("CREATE INDEX ix_t ON t(x)"); }},
        {"another connection",
         [&] {
             Db other;
             other.Open(path);
             other.Exec("INSERT INTO t VALUES(7)");
         }},
        {"restore",
         [&] {
             // Holding the mutex across both calls keeps a transaction of another thread from
             // slipping in between copying out and copying back.
             std::lock_guard lock(db.mutex);
             db.BackupTo(backup);
             db.RestoreFrom(backup);
         }},
        {"reopen", [&] { db.Open(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Db::ChangeStamp before = db.Changes();
        EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM t") >= 0, true);
        EXPECT_EQ(db.Changes(), before);  // a read changes nothing
        c.change();
        EXPECT_FALSE(db.Changes() == before);
    }
}

TEST_F(DbTest, OpenFailures) {
    Db other;
    // SQLite creates a missing file but not missing folders. The text has no SQL part, as the
    // failure comes before any statement.
    EXPECT_EQ(ErrorOf([&] { other.Open(dir.File("missing/folder/q.db")); }), "unable to open database file");
    EXPECT_FALSE(other.IsOpen());

    const std::string junk = dir.File("junk.db");
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the file is opened.
    std::ofstream(junk) << std::string(4096, 'j');
    const std::string error = ErrorOf([&] { other.Open(junk); });
    EXPECT_EQ(error.rfind("file is not a database | PRAGMA journal_mode=WAL", 0), 0u) << error;
    EXPECT_FALSE(other.IsOpen());  // a half-opened file is not left behind
    // Without a connection there is no SQLite message to quote, so a general text takes its place.
    EXPECT_EQ(ErrorOf([&] { other.Exec("SELECT 1"); }), "exec failed | SELECT 1");
}

// Pins the message shapes: Exec and prepare errors end in the SQL after " | ", while step and bind
// errors give only the reason.
TEST_F(DbTest, ErrorTexts) {
    EXPECT_EQ(ErrorOf([&] { db.Exec("BOGUS"); }), "near \"BOGUS\": syntax error | BOGUS");
    // 200 bytes of SQL at most, never cutting a character in half.
    const std::string longSql = "SELECT '" + std::string(190, 'x') + "한' FROM nowhere";  // 한: bytes 198-200
    const std::string error = ErrorOf([&] { db.Exec(longSql); });
    // "SELECT '" takes 8 bytes and the x's 190, so the 3-byte character starts at offset 198 and
    // would cross the 200-byte limit. It is dropped whole, leaving 198 bytes.
    EXPECT_EQ(error, "no such table: nowhere | SELECT '" + std::string(190, 'x'));

    EXPECT_EQ(ErrorOf([&] { Statement s(db, "SELECT nope FROM settings"); }),
              "prepare failed: no such column: nope | SELECT nope FROM settings");
    Insert("dup");
    EXPECT_EQ(ErrorOf([&] { Insert("dup"); }), "step failed: UNIQUE constraint failed: settings.key");
    // The statement has a single parameter and parameters count from 1, so index 2 is out of
    // range.
    EXPECT_EQ(ErrorOf([&] { Statement s(db, "SELECT ?"); s.BindInt(2, 1); }), "bind failed: column index out of range");
}

TEST_F(DbTest, ColumnsAndBinds) {
    // The explicit length keeps the zero byte and the b after it; a plain C string would end at
    // the a.
    const std::string withZero("a\0b", 3);
    {
        Statement s(db, "INSERT INTO events(id,title,start,all_day,location) VALUES(?,?,?,?,NULL)");
        // This integer is -(2^53 + 1), which a double cannot hold exactly, so a detour through
        // floating point would change it.
        s.BindText(1, "e1").BindText(2, withZero).BindInt64(3, -9007199254740993LL).BindBool(4, true);
        // Step returns true only when there is a row to read, and this INSERT gives none.
        EXPECT_FALSE(s.Step());
    }
    // Columns count from 0, while parameters count from 1. location was stored as NULL and
    // original_start was not given at all; they read as "" and 0.
    Statement s(db, "SELECT title, start, all_day, location, original_start FROM events");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnText(0), withZero);
    EXPECT_EQ(s.ColumnInt64(1), -9007199254740993LL);
    EXPECT_EQ(s.ColumnInt64(2), 1);
    EXPECT_EQ(s.ColumnText(3), "");
    EXPECT_EQ(s.ColumnInt64(4), 0);
    EXPECT_FALSE(s.Step());
}

TEST_F(DbTest, StatementCache) {
    for (const char* key : {"a", "b", "c"}) Insert(key);
    const std::string sql = "SELECT key FROM settings ORDER BY key";
    // A baseline, since earlier statements such as Insert's may be in the cache already.
    const size_t before = db.CachedStatementCount();
    {
        // The same SQL stepped inside its own loop: the inner one is a
        // temporary statement, and both iterate independently.
        std::string pairs;
        Statement outer(db, sql);
        while (outer.Step()) {
            Statement inner(db, sql);
            while (inner.Step()) pairs += outer.ColumnText(0) + inner.ColumnText(0) + " ";
        }
        EXPECT_EQ(pairs, "aa ab ac ba bb bc ca cb cc ");
    }
    // Only the outer statement was kept. The three temporary inner ones did not add to the cache.
    EXPECT_EQ(db.CachedStatementCount(), before + 1);
    {
        Statement again(db, sql);  // the cached one, reset and unbound
        ASSERT_TRUE(again.Step());
        EXPECT_EQ(again.ColumnText(0), "a");
    }
    {
        Statement bound(db, "SELECT ?");
        bound.BindText(1, "x");
    }
    Statement unbound(db, "SELECT ?");
    ASSERT_TRUE(unbound.Step());
    EXPECT_EQ(unbound.ColumnText(0), "");  // bindings were cleared when handed back
    // One entry for each of the two SQL texts used here; using "SELECT ?" twice did not make a
    // second.
    EXPECT_EQ(db.CachedStatementCount(), before + 2);
}

TEST_F(DbTest, CloseWhileAStatementIsInUse) {
    Insert("a");
    {
        Statement live(db, "SELECT key FROM settings");
        // The statement must be stopped on a row, in mid-use, when the close comes.
        ASSERT_TRUE(live.Step());
        db.Close();  // the live statement keeps the connection until it ends
        EXPECT_EQ(live.ColumnText(0), "a");
        // The table holds one row, so the statement still runs on to its normal end after the
        // close.
        EXPECT_FALSE(live.Step());
    }
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.CachedStatementCount(), 0u);
    // The same object can be opened again, and the row written before is still there.
    db.Open(path);
    EXPECT_EQ(Settings(), 1);
}

TEST_F(DbTest, NestedTransactions) {
    {  // Commit makes both guards' work durable.
        Db::Transaction outer(db);
        Insert("a");
        {
            Db::Transaction inner(db);
            Insert("b");
            inner.Commit();
        }
        // The inner Commit wrote nothing to disk; it only ended its own level. The second
        // connection therefore still counts 0, not 2.
        EXPECT_EQ(CountOnDisk(path, "settings"), 0);  // not visible before COMMIT
        outer.Commit();
    }
    EXPECT_EQ(CountOnDisk(path, "settings"), 2);

    // An exception leaving the outermost guard rolls back everything since
    // BEGIN, including an inner guard that ended normally.
    EXPECT_THROW(
        {
            Db::Transaction outer(db);
            Insert("c");
            {
                Db::Transaction inner(db);
                Insert("d");
                inner.Commit();
            }
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    // Still a and b: both c and d went with the rollback, although the inner guard had committed.
    EXPECT_EQ(Settings(), 2);

    // Inner guards only count: an exception caught between them and the
    // outermost rolls nothing back.
    {
        Db::Transaction outer(db);
        Insert("e");
        // The exception is caught inside the outer guard's scope, so that guard never sees it and
        // can still commit.
        try {
            Db::Transaction inner(db);
            Insert("f");
            throw std::runtime_error("inner");
        } catch (const std::runtime_error&) {
        }
        outer.Commit();
    }
    // e and f both arrived, making 4. Code that catches such an exception therefore commits the
    // partial work of the inner guard as well.
    EXPECT_EQ(CountOnDisk(path, "settings"), 4);

    // A guard that ends without Commit (an early return) rolls back.
    {
        Db::Transaction forgotten(db);
        Insert("g");
    }
    EXPECT_EQ(Settings(), 4);
}

TEST_F(DbTest, FailedBeginReleasesEverything) {
    // Starts a transaction without the guard knowing, so its own BEGIN IMMEDIATE is refused.
    db.Exec("BEGIN");
    const std::string error = ErrorOf([&] { Db::Transaction tx(db); });
    EXPECT_EQ(error, "cannot start a transaction within a transaction | BEGIN IMMEDIATE");
    db.Exec("ROLLBACK");

    // The mutex was released and the depth restored: another thread can run a
    // transaction of its own, which begins again.
    std::thread([&] {
        // It has to be another thread: nested guards show that one thread may lock the mutex
        // again, so a lock left behind would go unnoticed there. Here it would block.
        Db::Transaction tx(db);
        Insert("x");
        tx.Commit();
    }).join();
    // The row is on disk, so a real COMMIT ran. With the depth left too high, this guard would
    // have passed for an inner one.
    EXPECT_EQ(CountOnDisk(path, "settings"), 1);
}

// A COMMIT that fails must reach the caller, and the next transaction works.
TEST_F(DbTest, FailedCommitIsReported) {
    {  // The disk fills up: the failed write already ended the transaction.
        db.Exec("CREATE TABLE blobs(b BLOB)");
        const int64_t pages = QueryInt(db, "PRAGMA page_count");
        // Allows two more pages, enough for the small insert but not for the blob of 100000 bytes.
        db.Exec("PRAGMA max_page_count=" + std::to_string(pages + 2));
        Db::Transaction tx(db);
        Insert("kept?");
        // The error is swallowed halfway, leaving the outer guard to commit as if nothing had
        // happened.
        try {
            Db::Transaction inner(db);
            Statement big(db, "INSERT INTO blobs VALUES(zeroblob(100000))");
            big.Step();
            inner.Commit();
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()), "step failed: database or disk is full");
        }
        // SQLite rolled everything back when the disk was full, so COMMIT finds no transaction.
        // Without this error the caller would take the lost row for saved.
        EXPECT_EQ(ErrorOf([&] { tx.Commit(); }), "cannot commit - no transaction is active | COMMIT");
        // Lifts the cap again, or the tables created below would run into it.
        db.Exec("PRAGMA max_page_count=1073741823");
    }
    EXPECT_EQ(Settings(), 0);

    {  // A deferred constraint fails at COMMIT itself.
        db.Exec("PRAGMA foreign_keys=ON");
        db.Exec("CREATE TABLE parent(id INTEGER PRIMARY KEY); "
                "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
        Db::Transaction tx(db);
        Insert("lost");
        // No parent 42 exists, but the constraint is deferred, so the insert succeeds and the
        // check waits until COMMIT.
        db.Exec("INSERT INTO child VALUES(42)");
        EXPECT_EQ(ErrorOf([&] { tx.Commit(); }), "FOREIGN KEY constraint failed | COMMIT");
    }
    // This kind of failed COMMIT leaves the transaction open. The count of 0 shows that the guard
    // rolled it back on leaving the block.
    EXPECT_EQ(Settings(), 0);
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM child"), 0);
    db.Exec("PRAGMA foreign_keys=OFF");

    Db::Transaction tx(db);
    Insert("after");
    tx.Commit();
    EXPECT_EQ(CountOnDisk(path, "settings"), 1);
}

TEST_F(DbTest, TransactionsSerialiseThreads) {
    db.Exec("INSERT INTO settings(key,value) VALUES('n','0')");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // The guard must cover reading and writing together. Otherwise two threads could
                // read the same n, both write n + 1, and one step would be lost.
                Db::Transaction tx(db);
                const int64_t n = QueryInt(db, "SELECT CAST(value AS INTEGER) FROM settings WHERE key='n'");
                Statement put(db, "UPDATE settings SET value=? WHERE key='n'");
                put.BindText(1, std::to_string(n + 1));
                put.Step();
                tx.Commit();
            }
        });
    }
    // All threads must be done before the final read: 4 threads times 50 steps make 200.
    for (auto& t : threads) t.join();
    EXPECT_EQ(QueryText(db, "SELECT value FROM settings WHERE key='n'"), "200");
}

TEST_F(DbTest, MaintenanceAnalysesVacuumsAndCheckpoints) {
    db.Exec("CREATE TABLE bulk(b BLOB)");
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
            "INSERT INTO bulk SELECT zeroblob(3000) FROM n");
    // Deleted rows hand their pages to the free list; the file itself does not shrink.
    db.Exec("DELETE FROM bulk");
    const int64_t fewFree = QueryInt(db, "PRAGMA freelist_count");
    // These two bounds check the setup: plenty of free pages, yet few enough that the first
    // Maintain must not run VACUUM.
    ASSERT_GT(fewFree, 500);
    ASSERT_LE(fewFree, 2000);

    // ANALYZE creates sqlite_stat1, so its absence means the file has never been analysed.
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_stat1'"), 0);
    db.Maintain();  // fresh: ANALYZE, no VACUUM (too few free pages), checkpoint
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_stat1'"), 1);
    EXPECT_GE(QueryInt(db, "PRAGMA freelist_count"), fewFree - 2);  // ANALYZE took a page or two
    // The WAL file exists but is empty: the checkpoint cut it to zero length. A missing file would
    // give -1.
    EXPECT_EQ(SizeOf(path + "-wal"), 0);

    db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
            "INSERT INTO bulk SELECT zeroblob(3000) FROM n");
    db.Exec("DELETE FROM bulk");
    // Three times as many rows as before, to get past the 2000 free pages the first round stayed
    // below.
    ASSERT_GT(QueryInt(db, "PRAGMA freelist_count"), 2000);
    db.Maintain();  // analysed before: PRAGMA optimize; now worth a VACUUM
    // VACUUM rebuilds the file without free pages, so exactly 0 remain.
    EXPECT_EQ(QueryInt(db, "PRAGMA freelist_count"), 0);
    EXPECT_EQ(SizeOf(path + "-wal"), 0);

    db.Close();
    db.Maintain();  // closed: nothing happens, nothing throws
}

TEST_F(DbTest, BackupAndRestore) {
    Insert("before");
    const std::string copy = dir.File("Quorvanta_20240315_093000.qvbak");
    {
        std::lock_guard lock(db.mutex);
        db.BackupTo(copy);
    }
    EXPECT_EQ(ModeOf(copy), 0600u);
    EXPECT_EQ(CountOnDisk(copy, "settings"), 1);

    // Written after the copy was made, so the restore has to make this row disappear.
    Insert("after");
    // Run only to leave a statement in the cache; the count of 0 after the restore would otherwise
    // prove nothing.
    QueryInt(db, "SELECT COUNT(*) FROM settings");
    ASSERT_GT(db.CachedStatementCount(), 0u);
    {
        std::lock_guard lock(db.mutex);
        db.RestoreFrom(copy);
        // The restore replaces the schema along with the data, so the script runs again while the
        // mutex is still held.
        db.Exec(SchemaScript());
    }
    // Statements prepared before the restore are dropped, so none of them outlives the contents it
    // was prepared for.
    EXPECT_EQ(db.CachedStatementCount(), 0u);
    // Joins all the keys into one string, so the comparison also shows that no other row is left.
    EXPECT_EQ(QueryText(db, "SELECT group_concat(key) FROM settings"), "before");
    EXPECT_EQ(CountOnDisk(path, "settings"), 1);

    // A missing source is an error and is not created as an empty database, which would wipe the
    // live data if restored.
    EXPECT_EQ(ErrorOf([&] { db.RestoreFrom(dir.File("nothing.qvbak")); }), "cannot open backup file");
    const std::string junk = dir.File("junk.qvbak");
    std::ofstream(junk) << std::string(8192, 'j');
    EXPECT_EQ(ErrorOf([&] { db.RestoreFrom(junk); }), "backup failed");
    EXPECT_EQ(QueryText(db, "SELECT group_concat(key) FROM settings"), "before");  // live data untouched
    EXPECT_EQ(ErrorOf([&] { db.BackupTo(dir.File("no/such/folder/x.qvbak")); }), "cannot create backup file");
}

// Another program holds the target locked: the copy waits 200 times 50 ms and
// then gives up instead of hanging.
TEST_F(DbTest, CopyGivesUpOnALockedTarget) {
    const std::string target = dir.File("locked.qvbak");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(target.c_str(), &holder, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    // The exclusive transaction stays open after this call and holds the lock until the ROLLBACK
    // below.
    ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The waits add up to 200 * 50 ms, so this line alone takes about 10 seconds.
    EXPECT_EQ(ErrorOf([&] { db.BackupTo(target); }), "backup failed");
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(holder);

    db.BackupTo(target);  // free again: the copy succeeds
    // 0 and not -1: the settings table exists in the target, so the copy really replaced the
    // holder's file.
    EXPECT_EQ(CountOnDisk(target, "settings"), 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A file analysed by an earlier version lacks statistics for an index the
// schema adds later; unmeasured, the planner may pick it over the partial
// indexes of the range query. Opening measures it.
TEST_F(DbTest, StatisticsOlderThanAnIndexAreRefreshedOnOpen) {
    // Every event lasts 1800 seconds, which leaves the index for events longer than 32 days empty;
    // the last check relies on that.
    for (int i = 0; i < 50; ++i) {
        Event e;
        e.id = "e" + std::to_string(i);
        e.calendarId = i % 2 ? "a" : "b";
        e.start = 1700000000 + i * 3600;
        e.end = e.start + 1800;
        db.SaveEvent(e);
    }
    db.Exec("ANALYZE");
    // Dropping an index also deletes its statistics. The next Open creates the index again, now
    // without any, just as in an older file.
    db.Exec("DROP INDEX ix_events_uid");
    // Confirms the starting state; if the row were still there, the check after reopening would
    // pass without Open doing anything.
    ASSERT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_stat1 WHERE idx='ix_events_uid'"), 0);
    db.Close();

    db.Open(path);
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_stat1 WHERE idx='ix_events_uid'"), 1);
    // A partial index without entries has no statistics row, and that alone
    // is no reason to analyse again.
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM sqlite_stat1 WHERE idx='ix_events_long'"), 0);
}

}  // namespace
}  // namespace qv
