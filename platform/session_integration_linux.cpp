// platform/session_integration_linux.cpp - autostart and associations as XDG
// files.
#include "platform/session_integration.h"

#include <glib.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/desktop_entry.h"
#include "platform/file_system.h"
#include "platform/process_spawn.h"

namespace qv::platform {
namespace {

// Turns the two desktop settings into files and reads them back from those files, so no state is
// kept in memory. Autostart is a single desktop file, written or removed. Associations go in a
// fixed order: the desktop file, then the defaults in mimeapps.list that name it, then a refresh
// of the desktop database. When switching on, a desktop file that cannot be written ends the work
// before any default is changed.
constexpr const char kDefaults[] = "Default Applications";

// lstat looks at the name itself, so a symbolic link does not count as a regular file, whatever it
// points to.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ApplicationsDir() { return XdgDataHome() + "/applications"; }

std::string MimeAppsPath() { return XdgConfigHome() + "/mimeapps.list"; }

// The entries of a ";"-separated list value, without empty ones.
std::vector<std::string> ListEntries(const std::string& value) {
    std::vector<std::string> entries;
    std::string current;
    // The added ";" closes a last entry that has none of its own: "a.desktop;;b.desktop" gives two
    // entries.
    for (const char c : value + ";") {
        if (c != ';') {
            current += c;
        } else if (!current.empty()) {
            entries.push_back(current);
            current.clear();
        }
    }
    return entries;
}

// Rewrites the defaults of the associated types in mimeapps.list: ours first
// (on), or ours taken out of each list (off). Other groups and keys stay.
void UpdateMimeApps(bool enable) {
    const std::string path = MimeAppsPath();
    GKeyFile* file = g_key_file_new();
    // A missing file is fine; one that cannot be read as a key file is not
    // overwritten, so a user's hand-made file is never lost.
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_error_free(error);
        if (!missing) {
            g_key_file_free(file);
            return;
        }
    }
    for (const char* type : kAssociatedTypes) {
        // Null when the group or key is absent, which then reads as an empty list.
        gchar* stored = g_key_file_get_string(file, kDefaults, type, nullptr);
        std::vector<std::string> entries = ListEntries(stored ? stored : "");
        g_free(stored);
        std::vector<std::string> kept;
        // With "a.desktop;quorvanta.desktop;" stored, on gives "quorvanta.desktop;a.desktop;" and
        // off gives "a.desktop;". Our name is skipped in the loop below either way, so switching
        // on twice adds no duplicate.
        if (enable) kept.push_back(kDesktopFileName);
        for (const std::string& e : entries)
            if (e != kDesktopFileName) kept.push_back(e);
        // Only reached when switching off; the key goes rather than staying behind with an empty
        // value.
        if (kept.empty()) {
            g_key_file_remove_key(file, kDefaults, type, nullptr);
            continue;
        }
        std::string value;
        for (const std::string& e : kept) value += e + ";";
        g_key_file_set_string(file, kDefaults, type, value.c_str());
    }
    // Saving does not create the folder, so it has to exist first.
    MakeDirs(XdgConfigHome(), 0700);
    g_key_file_save_to_file(file, path.c_str(), nullptr);
    g_key_file_free(file);
}

void RefreshDesktopDatabase() {
    // Optional: the desktop finds the file without it, only later.
    gchar* found = g_find_program_in_path("update-desktop-database");
    if (!found) return;
    // Only the presence of the program matters here; SpawnDetached looks it up in PATH again.
    g_free(found);
    SpawnDetached("update-desktop-database", {ApplicationsDir()});
}

}  // namespace

std::string ProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer is
    // treated as unreadable.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return "";
    return std::string(buffer, static_cast<size_t>(n));
}

std::string AutostartFilePath() { return XdgConfigHome() + "/autostart/" + kDesktopFileName; }

std::string AssociationFilePath() { return ApplicationsDir() + "/" + kDesktopFileName; }

bool IsAutostartEnabled() { return IsRegularFile(AutostartFilePath()); }

bool SetAutostart(bool enable, const std::string& programPath) {
    const std::string path = AutostartFilePath();
    // Switching off what is already absent succeeds.
    if (!enable) return !IsRegularFile(path) || RemoveFile(path);
    if (programPath.empty()) return false;
    DesktopEntry entry;
    entry.name = "Quorvanta";
    entry.exec = ExecLine(programPath, {"--startup"});
    entry.icon = "x-office-calendar";
    entry.extra = {{"X-GNOME-Autostart-enabled", "true"}};
    return WriteDesktopEntry(path, entry);
}

bool AreAssociationsRegistered() { return IsRegularFile(AssociationFilePath()); }

void SetAssociations(bool enable, const std::string& programPath, const std::string& comment) {
    const std::string path = AssociationFilePath();
    if (enable) {
        if (programPath.empty()) return;
        DesktopEntry entry;
        entry.name = "Quorvanta";
        entry.comment = comment;
        // The launcher replaces %u with the one file or address being opened.
        entry.exec = ExecLine(programPath, {"%u"});
        entry.icon = "x-office-calendar";
        entry.mimeTypes.assign(std::begin(kAssociatedTypes), std::end(kAssociatedTypes));
        // NoDisplay keeps this entry out of the menus while its MIME types still count.
        entry.extra = {{"Categories", "Office;Calendar;"}, {"NoDisplay", "true"}};
        if (!WriteDesktopEntry(path, entry)) return;
    } else if (IsRegularFile(path)) {
        RemoveFile(path);
    }
    // Also runs when the desktop file was already gone, so leftover defaults are cleared all the
    // same.
    UpdateMimeApps(enable);
    RefreshDesktopDatabase();
}

}  // namespace qv::platform
