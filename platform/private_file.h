// platform/private_file.h - creating files that only their owner may read,
// for the database and its copies (they hold the user's data and secrets).
#pragma once

#include <string>

namespace qv::platform {

// Creates path as an empty file of mode 0600 when nothing exists there; an
// existing file is left untouched (content and mode). Never blocks on a FIFO.
// true when a regular file exists at path afterwards.
bool CreatePrivateFile(const std::string& path);

}  // namespace qv::platform
