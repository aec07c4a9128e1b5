// platform/session_integration.h - how the program meets the desktop session:
// starting with the session (an XDG autostart file) and the file and address
// associations (a desktop file with its MIME types, made the default in
// mimeapps.list). The files are written with platform/desktop_entry.h and
// removed again when the user turns the setting off.
//
// Failures are silent (a false answer at most): the next settings read
// reports the real state. User-interface or worker thread; no locks.
#pragma once

#include <string>

namespace qv::platform {

// The desktop file's name, also in mimeapps.list.
inline constexpr const char kDesktopFileName[] = "quorvanta.desktop";

// The types the program opens: iCalendar files and its three address schemes.
inline constexpr const char* kAssociatedTypes[] = {
    "text/calendar", "x-scheme-handler/webcal", "x-scheme-handler/webcals", "x-scheme-handler/quorvanta"};

// The running program's full path (/proc/self/exe); "" when it cannot be read.
std::string ProgramPath();

// $XDG_CONFIG_HOME/autostart/quorvanta.desktop
std::string AutostartFilePath();
// $XDG_DATA_HOME/applications/quorvanta.desktop
std::string AssociationFilePath();

// The autostart file exists (as a regular file).
bool IsAutostartEnabled();
// On: writes the autostart file, Exec = the quoted program and "--startup".
// Off: removes it (nothing when absent). False when it could not be done.
bool SetAutostart(bool enable, const std::string& programPath);

// The association desktop file exists (as a regular file).
bool AreAssociationsRegistered();
// On: writes the desktop file (Exec = the quoted program and "%u"; comment
// is the file type's translated description), makes it the default of every
// associated type in $XDG_CONFIG_HOME/mimeapps.list, and runs
// update-desktop-database on the folder when that program is present. Off:
// removes the desktop file and only those defaults that still name it; a type
// another program has taken over is left alone.
void SetAssociations(bool enable, const std::string& programPath, const std::string& comment);

}  // namespace qv::platform
