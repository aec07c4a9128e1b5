// platform/desktop_entry_linux.cpp - desktop entry files over GKeyFile.
#include "platform/desktop_entry.h"

#include <glib.h>

#include "platform/file_system.h"

namespace qv::platform {
namespace {

// Builds a desktop entry in memory with GKeyFile and saves it in one call. WriteDesktopEntry makes
// the parent folder, then passes each value through SetString, which repairs its UTF-8. ExecLine
// and QuoteExecArgument compose command text separately; entry.exec is stored as it comes, without
// further quoting.
constexpr const char kGroup[] = "Desktop Entry";

std::string ValidUtf8(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid;
    g_free(valid);
    return result;
}

void SetString(GKeyFile* file, const char* key, const std::string& value) {
    // g_key_file_set_string escapes line breaks, tabs and backslashes.
    g_key_file_set_string(file, kGroup, key, ValidUtf8(value).c_str());
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // Inside double quotes these four need a backslash, and a literal percent is doubled so
        // that it is not read as a field code: 50%$ becomes "50%%\$".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string ExecLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = QuoteExecArgument(program);
    // Only the program is quoted here. Arguments go in as given, so a field code such as %u keeps
    // its meaning.
    for (const std::string& argument : arguments) line += " " + argument;
    return line;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
    const std::size_t slash = path.rfind('/');
    // A bare file name, or one directly under "/", has no folder to create.
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash), 0755)) return false;

    GKeyFile* file = g_key_file_new();
    SetString(file, "Type", "Application");
    SetString(file, "Version", "1.0");
    SetString(file, "Name", entry.name);
    if (!entry.comment.empty()) SetString(file, "Comment", entry.comment);
    SetString(file, "Exec", entry.exec);
    if (!entry.icon.empty()) SetString(file, "Icon", entry.icon);
    SetString(file, "Terminal", "false");
    if (!entry.mimeTypes.empty()) {
        std::string types;
        for (const std::string& type : entry.mimeTypes) types += type + ";";
        SetString(file, "MimeType", types);
    }
    // Written last, so an extra key with the name of an earlier one replaces its value.
    for (const auto& [key, value] : entry.extra) SetString(file, key.c_str(), value);

    const gboolean saved = g_key_file_save_to_file(file, path.c_str(), nullptr);
    g_key_file_free(file);
    return saved;
}

}  // namespace qv::platform
