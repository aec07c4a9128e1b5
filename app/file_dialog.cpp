// app/file_dialog.cpp - SanitizeFileName, MakeFileFilter and the dialogs.
#include "app/file_dialog.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "foundation/translations.h"

namespace qv {
namespace {

// Prepares names and filters for the desktop's file dialogs, runs them, and answers with a path or
// an empty string. MakeFileFilter and SanitizeFileName produce what a caller passes to
// ShowFileDialog, which for saving may go round several times until a path is settled or the user
// cancels. The helpers split paths at the last "/" and ask whether a name exists; nothing here
// opens or writes the chosen file.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// GTK 3 matches patterns case-sensitively; the user expects "*.ics" to
// show "PLAN.ICS" as well.
std::string CaseInsensitiveGlob(const std::string& pattern) {
    // "*.ics" becomes "*.[iI][cC][sS]". Patterns should hold no bracket sets of their own, because
    // the letters inside would be expanded as well.
    std::string out;
    for (char c : pattern) {
        if (!IsAsciiLetter(c)) {
            out += c;
            continue;
        }
        // Bit 0x20 separates the cases in ASCII: 'I' (0x49) becomes 'i' (0x69), and subtracting
        // 0x20 gives the capital back.
        const char lower = static_cast<char>(c | 0x20);
        out += '[';
        out += lower;
        out += static_cast<char>(lower - 0x20);
        out += ']';
    }
    return out;
}

// Looks at the last path component only, so "/a.b/plan" has no extension. "plan.v2" has one and
// will not get the default added.
bool HasExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0;  // a leading dot names a hidden file, not a type
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/plan.ics" gives "/a" and "/plan.ics" gives "/", which a plain cut would leave empty.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string SanitizeFileName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // Where char is signed, UTF-8 bytes are negative and would pass for control characters;
        // the cast keeps them out of the test below 32.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || (byte < 128 && std::strchr("\\/:*?\"<>|", c) != nullptr)) c = '_';
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "calendar";
    return out;
}

std::vector<platform::FileFilter> MakeFileFilter(const char* key, const char* fallback, const std::string& pattern,
                                                 bool withAllFiles) {
    std::vector<platform::FileFilter> filters{{Tr(key, fallback), {CaseInsensitiveGlob(pattern)}}};
    // "*" and not "*.*": a glob "*.*" would hide names without a dot.
    if (withAllFiles) filters.push_back({Tr("file.allFiles", "All files (*.*)"), {"*"}});
    return filters;
}

std::string ShowFileDialog(WindowId owner, bool open, const std::vector<platform::FileFilter>& filter,
                           const std::string& defaultExtension, const std::string& initialName) {
    platform::Desktop& desktop = platform::Desktop::Instance();
    platform::FileDialogRequest request;
    request.parent = owner;
    request.filters = filter;
    if (open) {
        request.title = Tr("file.openTitle", "Open");
        const std::vector<std::string> chosen = desktop.OpenFiles(request);
        return chosen.empty() ? std::string() : chosen.front();
    }
    request.title = Tr("file.saveTitle", "Save As");
    request.fileName = initialName;
    // Each pass either returns or, after a refused replacement, shows the dialog again with the
    // request updated.
    for (;;) {
        const std::optional<std::string> chosen = desktop.SaveFile(request);
        if (!chosen || chosen->empty()) return "";
        if (defaultExtension.empty() || HasExtension(*chosen)) return *chosen;
        // The dialog asked about the name as typed; the name written is
        // another, and may be taken.
        const std::string path = *chosen + "." + defaultExtension;
        // With the default "ics", a typed "plan" becomes "plan.ics"; if that name is free, no
        // further question is needed.
        if (!Exists(path)) return path;
        const std::string text = TrFormat("file.replaceText", "{name} already exists.\nDo you want to replace it?",
                                          {{"name", BaseName(path)}});
        if (desktop.AskYesNo(owner, Tr("file.replaceTitle", "Confirm Save As"), text)) return path;
        // Reopens where the user was, proposing the refused name with its extension instead of
        // initialName.
        request.folder = FolderOf(path);
        request.fileName = BaseName(path);
    }
}

std::string ShowFolderDialog(WindowId owner, const std::string& folder) {
    platform::FileDialogRequest request;
    request.parent = owner;
    request.title = Tr("file.folderTitle", "Select Folder");
    request.folder = folder;
    const std::optional<std::string> chosen = platform::Desktop::Instance().PickFolder(request);
    return chosen.value_or("");
}

}  // namespace qv
