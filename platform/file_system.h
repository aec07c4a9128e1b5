// platform/file_system.h - the per-user folders and the POSIX file calls the
// rest of the program needs. Paths are UTF-8.
#pragma once

#include <string>

namespace qv::platform {

std::string XdgDataHome();    // $XDG_DATA_HOME when absolute, else ~/.local/share
std::string XdgConfigHome();  // $XDG_CONFIG_HOME when absolute, else ~/.config
std::string HomeDir();        // $HOME, else the password database

// Creates the folder and any missing parents with the given mode; true when it
// exists as a folder afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

enum class ReadStatus { kOk, kCannotOpen, kTooLarge };

// Reads a whole regular file of at most maxSize bytes (other kinds of file are
// refused as kCannotOpen), looping over partial reads.
ReadStatus ReadRegularFile(const std::string& path, long long maxSize, std::string& out);

// Creates or truncates the file (new files get mode) and writes every byte,
// looping over partial writes.
bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);

bool RemoveFile(const std::string& path);

}  // namespace qv::platform
