// foundation/files.cpp - the data folder and the whole-file operations.
#include "foundation/files.h"

#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "platform/file_system.h"

namespace qv {

// Creates the data folders on demand and reads, writes and deletes whole files through the
// platform layer. Only reading turns a failure into an exception; writing returns it as a bool,
// and the folder getters and deletion ignore it.
std::string GetAppDataDir() {
    std::string dir = platform::XdgDataHome() + "/Quorvanta";
    platform::MakeDirs(dir, 0700);
    return dir;
}

std::string GetDefaultBackupDir() {
    // GetAppDataDir runs first, so the parent folder is attempted before its child.
    std::string dir = GetAppDataDir() + "/Backup";
    platform::MakeDirs(dir, 0700);
    return dir;
}

std::string ReadFileLimited(const std::string& path) {
    std::string bytes;
    switch (platform::ReadRegularFile(path, kMaxReadFileSize, bytes)) {
        case platform::ReadStatus::kOk:
            return bytes;
        case platform::ReadStatus::kTooLarge:
            throw RpcFailure(Tr("err.fileTooLarge", "The file is too large"));
        case platform::ReadStatus::kCannotOpen:
            break;
    }
    // Sits after the switch so that any status other than kOk or kTooLarge ends in an exception.
    throw RpcFailure(TrFormat("err.cannotOpenFile", "Cannot open the file: {path}", {{"path", path}}));
}

bool WriteFileAll(const std::string& path, const std::string& bytes) {
    return platform::WriteWholeFile(path, bytes);
}

void DeleteFileUtf8(const std::string& path) { platform::RemoveFile(path); }

}  // namespace qv
