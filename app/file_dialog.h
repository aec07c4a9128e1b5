// app/file_dialog.h - the file dialogs of the bridge methods, over the
// desktop's dialogs (platform/desktop.h): a file to save or to open, a
// folder, the filters they show, and the file name proposed from a title.
//
// Paths and names are UTF-8. The dialogs are modal and run on the
// user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace qv {

// A title made fit to be a file name: each of \ / : * ? " < > | and every
// byte below 32 becomes "_" (bytes of 128 and above, parts of UTF-8
// characters, stay); trailing dots and blanks go; an empty result becomes
// "calendar". "Q3: plan?" -> "Q3_ plan_".
std::string SanitizeFileName(const std::string& name);

// One filter labelled Tr(key, fallback) (the label names the pattern, e.g.
// "iCalendar files (*.ics)") for pattern, then, withAllFiles, the entry
// Tr("file.allFiles", "All files (*.*)") for every file. Patterns match
// letters without regard to case ("*.ics" also shows "PLAN.ICS").
std::vector<platform::FileFilter> MakeFileFilter(const char* key, const char* fallback, const std::string& pattern,
                                                 bool withAllFiles);

// A modal file dialog owned by owner: an open dialog for one existing file,
// or a save dialog that proposes initialName and asks before replacing a
// file. A chosen save name without an extension gets "." + defaultExtension
// (when that names an existing file, the user is asked again whether to
// replace it; no shows the dialog again). The chosen path, "" when cancelled.
std::string ShowFileDialog(WindowId owner, bool open, const std::vector<platform::FileFilter>& filter,
                           const std::string& defaultExtension, const std::string& initialName);

// A modal folder picker owned by owner, opened at folder ("" for the
// toolkit's choice). The chosen folder, "" when cancelled.
std::string ShowFolderDialog(WindowId owner, const std::string& folder);

}  // namespace qv
