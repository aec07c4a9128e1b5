// app/shell_interfaces.h - the parts of the shell the application controller
// reaches through small interfaces: the main window, the widget and pop-up
// windows, the web environment, the theme and language, publishing, the
// command line, the method table and the sign-in.
//
// Each is implemented by the part that owns it (and by recording fakes in the
// tests), so the controller is built and tested before they exist. A part
// left null in ShellParts is simply not used. Everything here runs on the
// user-interface thread unless its comment says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/records.h"
#include "platform/window_registry.h"

namespace qv {

class Bridge;
class PageHost;

// The main window as the controller sees it.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    virtual WindowId Id() const = 0;
    // Builds the main view: the bridge's message handler with this window,
    // the dropped-files handler, the attachment as kind "main", the route
    // "/main" on the theme's background. onPageLoaded runs each time the
    // main page has finished loading.
    virtual void CreateWebView(std::function<void()> onPageLoaded) = 0;
    // Lets the window become visible (its may-show flag), which a hidden
    // start withholds.
    virtual void AllowShow() = 0;
    // The view's memory target back to normal and the keyboard focus into
    // the view, when the view exists.
    virtual void FocusView() = 0;
    // The orderly exit: saves the window state, runs AppController::Shutdown
    // and ends the main loop; nothing once the exit has begun.
    virtual void ExitApp() = 0;
    // A balloon from the tray icon; nothing without one.
    virtual void ShowTrayBalloon(const std::string& title, const std::string& text) = 0;
    // The window itself, when this object only wraps it.
    virtual MainWindow& Inner() { return *this; }
};

// A widget window or the reminder pop-up. Destroying the object destroys its
// window (its database row stays).
class WidgetWindow {
public:
    virtual ~WidgetWindow() = default;

    virtual WindowId Id() const = 0;
    virtual const Widget& Record() const = 0;  // the window's own copy
    virtual const std::string& Role() const = 0;  // "widget" | "popup"
    // A changed record: the window's copy replaced, then its place, size and
    // ground colour follow it.
    virtual void ApplySettings(const Widget& record) { (void)record; }
    // To the top of the stacking order without taking the focus.
    virtual void BringToFront() {}
};

class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    // The window for the record, of role "widget" or "popup", showing route,
    // already shown; null when it cannot be created.
    virtual std::unique_ptr<WidgetWindow> CreateWidgetWindow(const Widget& record, const std::string& role,
                                                             const std::string& route) = 0;
};

class WebEnvironment {
public:
    virtual ~WebEnvironment() = default;
    // The web view runtime can be used (its version is new enough).
    virtual bool RuntimeAvailable() = 0;
    // Starts creating the environment with its data folder. done(ok, code)
    // follows on the user-interface thread. False, with code set and done
    // never called, when the creation fails at once.
    virtual bool Create(const std::string& dataFolder, std::function<void(bool ok, const std::string& code)> done,
                        std::string& code) = 0;
};

class Theme {
public:
    virtual ~Theme() = default;
    virtual bool IsDarkTheme() = 0;  // any thread
    virtual void ApplyTheme() = 0;
    virtual void DetectLanguage() = 0;
    virtual void ReloadLanguage() = 0;
};

class Publisher {
public:
    virtual ~Publisher() = default;
    // The publishing pass; calendarId "" for all. Runs on the reminder thread,
    // a publish worker or the user-interface thread, under the controller's
    // publish lock, which it takes itself. Throws what the database throws.
    virtual void Publish(const std::string& calendarId, bool force) = 0;
};

class CommandLine {
public:
    virtual ~CommandLine() = default;
    // Acts on arguments (each one whole, never re-split); activate shows the
    // main window when none of them was acted on.
    virtual void HandleCommandLine(const std::vector<std::string>& args, bool activate) = 0;
};

// Filled by the program before AppController::Init (and by the tests).
struct ShellParts {
    WebEnvironment* web = nullptr;
    Theme* theme = nullptr;
    Publisher* publisher = nullptr;
    CommandLine* commandLine = nullptr;
    WindowFactory* windows = nullptr;
    // Registers every bridge method (the method table).
    std::function<void(Bridge& bridge)> registerMethods;
    // Seeds the OAuth settings after the database opens (SeedOAuthSettings
    // unless replaced).
    std::function<void()> seedOAuthSettings;
    // Ends a sign-in that waits for the browser; any thread, at shutdown
    // (CancelSignIn unless replaced).
    std::function<void()> cancelSignIn;
};

}  // namespace qv
