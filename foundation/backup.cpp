// foundation/backup.cpp - making, listing, pruning and restoring backups.
//
// A copy is made in three steps so that no reader ever sees a partial file:
//   (1) the page copy goes into a hidden temporary file created exclusively
//       in the target folder (".Quorvanta_<id>.tmp", outside the listing);
//   (2) the copy is switched to a rollback journal, so it is one file that can
//       be moved, mailed or opened read-only without a -wal beside it;
//   (3) it is moved to the first free name of the second, never replacing a
//       file, so two backups in one second both survive.
// Any failure removes the temporary file with its journals.
#include "foundation/backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/files.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"
#include "foundation/scope_exit.h"
#include "platform/backup_files.h"
#include "platform/file_system.h"
#include "platform/zone_rules.h"

namespace qv {

using nlohmann::json;

namespace {

constexpr const char* kPrefix = "Quorvanta_";
constexpr const char* kSuffix = ".qvbak";
constexpr int64_t kKeepDefault = 10;
constexpr int64_t kAutoInterval = 86400;
constexpr int kMaxNamesPerSecond = 1000;

std::mutex& ClockMutex() {
    static auto* mutex = new std::mutex;  // leaked: usable during static destruction
    return *mutex;
}

std::function<int64_t()>& ClockSlot() {
    static auto* slot = new std::function<int64_t()>;
    return *slot;
}

int64_t Now() {
    std::function<int64_t()> clock;
    {
        std::lock_guard lock(ClockMutex());
        clock = ClockSlot();
    }
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool IsBackupName(const std::string& name) {
    const std::string prefix = kPrefix;
    const std::string suffix = kSuffix;
    return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "Quorvanta_20240315_093000" from the local wall time of the system zone.
std::string BaseName(int64_t now) {
    int64_t local = now;
    if (const ZoneRules* zone = SystemZoneRules())
        if (std::optional<int32_t> offset = ZoneOffsetAtUtc(*zone, now)) local += *offset;
    const CivilTime t = SecondsToCivil(local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Quorvanta_%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

// Where a backup's name puts it in time: "Quorvanta_20240315_093000_2.qvbak"
// gives {20240315093000, 2}; the plain name of a second counts as copy 1, and a
// name that carries no time sorts before every one that does.
struct NameTime {
    int64_t stamp = -1;
    int64_t copy = 0;
    auto operator<=>(const NameTime&) const = default;
};

NameTime NameTimeOf(const std::string& name) {
    const std::string_view prefix = kPrefix, suffix = kSuffix;
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    rest.remove_suffix(suffix.size());
    auto digits = [&](size_t count, int64_t& out) {
        if (rest.size() < count) return false;
        out = 0;
        for (size_t i = 0; i < count; ++i) {
            if (rest[i] < '0' || rest[i] > '9') return false;
            out = out * 10 + (rest[i] - '0');
        }
        rest.remove_prefix(count);
        return true;
    };
    NameTime t;
    int64_t date = 0, time = 0;
    if (!digits(8, date) || rest.empty() || rest[0] != '_') return {};
    rest.remove_prefix(1);
    if (!digits(6, time)) return {};
    int64_t copy = 1;
    if (!rest.empty()) {
        if (rest[0] != '_' || rest.size() < 2 || rest.size() > 10) return {};
        rest.remove_prefix(1);
        if (!digits(rest.size(), copy)) return {};
    }
    t.stamp = date * 1000000 + time;
    t.copy = copy;
    return t;
}

void RemoveCopy(const std::string& path) {
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) platform::RemoveFile(path + tail);
}

int SetText(void* out, int columns, char** values, char**) {
    if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
    return 0;
}

// The page copy keeps the live file's WAL flag in its header; a backup must
// stand alone, so it gets a rollback journal (which also folds in any -wal).
void MakeSelfContained(const std::string& path) {
    sqlite3* copy = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr);
    ScopeExit close([&] { sqlite3_close_v2(copy); });
    if (rc != SQLITE_OK) throw DbError("backup failed");
    std::string mode;
    rc = sqlite3_exec(copy, "PRAGMA journal_mode=DELETE", SetText, &mode, nullptr);
    if (rc != SQLITE_OK || mode != "delete") throw DbError("backup failed");
}

std::string ReadBackupDir(Db& db) {
    json dir = db.GetSetting("backupDir", "");
    return dir.is_string() ? dir.get<std::string>() : std::string();
}

int64_t ReadKeep(Db& db) {
    std::optional<int64_t> keep = JsonInt64(db.GetSetting("backupKeep", kKeepDefault));
    return std::max<int64_t>(1, keep.value_or(kKeepDefault));
}

// Deletes the backups of the configured folder from position "backupKeep"
// on; made (the backup just written) and spare (when not empty) are never
// deleted, whatever their position.
void Prune(Db& db, const std::string& made, const std::string& spare) {
    const int64_t keep = ReadKeep(db);
    const json list = ListBackups();
    for (size_t i = static_cast<size_t>(std::min<int64_t>(keep, static_cast<int64_t>(list.size())));
         i < list.size(); ++i) {
        const std::string& path = list[i]["path"].get_ref<const std::string&>();
        if (platform::IsSameFile(path, made)) continue;
        if (!spare.empty() && platform::IsSameFile(path, spare)) continue;
        platform::RemoveFile(path);  // a file that will not go stays until the next pass
    }
}

std::string MakeBackup(const std::string& folder, const std::string& spare) {
    Db& db = Db::Instance();
    const std::string target = folder.empty() ? GetBackupDir() : folder;
    platform::MakeDirs(target, 0700);

    const int64_t now = Now();
    const std::string temp = target + "/.Quorvanta_" + NewId() + ".tmp";
    if (!platform::CreateFileExclusive(temp)) throw DbError("cannot create backup file");
    ScopeExit discard([&] { RemoveCopy(temp); });
    {
        std::lock_guard lock(db.mutex);
        db.BackupTo(temp);
    }
    MakeSelfContained(temp);

    const std::string base = target + "/" + BaseName(now);
    std::string path;
    for (int n = 1; n <= kMaxNamesPerSecond && path.empty(); ++n) {
        std::string candidate = base + (n == 1 ? std::string() : "_" + std::to_string(n)) + kSuffix;
        switch (platform::MoveNoReplace(temp, candidate)) {
            case platform::MoveResult::kMoved:
                path = std::move(candidate);
                break;
            case platform::MoveResult::kTargetExists:
                continue;
            case platform::MoveResult::kFailed:
                throw DbError("cannot create backup file");
        }
    }
    if (path.empty()) throw DbError("cannot create backup file");
    discard.Release();

    db.SetSetting("backupLast", now);
    Prune(db, path, spare);
    return path;
}

}  // namespace

std::string GetBackupDir() {
    std::string dir = ReadBackupDir(Db::Instance());
    if (dir.empty()) return GetDefaultBackupDir();
    platform::MakeDirs(dir, 0700);
    return dir;
}

json ListBackups() {
    const std::string folder = GetBackupDir();
    std::vector<platform::FolderFile> files = platform::ListRegularFiles(folder);
    std::erase_if(files, [](const platform::FolderFile& f) { return !IsBackupName(f.name); });
    // Newest first by the time the name carries, not the write time: one file
    // dated ahead (a clock set back, a copy that kept its times) would
    // otherwise outrank every new backup, and pruning would take those.
    std::vector<std::pair<NameTime, const platform::FolderFile*>> order;
    order.reserve(files.size());
    for (const platform::FolderFile& f : files) order.emplace_back(NameTimeOf(f.name), &f);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second->name > b.second->name;
    });
    json list = json::array();
    for (const auto& [time, file] : order) {
        const platform::FolderFile& f = *file;
        list.push_back({{"path", folder + "/" + f.name},
                        {"name", f.name},
                        {"size", f.size},
                        {"time", FormatUtcDateTime(f.modifiedSeconds)}});
    }
    return list;
}

std::string CreateBackup(const std::string& folder) { return MakeBackup(folder, std::string()); }

void RestoreBackup(const std::string& path) {
    // A FIFO or a folder would hang or confuse SQLite; refuse it before any
    // safety backup is made for nothing.
    if (!platform::IsRegularFile(path, true)) throw DbError("cannot open backup file");

    // Without a copy of the current data the restore would be a one-way door.
    MakeBackup(std::string(), path);

    Db& db = Db::Instance();
    std::lock_guard lock(db.mutex);
    db.RestoreFrom(path);
    ClearDecryptedValueCache();
    db.RunSchemaScript();
    db.ReprotectPlainSecrets();
}

void RunAutoBackupIfDue() {
    try {
        Db& db = Db::Instance();
        json autoOn = db.GetSetting("backupAuto", true);
        if (autoOn.is_boolean() && !autoOn.get<bool>()) return;
        const int64_t last = JsonInt64(db.GetSetting("backupLast", 0)).value_or(0);
        const int64_t now = Now();
        // A last backup "in the future" means the clock was set back; waiting
        // for the clock to catch up could mean months without a backup.
        if (last <= now && last > now - kAutoInterval) return;
        CreateBackup(std::string());
    } catch (...) {
        // Silent; the next check tries again.
    }
}

bool DeleteBackup(const std::string& path) {
    try {
        const json list = ListBackups();
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const json& entry) { return entry["path"] == path; });
        if (!listed || !platform::IsRegularFile(path, false)) return false;
        return platform::RemoveFile(path);
    } catch (...) {
        return false;
    }
}

namespace testing {

void SetBackupClock(std::function<int64_t()> now) {
    std::lock_guard lock(ClockMutex());
    ClockSlot() = std::move(now);
}

}  // namespace testing

}  // namespace qv
