// foundation/files.h - the data folder and the few whole-file operations.
// Paths are UTF-8.
#pragma once

#include <string>

namespace qv {

// $XDG_DATA_HOME/Quorvanta (default ~/.local/share/Quorvanta), created 0700
// on every call; a failure to create it is ignored here.
std::string GetAppDataDir();
std::string GetDefaultBackupDir();  // GetAppDataDir() + "/Backup", created the same way

inline constexpr long long kMaxReadFileSize = 67108864;  // 64 MiB, inclusive

// The whole file. Only regular files are opened (a FIFO or device must not
// hang the caller). Throws RpcFailure "err.cannotOpenFile" or "err.fileTooLarge".
std::string ReadFileLimited(const std::string& path);

// Creates or truncates path and writes every byte; true only when all were written.
bool WriteFileAll(const std::string& path, const std::string& bytes);

void DeleteFileUtf8(const std::string& path);  // silent on failure

}  // namespace qv
