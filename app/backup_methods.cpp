// app/backup_methods.cpp - the backup methods.
#include "app/backup_methods.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/bridge.h"
#include "app/data_change.h"
#include "app/file_dialog.h"
#include "app/granted_paths.h"
#include "app/settings.h"
#include "calendar/event_service.h"
#include "foundation/backup.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/rpc_failure.h"
#include "foundation/settings_reader.h"
#include "foundation/translations.h"

namespace qv {

using nlohmann::json;

namespace {

// Decides whether a restore may skip the grant check. A path handed out by the listing passes by
// exact text comparison, so another spelling of the same file does not; any other path needs the
// grant that the file picker records. The handlers share the database and settings, and a restore
// announces its changes over the bridge once the data is in place.
bool IsListed(const std::string& path) {
    for (const json& entry : ListBackups())
        if (entry.value("path", std::string()) == path) return true;
    return false;
}

// The 16 bytes every SQLite database file begins with. Only a regular file
// is opened, so a FIFO cannot hang the worker.
bool HasSqliteHeader(const std::string& path) {
    static constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    // O_NONBLOCK lets the open of a FIFO return at once, so that fstat can then reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    char bytes[sizeof kHeader] = {};
    // The order matters: the type is checked before anything is read, and a file under 16 bytes
    // fails on the short read.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
                    std::memcmp(bytes, kHeader, sizeof bytes) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

json BackupList(const json&, const RpcContext&) { return ListBackups(); }

json BackupRun(const json&, const RpcContext&) { return CreateBackup(""); }

json BackupRestore(const json& params, const RpcContext&) {
    const std::string path = params.at("path").get<std::string>();
    if (!IsListed(path)) GrantedPaths::Backups().Require(path);
    // Checked before RestoreBackup, while the current data is still untouched.
    if (!HasSqliteHeader(path)) throw RpcFailure(Tr("err.notBackupFile", "This file is not a Quorvanta backup"));
    RestoreBackup(path);
    const DataServices& services = MethodServices();
    // Follows the restore, whose rows may lack the defaults, and precedes the events, so listeners
    // that reload find them.
    services.events.EnsureDefaults();
    EmitDataChanged();
    services.bridge.Emit("settings.changed", LoadSettings());
    return true;
}

json BackupDelete(const json& params, const RpcContext&) {
    DeleteBackup(params.at("path").get<std::string>());  // listed files only
    return true;
}

json BackupPickDir(const json&, const RpcContext& ctx) {
    Db& db = MethodServices().db;
    std::string folder = SettingsReader(db).String("backupDir", "");
    if (folder.empty()) folder = GetDefaultBackupDir();
    const std::string chosen = ShowFolderDialog(ctx.window, folder);
    // Cancelling leaves the stored folder unchanged.
    if (chosen.empty()) return nullptr;
    db.SetSetting("backupDir", chosen);
    return chosen;
}

json BackupPickFile(const json&, const RpcContext& ctx) {
    const std::string path = ShowFileDialog(
        ctx.window, true, MakeFileFilter("file.backupFilter", "Quorvanta backups (*.qvbak)", "*.qvbak", true),
        "qvbak", "");
    if (path.empty()) return nullptr;
    // Without this grant, BackupRestore would refuse a file outside the listing.
    GrantedPaths::Backups().Grant(path);
    return path;
}

}  // namespace qv
