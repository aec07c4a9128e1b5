// platform/atomic_file.h - replacing a file's content in one step, so that a
// reader, or a crash at any moment, finds the old bytes or the new ones and
// never a part of them. Paths are UTF-8. Nothing here throws.
#pragma once

#include <string>

namespace qv::platform {

// Writes bytes to the sibling path + tempSuffix, flushes it to the disk,
// renames it over path and flushes the folder. The sibling is created
// exclusively (mode 0644 under the umask): whatever already holds its name,
// a leftover of a write that was cut short or a planted link, is removed as
// a name and never followed. False when any step fails; the sibling is then
// gone, and path keeps its old content unless only the flush of the folder
// failed after the rename.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, const std::string& tempSuffix);

}  // namespace qv::platform
