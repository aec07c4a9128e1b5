// foundation/db.cpp - the connection, statement cache, transactions,
// maintenance, page copy and the re-protection of plain secrets.
#include "foundation/db.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/db_schema.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"
#include "foundation/text.h"
#include "platform/private_file.h"

namespace qv {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kCopyPagesPerStep = 256;
constexpr int kCopyBusyLimit = 200;  // busy or locked steps tolerated in one copy
constexpr int kCopyBusySleepMs = 50;

// The first 200 bytes of sql, cut back to a character boundary so the message
// stays valid UTF-8 (it ends up in a JSON reply).
std::string SqlExcerpt(const std::string& sql) {
    constexpr size_t kMax = 200;
    if (sql.size() <= kMax) return sql;
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
    return sql.substr(0, cut);
}

std::string ErrorText(sqlite3* db) {
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return text ? text : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Db

Db& Db::Instance() {
    static Db db;
    return db;
}

Db::~Db() { Close(); }

void Db::Open(const std::string& filePath) {
    std::lock_guard lock(mutex);
    path = filePath;
    Close();

    // SQLite would create the file with the umask's mode; the data is the
    // user's own, so it is created private first.
    platform::CreatePrivateFile(filePath);

    // No mutex of SQLite's own on the connection: every use of it holds
    // Db::mutex (see db.h), so a second lock per call would only cost time,
    // about a thousand instructions per row of a listing.
    sqlite3* opened = nullptr;
    int rc = sqlite3_open_v2(filePath.c_str(), &opened,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    handle = opened;
    ++connectionStamp;
    if (rc != SQLITE_OK) {
        std::string message = opened ? ErrorText(opened) : std::string("open failed");
        Close();
        throw DbError(message);
    }
    try {
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
        // secure_delete: replaced plain secrets must not linger in free space.
        Exec("PRAGMA secure_delete=ON; PRAGMA cache_size=-16384; PRAGMA temp_store=MEMORY; "
             "PRAGMA mmap_size=67108864; PRAGMA journal_size_limit=33554432;");
        RunSchemaScript();
        MigrateSecrets();
    } catch (...) {
        Close();
        throw;
    }
}

void Db::Close() noexcept {
    std::lock_guard lock(mutex);
    FinalizeIdleStatements();
    statementCache.clear();
    if (handle) sqlite3_close_v2(handle);
    handle = nullptr;
    ++connectionStamp;
}

Db::ChangeStamp Db::Changes() {
    std::lock_guard lock(mutex);
    ChangeStamp stamp;
    stamp.connection = connectionStamp;
    if (handle == nullptr) return stamp;
    stamp.rows = sqlite3_total_changes64(handle);
    // The pager's own version moves with this connection's commits (schema
    // changes included) but learns of another's only at its next read,
    // which the pragma makes.
    unsigned int version = 0;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK) stamp.version = version;
    Statement others(*this, "PRAGMA data_version");
    if (others.Step()) stamp.others = others.ColumnInt64(0);
    return stamp;
}

bool Db::IsOpen() const {
    std::lock_guard lock(mutex);
    return handle != nullptr;
}

std::string Db::Path() const {
    std::lock_guard lock(mutex);
    return path;
}

std::size_t Db::CachedStatementCount() const {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& [sql, entry] : statementCache)
        if (entry.stmt) ++n;
    return n;
}

void Db::FinalizeIdleStatements() noexcept {
    for (auto& [sql, entry] : statementCache) {
        if (entry.stmt && !entry.inUse) {
            sqlite3_finalize(entry.stmt);
            entry.stmt = nullptr;
        }
    }
}

void Db::Exec(const std::string& sql) {
    std::lock_guard lock(mutex);
    char* error = nullptr;
    int rc = handle ? sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) : SQLITE_MISUSE;
    if (rc == SQLITE_OK) return;
    std::string message = error ? error : "exec failed";
    sqlite3_free(error);
    throw DbError(message + " | " + SqlExcerpt(sql));
}

void Db::Maintain() noexcept {
    std::lock_guard lock(mutex);
    try {
        bool analysed;
        {
            Statement stat(*this, "SELECT 1 FROM sqlite_master WHERE name='sqlite_stat1'");
            analysed = stat.Step();
        }
        Exec(analysed ? "PRAGMA optimize" : "ANALYZE");

        int64_t pageCount = 0;
        int64_t freeCount = 0;
        {
            Statement pages(*this, "PRAGMA page_count");
            if (pages.Step()) pageCount = pages.ColumnInt64(0);
        }
        {
            Statement freePages(*this, "PRAGMA freelist_count");
            if (freePages.Step()) freeCount = freePages.ColumnInt64(0);
        }
        if (freeCount > 2000 && 4 * freeCount > pageCount) Exec("VACUUM");

        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        // Maintenance is opportunistic; the next pass tries again.
    }
}

void Db::CopyDatabase(sqlite3* destination, sqlite3* source) {
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) throw DbError(ErrorText(destination));
    int rc;
    int busy = 0;
    for (;;) {
        rc = sqlite3_backup_step(backup, kCopyPagesPerStep);
        if (rc == SQLITE_OK) continue;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++busy > kCopyBusyLimit) break;
            sqlite3_sleep(kCopyBusySleepMs);
            continue;
        }
        break;
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw DbError("backup failed");
}

void Db::BackupTo(const std::string& target) {
    std::lock_guard lock(mutex);
    // The copy holds every secret in its protected form and all other data
    // in the clear: as private as the live file.
    platform::CreatePrivateFile(target);
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(target.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(copy);
        throw DbError("cannot create backup file");
    }
    try {
        CopyDatabase(copy, handle);
    } catch (...) {
        sqlite3_close_v2(copy);
        throw;
    }
    sqlite3_close_v2(copy);
}

void Db::RestoreFrom(const std::string& source) {
    std::lock_guard lock(mutex);
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(source.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(copy);
        throw DbError("cannot open backup file");
    }
    FinalizeIdleStatements();
    statementCache.clear();
    ++connectionStamp;  // a copy that fails half-way has changed the data too
    try {
        CopyDatabase(handle, copy);
    } catch (...) {
        sqlite3_close_v2(copy);
        throw;
    }
    sqlite3_close_v2(copy);
}

void Db::RunSchemaScript() {
    std::lock_guard lock(mutex);
    Exec(SchemaScript());
    AddSeriesEndColumn();
    Exec(SeriesEndSchemaScript());
    // A partial index may have no statistics row (no entry matches), so only
    // full indexes count; a table with rows has one for each of those. Read
    // without the statement cache: this runs once per open or restore. Before
    // any ANALYZE there is no sqlite_stat1 and the statement does not prepare.
    static const char kStale[] =
        "SELECT DISTINCT m.tbl_name FROM sqlite_master m WHERE m.type='index' "
        "AND m.sql IS NOT NULL AND m.sql NOT LIKE '% WHERE %' "
        "AND EXISTS(SELECT 1 FROM sqlite_stat1 s WHERE s.tbl=m.tbl_name) "
        "AND NOT EXISTS(SELECT 1 FROM sqlite_stat1 s WHERE s.idx=m.name)";
    std::vector<std::string> stale;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(handle, kStale, -1, &query, nullptr) == SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(query, 0);
            if (name) stale.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    sqlite3_finalize(query);
    for (const std::string& table : stale) Exec("ANALYZE \"" + ReplaceAll(table, "\"", "\"\"") + "\"");
}

void Db::ReprotectPlainSecrets() {
    std::lock_guard lock(mutex);
    MigrateSecrets();
}

// Re-protects what an earlier run (or a run without protection) stored in
// plain text. Rows are rewritten in place with the columns already protected
// left as they are; a value the hook cannot protect keeps its row unchanged
// (it was plain before, so nothing new is exposed, and start-up goes on).
void Db::MigrateSecrets() {
    if (!ProtectHook) return;

    struct AccountRow {
        std::string id, name, email, config;
    };
    struct SettingRow {
        std::string key, value;
    };
    std::vector<AccountRow> accounts;
    std::vector<SettingRow> settings;

    auto protectColumn = [](const std::string& text) {
        return IsProtectedValue(text) ? text : ProtectStoredValue(text);
    };
    {
        Statement rows(*this, "SELECT id, name, email, config FROM accounts");
        while (rows.Step()) {
            std::string config = rows.ColumnText(3);
            if (IsProtectedValue(config)) continue;
            if (config.empty()) config = "{}";
            try {
                accounts.push_back({rows.ColumnText(0), protectColumn(rows.ColumnText(1)),
                                    protectColumn(rows.ColumnText(2)), ProtectStoredValue(config)});
            } catch (const DbError&) {
                // Left for the next open.
            }
        }
    }
    {
        Statement rows(*this, "SELECT key, value FROM settings");
        while (rows.Step()) {
            std::string key = rows.ColumnText(0);
            if (!IsProtectedSettingKey(key)) continue;
            nlohmann::json value = ParseOutsideJson(rows.ColumnText(1));
            if (value.is_discarded()) continue;
            if (value.is_string() && IsProtectedValue(value.get_ref<const std::string&>())) continue;
            try {
                std::string sealed = ProtectStoredValue(value.dump());
                if (IsProtectedValue(sealed)) settings.push_back({key, nlohmann::json(sealed).dump()});
            } catch (const DbError&) {
            }
        }
    }
    if (accounts.empty() && settings.empty()) return;

    Transaction tx(*this);
    for (const AccountRow& a : accounts) {
        Statement update(*this, "UPDATE accounts SET name=?, email=?, config=? WHERE id=?");
        update.BindText(1, a.name).BindText(2, a.email).BindText(3, a.config).BindText(4, a.id);
        update.Step();
    }
    for (const SettingRow& s : settings) {
        Statement update(*this, "INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)");
        update.BindText(1, s.key).BindText(2, s.value);
        update.Step();
    }
    tx.Commit();
    // The old plain pages live on in the main file until a checkpoint
    // overwrites them; do it now rather than at some later close.
    try {
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const DbError&) {
        // Another reader holds the log; the next checkpoint does it.
    }
}

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(Db& db, const std::string& sql) : lock_(db.mutex), db_(db.handle), sql_(sql) {
    if (!db_) throw DbError("prepare failed: database is not open | " + sql);
    Db::CacheEntry& entry = db.statementCache[sql];
    if (entry.stmt && !entry.inUse) {
        entry.inUse = true;
        stmt_ = entry.stmt;
        owner_ = &db;
        return;
    }
    const bool cacheable = !entry.stmt;
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &prepared, nullptr);
    if (rc != SQLITE_OK || !prepared) {
        sqlite3_finalize(prepared);
        // "prepared" is null for SQL without a statement (only a comment).
        std::string text = rc != SQLITE_OK ? ErrorText(db_) : std::string("no statement");
        throw DbError("prepare failed: " + text + " | " + sql);
    }
    stmt_ = prepared;
    if (cacheable) {
        entry.stmt = prepared;
        entry.inUse = true;
        owner_ = &db;
    }
}

Statement::~Statement() {
    if (!owner_) {
        sqlite3_finalize(stmt_);
        return;
    }
    auto it = owner_->statementCache.find(sql_);
    if (it != owner_->statementCache.end() && it->second.stmt == stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        it->second.inUse = false;
    } else {
        sqlite3_finalize(stmt_);  // the cache was emptied while this ran
    }
}

void Statement::CheckBind(int rc) {
    if (rc != SQLITE_OK) throw DbError("bind failed: " + ErrorText(db_));
}

Statement& Statement::BindText(int index, const std::string& text) {
    CheckBind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::BindInt64(int index, int64_t value) {
    CheckBind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::BindInt(int index, int32_t value) {
    CheckBind(sqlite3_bind_int(stmt_, index, value));
    return *this;
}

Statement& Statement::BindBool(int index, bool value) {
    CheckBind(sqlite3_bind_int(stmt_, index, value ? 1 : 0));
    return *this;
}

Statement& Statement::BindNull(int index) {
    CheckBind(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DbError("step failed: " + ErrorText(db_));
}

std::string Statement::ColumnText(int index) const { return std::string(ColumnView(index)); }

std::string_view Statement::ColumnView(int index) const {
    // One call into the connection instead of two (text, then length). The
    // value is read under lock_, which every use of this connection holds,
    // so nothing can change it between the two reads. The length comes first
    // (a number turns into its text for it, as for the text itself): most
    // columns of most rows are empty, and need no text then.
    sqlite3_value* value = sqlite3_column_value(stmt_, index);
    const int length = sqlite3_value_bytes(value);
    if (length <= 0) return std::string_view();
    const unsigned char* text = sqlite3_value_text(value);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

int64_t Statement::ColumnInt64(int index) const { return sqlite3_column_int64(stmt_, index); }

// ---------------------------------------------------------------------------
// Db::Transaction

Db::Transaction::Transaction(Db& db) : db_(db), lock_(db.mutex) {
    outermost_ = db_.txDepth == 0;
    ++db_.txDepth;
    if (!outermost_) return;
    try {
        db_.Exec("BEGIN IMMEDIATE");
    } catch (...) {
        --db_.txDepth;
        throw;  // lock_ is released as the member unwinds
    }
}

void Db::Transaction::Commit() {
    if (finished_) return;
    finished_ = true;
    --db_.txDepth;
    if (!outermost_) return;
    try {
        db_.Exec("COMMIT");
    } catch (...) {
        // A failed COMMIT may leave the transaction open (a deferred
        // constraint) or already rolled back (a full disk); end it either way.
        if (db_.handle) sqlite3_exec(db_.handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

Db::Transaction::~Transaction() {
    if (finished_) return;
    --db_.txDepth;
    if (outermost_ && db_.handle) sqlite3_exec(db_.handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace qv
