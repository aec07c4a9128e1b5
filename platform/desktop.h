// platform/desktop.h - Desktop: everything the shell asks of the user's
// desktop, behind one interface: file, folder and save dialogs, message
// boxes, opening an address, the clipboard, the beep, notifications, the tray
// icon, the monitors' work areas, the window operations, the showing-desktop
// watch and printing.
//
// The program uses the GTK desktop (platform/desktop_gtk.h); tests put a
// recording fake in its place (tests/support/recording_desktop.h), so most of
// the shell runs without a display. Windows are named by their WindowId; the
// GTK desktop learns which toolkit window that is from AttachGtkWindow.
//
// Threads: every operation runs on the user-interface thread, except
// OpenUri, which may run on any thread. Texts are UTF-8 and plain: an
// implementation escapes them for its sink (markup, dialog formats), so a
// title from a remote calendar is never read as markup or a format.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_registry.h"

namespace qv::platform {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct FileFilter {
    std::string name;                   // shown to the user, e.g. "iCalendar (*.ics)"
    std::vector<std::string> patterns;  // glob patterns, e.g. "*.ics"
};

struct FileDialogRequest {
    WindowId parent = kNoWindow;   // kNoWindow: no owner
    std::string title;
    std::vector<FileFilter> filters;
    std::string folder;            // the folder it opens in; "" = the toolkit's choice
    std::string fileName;          // save dialogs: the suggested name
    bool multiple = false;         // open dialogs: several files may be chosen
};

enum class MessageKind { kInfo, kWarning, kError, kQuestion };

enum class ShowMode {
    kShow,            // shown and activated
    kShowNoActivate,  // shown without taking the focus
    kRestore,         // out of the minimised state, shown and activated
    kHide,
};

struct WindowState {
    bool exists = false;  // the id names a window this desktop knows
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool active = false;  // has the keyboard focus of the desktop
    Rect frame;           // outer position and size
};

struct TrayMenuItem {
    int id = 0;                          // the command; 0 for a separator or a submenu
    std::string label;                   // "" with id 0 and no children: a separator
    bool isDefault = false;              // the item the icon's activation runs
    std::vector<TrayMenuItem> children;  // not empty: a submenu titled label
};

struct TrayIcon {
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    std::function<void(int id)> onCommand;  // a menu item was chosen
    std::function<void()> onActivate;       // the icon itself was clicked, where the host says so
};

struct PrintRequest {
    std::string pdfPath;  // "" = show the print dialog instead of writing a file
    bool landscape = true;
    double marginMm = 10.0;
    bool backgrounds = true;
};

class Desktop {
public:
    // The desktop in use: the GTK desktop unless a test put another in place.
    static Desktop& Instance();

    virtual ~Desktop() = default;

    // --- Dialogs (modal; the loop keeps running). Cancelled: empty / nullopt.
    virtual std::vector<std::string> OpenFiles(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> PickFolder(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(const FileDialogRequest& request) = 0;
    virtual void ShowMessage(WindowId parent, MessageKind kind, const std::string& title,
                             const std::string& text) = 0;
    // True for yes.
    virtual bool AskYesNo(WindowId parent, const std::string& title, const std::string& text) = 0;

    // --- Outside the program.
    // Hands the address to the desktop's opener as its one argument, without
    // a shell and without waiting. False when the opener cannot be started.
    // Which addresses may be opened is the caller's decision.
    virtual bool OpenUri(const std::string& uri) = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    virtual std::string ClipboardText() = 0;  // "" when it holds no text
    virtual void Beep() = 0;
    // A notification balloon; false when no notification server answers.
    // onClick, when set, runs on the user-interface thread if the user
    // clicks the balloon.
    virtual bool Notify(const std::string& title, const std::string& body,
                        std::function<void()> onClick = {}) = 0;

    // --- Tray. False when there is no tray host (no icon, no failure).
    virtual bool SetTrayIcon(const TrayIcon& icon) = 0;
    virtual void RemoveTrayIcon() = 0;

    // --- Monitors: the work area of each, the primary monitor first; never
    // empty (without monitors, one 1024 by 768 area at the origin).
    virtual std::vector<Rect> MonitorWorkAreas() = 0;

    // --- Windows. An id this desktop does not know is ignored.
    virtual void ShowWindow(WindowId window, ShowMode mode) = 0;
    virtual void PresentWindow(WindowId window) = 0;  // raise and give it the focus
    virtual void MoveWindow(WindowId window, int x, int y) = 0;
    virtual void ResizeWindow(WindowId window, int width, int height) = 0;
    virtual void SetKeepAbove(WindowId window, bool above) = 0;
    virtual void SetMaximized(WindowId window, bool maximized) = 0;
    virtual WindowState GetWindowState(WindowId window) = 0;

    // --- The desktop shown in front of every window (the window manager's
    // "show desktop"). onChange gets true while it is shown. One watch at a
    // time; a new one replaces the old. Without window-manager support
    // nothing is ever reported.
    virtual void WatchShowingDesktop(std::function<void(bool shown)> onChange) = 0;
    virtual void StopWatchingShowingDesktop() = 0;

    // --- Printing the page of a window: to a PDF file, or through the print
    // dialog. done runs exactly once on the user-interface thread, also when
    // printing fails at once (then with false).
    virtual void PrintWindow(WindowId window, const PrintRequest& request,
                             std::function<void(bool ok)> done) = 0;
};

namespace testing {
// Puts a desktop in place of the GTK one (not owned); nullptr restores it.
void SetDesktop(Desktop* desktop);
}  // namespace testing

}  // namespace qv::platform
