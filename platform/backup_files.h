// platform/backup_files.h - the file operations behind the backup folder:
// listing its regular files, creating a name that nobody else holds, moving a
// finished copy to a free name without replacing anything, and telling two
// paths of one file apart from two files. Paths are UTF-8. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

struct FolderFile {
    std::string name;          // the entry's name, no folder
    int64_t size = 0;          // bytes
    int64_t modifiedSeconds = 0;  // last write, Unix seconds
    int32_t modifiedNanos = 0;    // 0-999999999, added to modifiedSeconds
};

// The regular files directly in folder, in no order. Symbolic links, folders
// and other kinds of entry are left out. Empty when the folder cannot be read.
std::vector<FolderFile> ListRegularFiles(const std::string& folder);

// Creates path as an empty file of mode 0600, only when nothing exists there
// (a symbolic link counts as something). true when this call created it.
bool CreateFileExclusive(const std::string& path);

enum class MoveResult { kMoved, kTargetExists, kFailed };

// Renames from to to when nothing exists at to; never replaces an entry, even
// one that appears while the call runs. Both paths must be in one file system.
MoveResult MoveNoReplace(const std::string& from, const std::string& to);

// path names a regular file; through a symbolic link only when followLinks.
bool IsRegularFile(const std::string& path, bool followLinks);

// Both paths exist and lead to the same file (device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace qv::platform
