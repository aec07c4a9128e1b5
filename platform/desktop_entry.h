// platform/desktop_entry.h - desktop entry files (the freedesktop.org Desktop
// Entry format) as the program writes them: its start-with-the-session file
// and its file and address associations.
//
// Files are built with GKeyFile, so a value can never add a line or a key,
// whatever text it holds (the translated texts come from the page). Exec
// arguments are quoted as the format requires; see QuoteExecArgument.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// One argument of an Exec line: in double quotes, with a backslash before
// each '"', '`', '$' and '\', and every '%' doubled. (Writing the line as a
// key-file string then doubles the backslashes once more, as the format
// says.)
std::string QuoteExecArgument(const std::string& argument);

// The quoted program followed by the arguments as they stand (flags and field
// codes such as "--startup" or "%u", which need no quoting).
std::string ExecLine(const std::string& program, const std::vector<std::string>& arguments);

struct DesktopEntry {
    std::string name;                    // Name
    std::string comment;                 // Comment; omitted when empty
    std::string exec;                    // Exec, from ExecLine
    std::string icon;                    // Icon; omitted when empty
    std::vector<std::string> mimeTypes;  // MimeType; omitted when empty
    std::vector<std::pair<std::string, std::string>> extra;  // further keys, e.g. X-GNOME-Autostart-enabled
};

// Writes the entry to path (atomically, replacing the file), creating the
// folder. Texts that are not valid UTF-8 are repaired first. False on failure.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);

}  // namespace qv::platform
