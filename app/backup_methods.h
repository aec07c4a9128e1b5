// app/backup_methods.h - the bridge methods of the backups: list, make,
// restore, delete, and the two pickers.
//
// A restore replaces every row of the database, so it takes only a file the
// user can be said to have chosen: one of the current listing, or one picked
// with "backup.pickFile" in this run; and only an SQLite database file.
// Deleting touches only a member of the current listing.
//
// Each function is a qv::RpcHandler for the method it names; the comment
// gives the thread the method table must give it. The backup functions
// (foundation/backup.h) work on Db::Instance().
#pragma once

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

// "backup.list" (worker): ListBackups().
nlohmann::json BackupList(const nlohmann::json& params, const RpcContext& ctx);
// "backup.run" (worker): a backup in the configured folder -> its path.
nlohmann::json BackupRun(const nlohmann::json& params, const RpcContext& ctx);
// "backup.restore" (worker): {"path"} -> true, after the restore, the default
// calendars, "accounts.changed", "events.changed", "tasks.changed" and
// "settings.changed" (the settings object). "err.fileNotGranted",
// "err.notBackupFile", or the restore's own errors.
nlohmann::json BackupRestore(const nlohmann::json& params, const RpcContext& ctx);
// "backup.delete" (worker): {"path"} -> true, whether or not a listed file
// went.
nlohmann::json BackupDelete(const nlohmann::json& params, const RpcContext& ctx);
// "backup.pickDir" (UI): a folder picker at "backupDir" (or the default
// folder); a chosen folder is stored as "backupDir" -> it, or null.
nlohmann::json BackupPickDir(const nlohmann::json& params, const RpcContext& ctx);
// "backup.pickFile" (UI): an open dialog for a backup file -> its path,
// granted for restoring, or null.
nlohmann::json BackupPickFile(const nlohmann::json& params, const RpcContext& ctx);

}  // namespace qv
