// tests/support/recording_desktop.cpp - RecordingDesktop.
#include "support/recording_desktop.h"

#include <utility>

namespace qv::test {
namespace {

const char* ModeName(platform::ShowMode mode) {
    switch (mode) {
        case platform::ShowMode::kShow: return "show";
        case platform::ShowMode::kShowNoActivate: return "noactivate";
        case platform::ShowMode::kRestore: return "restore";
        case platform::ShowMode::kHide: return "hide";
    }
    return "?";
}

const char* KindName(platform::MessageKind kind) {
    switch (kind) {
        case platform::MessageKind::kInfo: return "info";
        case platform::MessageKind::kWarning: return "warning";
        case platform::MessageKind::kError: return "error";
        case platform::MessageKind::kQuestion: return "question";
    }
    return "?";
}

std::string Id(WindowId window) { return std::to_string(window); }

}  // namespace

void RecordingDesktop::Record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingDesktop::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingDesktop::CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : Calls())
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
}

void RecordingDesktop::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::optional<platform::TrayIcon> RecordingDesktop::Tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

bool RecordingDesktop::Watching() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(watch_);
}

void RecordingDesktop::ReportShowingDesktop(bool shown) {
    std::function<void(bool)> watch;
    {
        std::lock_guard lock(mutex_);
        watch = watch_;
    }
    if (watch) watch(shown);
}

void RecordingDesktop::SetWindowState(WindowId window, const platform::WindowState& state) {
    std::lock_guard lock(mutex_);
    windows_[window] = state;
}

std::vector<std::string> RecordingDesktop::OpenFiles(const platform::FileDialogRequest& request) {
    Record("openFiles " + request.title);
    return openFilesAnswer;
}

std::optional<std::string> RecordingDesktop::PickFolder(const platform::FileDialogRequest& request) {
    Record("pickFolder " + request.title);
    return pickFolderAnswer;
}

std::optional<std::string> RecordingDesktop::SaveFile(const platform::FileDialogRequest& request) {
    Record("saveFile " + request.title + " | " + request.fileName);
    return saveFileAnswer;
}

void RecordingDesktop::ShowMessage(WindowId, platform::MessageKind kind, const std::string& title,
                                   const std::string& text) {
    Record(std::string("message ") + KindName(kind) + " " + title + " | " + text);
}

bool RecordingDesktop::AskYesNo(WindowId, const std::string& title, const std::string& text) {
    Record("ask " + title + " | " + text);
    return askYesNoAnswer;
}

bool RecordingDesktop::OpenUri(const std::string& uri) {
    Record("open " + uri);
    return openUriAnswer;
}

void RecordingDesktop::SetClipboardText(const std::string& text) {
    Record("clipboard " + text);
    std::lock_guard lock(mutex_);
    clipboard_ = text;
}

std::string RecordingDesktop::ClipboardText() {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

void RecordingDesktop::Beep() { Record("beep"); }

bool RecordingDesktop::Notify(const std::string& title, const std::string& body, std::function<void()> onClick) {
    Record("notify " + title + " | " + body);
    if (onClick) lastBalloonClick = std::move(onClick);
    return notifyAnswer;
}

bool RecordingDesktop::SetTrayIcon(const platform::TrayIcon& icon) {
    Record("tray " + icon.tooltip);
    std::lock_guard lock(mutex_);
    if (trayAnswer) tray_ = icon;
    return trayAnswer;
}

void RecordingDesktop::RemoveTrayIcon() {
    Record("trayRemove");
    std::lock_guard lock(mutex_);
    tray_.reset();
}

std::vector<platform::Rect> RecordingDesktop::MonitorWorkAreas() {
    std::lock_guard lock(mutex_);
    return workAreas;
}

void RecordingDesktop::ShowWindow(WindowId window, platform::ShowMode mode) {
    Record("show " + Id(window) + " " + ModeName(mode));
    std::lock_guard lock(mutex_);
    platform::WindowState& state = windows_[window];
    state.exists = true;
    state.visible = mode != platform::ShowMode::kHide;
    if (mode == platform::ShowMode::kRestore) state.minimized = false;
    if (mode == platform::ShowMode::kShow || mode == platform::ShowMode::kRestore) state.active = true;
    if (mode == platform::ShowMode::kHide) state.active = false;
}

void RecordingDesktop::PresentWindow(WindowId window) {
    Record("present " + Id(window));
    std::lock_guard lock(mutex_);
    platform::WindowState& state = windows_[window];
    state.exists = state.visible = state.active = true;
    state.minimized = false;
}

void RecordingDesktop::MoveWindow(WindowId window, int x, int y) {
    Record("move " + Id(window) + " " + std::to_string(x) + " " + std::to_string(y));
    std::lock_guard lock(mutex_);
    platform::WindowState& state = windows_[window];
    state.exists = true;
    state.frame.x = x;
    state.frame.y = y;
}

void RecordingDesktop::ResizeWindow(WindowId window, int width, int height) {
    Record("resize " + Id(window) + " " + std::to_string(width) + " " + std::to_string(height));
    std::lock_guard lock(mutex_);
    platform::WindowState& state = windows_[window];
    state.exists = true;
    state.frame.width = width;
    state.frame.height = height;
}

void RecordingDesktop::SetKeepAbove(WindowId window, bool above) {
    Record("above " + Id(window) + (above ? " on" : " off"));
}

void RecordingDesktop::SetMaximized(WindowId window, bool maximized) {
    Record("maximize " + Id(window) + (maximized ? " on" : " off"));
    std::lock_guard lock(mutex_);
    platform::WindowState& state = windows_[window];
    state.exists = true;
    state.maximized = maximized;
}

platform::WindowState RecordingDesktop::GetWindowState(WindowId window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? platform::WindowState{} : it->second;
}

void RecordingDesktop::WatchShowingDesktop(std::function<void(bool)> onChange) {
    Record("watchDesktop");
    std::lock_guard lock(mutex_);
    watch_ = std::move(onChange);
}

void RecordingDesktop::StopWatchingShowingDesktop() {
    Record("unwatchDesktop");
    std::lock_guard lock(mutex_);
    watch_ = nullptr;
}

void RecordingDesktop::PrintWindow(WindowId window, const platform::PrintRequest& request,
                                   std::function<void(bool)> done) {
    Record("print " + Id(window) + " " + (request.pdfPath.empty() ? std::string("dialog") : request.pdfPath));
    if (done) done(printAnswer);
}

}  // namespace qv::test
