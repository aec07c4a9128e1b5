// tests/support/recording_desktop.h - RecordingDesktop: a desktop that shows
// nothing. It writes every call as one line of text ("show 3 restore",
// "notify Title | Body") and answers from what the test put in its answer
// members, so shell code runs and is checked without a display.
//
// Thread-safe: calls may come from any thread. Put it in place with
// qv::platform::testing::SetDesktop (the Scoped form does both ends).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace qv::test {

class RecordingDesktop : public platform::Desktop {
public:
    // --- What the fake answers (set before use).
    std::vector<std::string> openFilesAnswer;            // empty: cancelled
    std::optional<std::string> pickFolderAnswer;         // nullopt: cancelled
    std::optional<std::string> saveFileAnswer;           // nullopt: cancelled
    bool askYesNoAnswer = false;
    bool openUriAnswer = true;
    bool notifyAnswer = true;
    bool trayAnswer = true;                              // a tray host exists
    std::vector<platform::Rect> workAreas{{0, 0, 1920, 1040}};
    bool printAnswer = true;

    // --- What was asked, one line per call, in order.
    std::vector<std::string> Calls() const;
    // The calls that begin with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    void ClearCalls();

    // The last tray icon set, and the watch of the showing desktop.
    std::optional<platform::TrayIcon> Tray() const;
    bool Watching() const;
    // Reports a change of the showing desktop to the watch (on the caller's thread).
    void ReportShowingDesktop(bool shown);
    // Window state the fake keeps for each id it was told about (show, hide,
    // move, resize, keep-above, maximise); tests may set it directly.
    void SetWindowState(WindowId window, const platform::WindowState& state);

    // platform::Desktop
    std::vector<std::string> OpenFiles(const platform::FileDialogRequest& request) override;
    std::optional<std::string> PickFolder(const platform::FileDialogRequest& request) override;
    std::optional<std::string> SaveFile(const platform::FileDialogRequest& request) override;
    void ShowMessage(WindowId parent, platform::MessageKind kind, const std::string& title,
                     const std::string& text) override;
    bool AskYesNo(WindowId parent, const std::string& title, const std::string& text) override;
    bool OpenUri(const std::string& uri) override;
    void SetClipboardText(const std::string& text) override;
    std::string ClipboardText() override;
    void Beep() override;
    bool Notify(const std::string& title, const std::string& body, std::function<void()> onClick) override;
    // The click action of the last balloon that had one.
    std::function<void()> lastBalloonClick;
    bool SetTrayIcon(const platform::TrayIcon& icon) override;
    void RemoveTrayIcon() override;
    std::vector<platform::Rect> MonitorWorkAreas() override;
    void ShowWindow(WindowId window, platform::ShowMode mode) override;
    void PresentWindow(WindowId window) override;
    void MoveWindow(WindowId window, int x, int y) override;
    void ResizeWindow(WindowId window, int width, int height) override;
    void SetKeepAbove(WindowId window, bool above) override;
    void SetMaximized(WindowId window, bool maximized) override;
    platform::WindowState GetWindowState(WindowId window) override;
    void WatchShowingDesktop(std::function<void(bool)> onChange) override;
    void StopWatchingShowingDesktop() override;
    void PrintWindow(WindowId window, const platform::PrintRequest& request,
                     std::function<void(bool)> done) override;

    // Puts the fake in place for its life and restores the real desktop after.
    class Scoped;

private:
    void Record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::string clipboard_;
    std::optional<platform::TrayIcon> tray_;
    std::function<void(bool)> watch_;
    std::map<WindowId, platform::WindowState> windows_;
};

class RecordingDesktop::Scoped {
public:
    explicit Scoped(RecordingDesktop& desktop) { platform::testing::SetDesktop(&desktop); }
    ~Scoped() { platform::testing::SetDesktop(nullptr); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

}  // namespace qv::test
