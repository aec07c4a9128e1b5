// foundation/db.h - Db: the one SQLite connection of the process, its cache of
// prepared statements, nested transactions, maintenance and the page copy
// behind backup and restore. Statement is the wrapper every query uses.
//
// Every failure is a DbError (db_error.h) carrying SQLite's text or one of the
// fixed texts below. The table stores are further members of Db.
//
// THREAD SAFETY: one recursive mutex (Db::mutex) guards the connection (opened
// without SQLite's own mutex, so nothing may touch it without this one), the
// statement cache, txDepth and the migration. Every Db operation takes it; a
// Statement holds it for its whole life and a Transaction from BEGIN to
// COMMIT/ROLLBACK, so a block of statements under one Transaction is atomic
// with respect to every other thread. Lock order: the publish mutex of the
// controller, then Db::mutex, then leaf mutexes (the decrypted-value cache
// among them). Never take the publish mutex while holding Db::mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/db_error.h"
#include "foundation/records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class Statement;

class Db {
public:
    class Transaction;

    // The program's one database (a function-local static). Tests may also
    // make their own Db objects.
    static Db& Instance();

    Db() = default;
    ~Db();  // Close()
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens or creates the file (created 0600; SQLite gives -wal and -shm the
    // same mode), sets the PRAGMAs, runs the schema script and re-protects
    // secrets still stored plainly when a protect hook is set. Closes any
    // connection open before. On failure the Db is left closed.
    void Open(const std::string& path);
    // Finalizes idle cached statements and closes (statements still alive are
    // finalized by their Statement, and the close completes then). Never throws.
    void Close() noexcept;
    bool IsOpen() const;
    std::string Path() const;

    // One or more statements without results. Message on failure: SQLite's
    // text (or "exec failed"), " | ", the first 200 bytes of sql.
    void Exec(const std::string& sql);

    // Equal stamps mean that the data did not change in between: a stamp
    // moves with every row written through this connection (rolled back
    // ones too), every commit of any connection (schema changes included),
    // a restore, an open and a close. For caches of what was read.
    struct ChangeStamp {
        int64_t rows = 0;          // sqlite3_total_changes64
        uint32_t version = 0;      // the pager's data version: this connection's commits
        int64_t others = 0;        // PRAGMA data_version: the commits of other connections
        uint64_t connection = 0;   // counts opens, closes and restores
        bool operator==(const ChangeStamp&) const = default;
    };
    ChangeStamp Changes();

    // ANALYZE the first time, "PRAGMA optimize" afterwards; VACUUM when more
    // than 2000 pages and more than a quarter of the file are free; then a
    // truncating WAL checkpoint. Failures just end the pass; never throws.
    void Maintain() noexcept;

    // Copies the live database into the file at path (created 0600).
    // "cannot create backup file" or "backup failed". The caller holds mutex.
    void BackupTo(const std::string& path);
    // Replaces the live content with the database file at path. "cannot open
    // backup file" or "backup failed". The caller holds mutex and afterwards
    // empties the decrypted-value cache and runs the schema script again.
    void RestoreFrom(const std::string& path);
    // The schema script, then fresh statistics for any table whose stored
    // statistics predate one of its full indexes: SQLite would otherwise
    // rate the new index unmeasured and may prefer it over the partial ones
    // the range query is written for. Open and a restore run it.
    void RunSchemaScript();
    // The re-protection Open runs, again: a restored file may hold secrets
    // stored plainly. Nothing without a protect hook.
    void ReprotectPlainSecrets();

    // -----------------------------------------------------------------------
    // Table stores. Each operation holds mutex for its whole duration, may run
    // inside a Transaction, and lets DbError propagate. Lists are read
    // completely before they are returned.

    // Events (event_store.cpp). One row per single event, series master or
    // override; the list members live in the JSON text of the data column.
    // Sets id (when empty), uid (id + "@quorvanta" when empty) and updated
    // (now) in the caller's record, then replaces the whole row.
    void SaveEvent(Event& event);
    std::optional<Event> GetEvent(const std::string& id);  // tombstones included
    std::optional<Event> FindEventByRemoteId(const std::string& calendarId, const std::string& remoteId);
    std::optional<Event> FindException(const std::string& masterId, int64_t originalStart);
    std::optional<Event> FindMasterByUid(const std::string& calendarId, const std::string& uid);  // live only
    // Removes the row and its overrides (tombstones included) in one transaction.
    void DeleteEvent(const std::string& id);
    // Live masters and single events of the calendars (empty set: all) that may
    // touch [from, to), found with a window one day wider on each side; the
    // caller filters the expanded occurrences. Overrides are not returned.
    std::vector<Event> EventsForRange(const std::set<std::string>& calendarIds, int64_t from, int64_t to);
    // The same rows in the same order for a listing, without remoteId and
    // etag, each read over one of two events that are reused for the rows
    // after it (their texts keep their storage), so that a caller that writes
    // each row out allocates nothing per row. What visit keeps of the event
    // it copies; it may call this Db.
    void VisitEventsForRange(const std::set<std::string>& calendarIds, int64_t from, int64_t to,
                             const std::function<void(const Event&)>& visit);
    std::vector<Event> ListExceptions(const std::string& masterId);  // tombstones included
    // The overrides of each master of the list (tombstones included), as
    // ListExceptions gives them for each: in one pass over every override when
    // the store holds no more of them than there are ids, else in a statement
    // per 200 ids. Each id once; rows of one master come together.
    std::vector<Event> ListExceptionsOfMasters(const std::vector<std::string>& masterIds);
    std::vector<Event> ListEventsOfCalendar(const std::string& calendarId, bool includeDeleted);
    std::vector<Event> ListDirtyEvents(const std::string& calendarId);  // tombstones included
    void DeleteCleanEvents(const std::string& calendarId);
    // "count:TOTAL(updated):MAX(updated)" of the live events, e.g. "0:0.0:0".
    std::string CalendarFingerprint(const std::string& calendarId);
    // Title, location or description containing text literally (ASCII letters
    // without regard to case); newest start first, at most 200.
    std::vector<Event> SearchEvents(const std::string& text);

    // Accounts (account_store.cpp). name, email and config are stored
    // protected. An account read with a protected field that could not be
    // decrypted has secretsUnreadable set, and SaveAccount refuses it.
    std::vector<Account> ListAccounts();  // by order, then by (plain) name
    std::optional<Account> GetAccount(const std::string& id);
    void SaveAccount(const Account& account);
    // The account with its calendars, their events, its task lists and their
    // tasks, all or nothing.
    void DeleteAccount(const std::string& id);

    // Calendars and task lists (calendar_store.cpp). An empty account id lists all.
    std::vector<Calendar> ListCalendars(const std::string& accountId);  // by order, then name
    std::optional<Calendar> GetCalendar(const std::string& id);
    void SaveCalendar(const Calendar& calendar);
    void DeleteCalendar(const std::string& id);  // with its events, all or nothing
    std::vector<TaskList> ListTaskLists(const std::string& accountId);  // by order, then name
    std::optional<TaskList> GetTaskList(const std::string& id);
    void SaveTaskList(const TaskList& list);
    void DeleteTaskList(const std::string& id);  // with its tasks, all or nothing

    // Tasks (task_store.cpp).
    std::vector<Task> ListTasks(const std::string& listId, bool includeDeleted);  // open first, by order, due
    std::optional<Task> GetTask(const std::string& id);  // tombstones included
    std::optional<Task> FindTaskByRemoteId(const std::string& listId, const std::string& remoteId);
    // Sets id (when empty) and updated (now) in the caller's record.
    void SaveTask(Task& task);
    void DeleteTask(const std::string& id);

    // Widgets (widget_store.cpp): each row is the JSON form of the widget,
    // read as a patch over a default widget.
    std::vector<Widget> ListWidgets();
    std::optional<Widget> GetWidget(const std::string& id);
    void SaveWidget(const Widget& widget);

    // Settings (settings_store.cpp): JSON values under any key; the protected
    // setting keys are stored as a JSON string holding an "enc:" text.
    nlohmann::json GetSetting(const std::string& key, const nlohmann::json& fallback);  // also for null
    void SetSetting(const std::string& key, const nlohmann::json& value);
    nlohmann::json AllSettings();  // every value that parses, null included

    std::size_t CachedStatementCount() const;  // diagnostics and tests

    mutable std::recursive_mutex mutex;

private:
    friend class Statement;
    friend class Transaction;

    struct CacheEntry {
        sqlite3_stmt* stmt = nullptr;  // prepared with the persistent flag, or null
        bool inUse = false;            // a live Statement is stepping it
    };

    void CopyDatabase(sqlite3* destination, sqlite3* source);
    void MigrateSecrets();
    void AddSeriesEndColumn();
    void FinalizeIdleStatements() noexcept;

    // (1) Keys are exact SQL texts; entries are removed only by Close and
    //     RestoreFrom, which first finalize the idle statements.
    // (2) A statement in use whose entry was removed is finalized by its
    //     Statement's destructor.
    std::unordered_map<std::string, CacheEntry> statementCache;
    sqlite3* handle = nullptr;  // null while closed
    std::string path;
    int32_t txDepth = 0;        // Transaction guards alive; 0 outside any
    uint64_t connectionStamp = 0;  // ChangeStamp::connection
    // Rows of the last range query: the next one, usually for a window of the
    // same size, reserves that much instead of growing (and moving) its list.
    std::size_t lastRangeRows = 0;
};

// A prepared statement, taken from the cache of db when its SQL is idle there
// (a second use of the same SQL while the first still steps gets a temporary
// statement of its own). Holds db.mutex while alive. Not copyable.
class Statement {
public:
    // "prepare failed: " + SQLite's text + " | " + sql.
    Statement(Db& db, const std::string& sql);
    ~Statement();  // resets and unbinds the cached statement, or finalizes a temporary one
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // 1-based parameter index; texts are copied with their byte length.
    // "bind failed: " + SQLite's text (an index the statement does not have).
    Statement& BindText(int index, const std::string& text);
    Statement& BindInt64(int index, int64_t value);
    Statement& BindInt(int index, int32_t value);
    Statement& BindBool(int index, bool value);  // 0 or 1
    Statement& BindNull(int index);

    // true: a row is ready; false: done. "step failed: " + SQLite's text.
    bool Step();

    // 0-based column. NULL gives "" / 0; embedded zero bytes survive.
    std::string ColumnText(int index) const;
    int64_t ColumnInt64(int index) const;
    // The column's bytes in place, valid until the next Step; for rows read
    // in bulk, where a copy per column would cost more than the read.
    std::string_view ColumnView(int index) const;

private:
    void CheckBind(int rc);

    std::unique_lock<std::recursive_mutex> lock_;  // first: released last
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    Db* owner_ = nullptr;  // the Db whose cache holds stmt_; null for a temporary statement
    std::string sql_;
};

// Nested transaction guard. The outermost guard runs "BEGIN IMMEDIATE";
// inner guards only count (no savepoints). Call Commit() at the end of the
// write scope: on the outermost guard it runs COMMIT and throws DbError when
// that fails (after rolling back), so a lost write is never reported as
// success. A guard that ends without Commit() -- an exception left its scope,
// or the code returned early -- rolls the whole transaction back when it is
// the outermost; an inner guard ending either way changes nothing, so an
// exception caught between an inner and the outermost guard rolls nothing
// back. Holds db.mutex from construction to destruction.
class Db::Transaction {
public:
    explicit Transaction(Db& db);  // BEGIN IMMEDIATE's DbError propagates; nothing is held then
    ~Transaction();                // never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Db& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool outermost_ = false;
    bool finished_ = false;  // Commit() ran (successfully or not)
};

}  // namespace qv
