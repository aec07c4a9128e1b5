// foundation/backup.h - copies of the whole database as files in the backup
// folder: made on request, once a day and before every restore; listed newest
// first; pruned to the setting "backupKeep"; and restored into the live
// database of Db::Instance(). Paths are UTF-8.
//
// A backup is one self-contained SQLite file (no -wal beside it), mode 0600,
// named "Quorvanta_YYYYMMDD_hhmmss.qvbak" from the local time of its making,
// with "_2", "_3"... before ".qvbak" when that name is taken. It is written
// under a hidden temporary name and appears under its own name only once
// complete, so the listing never shows a partial copy.
//
// Settings read (ill-typed values count as missing): "backupDir" (text, ""
// = the default folder), "backupKeep" (integer, 10, at least 1), "backupAuto"
// (boolean, true), "backupLast" (Unix seconds of the last backup, 0; written here).
//
// THREAD SAFETY: runs on the calling thread; Db::mutex is held for the copy
// (and, for a restore, the cache clearing, schema and re-protection). Listing
// and pruning take no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// "backupDir" when it is a non-empty text (created), else GetDefaultBackupDir().
std::string GetBackupDir();

// One object per backup file of GetBackupDir(), newest first by the time its
// name carries (then by name; a name without one comes last):
// {"path": folder + "/" + name, "name", "size": bytes,
//  "time": last write as "2024-03-15T09:30:00Z"}.
// Only regular files named "Quorvanta_*.qvbak" are listed.
nlohmann::json ListBackups();

// Makes a backup in folder (empty: GetBackupDir()), sets "backupLast", prunes
// GetBackupDir() to "backupKeep" files and returns the new file's path.
// DbError "cannot create backup file" or "backup failed"; after a failure no
// file of this call is left and "backupLast" is unchanged.
std::string CreateBackup(const std::string& folder);

// Replaces the live database with the backup at path, after a safety backup
// of the current data (whose pruning spares the file being restored). A
// failed safety backup stops the restore with its error; "cannot open backup
// file" or "backup failed" leave the live data as it was. Afterwards the
// statement and decrypted-value caches are empty, the schema is complete and
// secrets the file held in plain text are protected again.
void RestoreBackup(const std::string& path);

// A backup when "backupAuto" is on and 86400 seconds have passed since
// "backupLast" (a "backupLast" in the future counts as due). Never throws.
void RunAutoBackupIfDue();

// Deletes path only when it is a regular file listed by ListBackups() under
// exactly that path. true when a file was deleted. Never throws.
bool DeleteBackup(const std::string& path);

namespace testing {
// Replaces the clock that names backups and stamps "backupLast" (Unix
// seconds); nullptr restores the system clock.
void SetBackupClock(std::function<int64_t()> now);
}  // namespace testing

}  // namespace qv
