// app/widget_window.h - WidgetWnd: a desktop widget or the reminder pop-up on
// GTK, an undecorated window kept off the taskbar whose whole inside is its
// page's view; and the factory the application controller opens them with.
//
// A widget is kept above other windows only when its record says "topmost"
// (the pop-up always is); it takes no focus when mapped (the pop-up does).
// Its place is clamped to the work area it is mostly on, without changing the
// stored size. The page moves it through the window manager's move and sizes
// it with its own pointer drag; the geometry is stored when the drag ends,
// and after a move once the window has been still for kGeometrySaveDelayMs.
// There is no backdrop effect: without a compositor transparency comes out
// black, so the page always draws on a solid ground of the theme's colour.
//
// Threads: user-interface thread only. Destroying the object destroys the
// window and its view (never inside one of the view's own signals: the
// controller posts it); the widget's row stays.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_interfaces.h"
#include "app/web_view_host.h"
#include "platform/desktop.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace qv {

class AppController;
class Bridge;
class Db;

// A move is stored once the window has not moved for this long.
inline constexpr unsigned kGeometrySaveDelayMs = 400;

struct WidgetWindowServices {
    Db& db;
    Bridge& bridge;
    platform::Desktop& desktop;     // the monitors' work areas
    std::function<bool()> isDark;   // the theme decision; empty: light
};

class WidgetWnd final : public WidgetWindow {
public:
    // role: "widget" or "popup". No window until CreateWindowFor.
    WidgetWnd(WidgetWindowServices services, Widget record, std::string role);
    ~WidgetWnd() override;
    WidgetWnd(const WidgetWnd&) = delete;
    WidgetWnd& operator=(const WidgetWnd&) = delete;

    // Creates, places and shows the window with its view on route; false
    // without a display. The copy's x and y become the clamped place.
    bool CreateWindowFor(const std::string& route);

    // WidgetWindow
    WindowId Id() const override { return id_; }
    const Widget& Record() const override { return record_; }
    const std::string& Role() const override { return role_; }
    void ApplySettings(const Widget& record) override;
    void BringToFront() override;

    // The window's place and size into the copy; a widget's copy is stored
    // (failures ignored), the pop-up's never.
    void SaveGeometry();

    // The page's drags, at the pointer. BeginResize records the pointer and
    // the window's rectangle and holds the pointer until EndResize; DragTo
    // (the pointer's screen position) sizes the window, at least
    // kWidgetMinWidth by kWidgetMinHeight.
    void BeginMove();
    void BeginResize();
    void DragTo(int rootX, int rootY);
    void EndResize();
    bool Resizing() const { return resizing_; }

    GtkWindow* window() const;
    WebViewHost& host() { return host_; }

private:
    struct Signals;
    platform::Rgb Background() const;
    void ApplyStacking();
    void ScheduleSave();
    void StoreGeometry(const platform::Rect& rect);

    WidgetWindowServices services_;
    Widget record_;
    std::string role_;
    WebViewHost host_;
    GtkWidget* window_ = nullptr;
    WindowId id_ = kNoWindow;
    unsigned saveTimer_ = 0;
    platform::Rect placed_;  // the geometry last given or stored; a move away from it is saved

    // The page's resize drag.
    bool resizing_ = false;
    bool grabbed_ = false;
    int startX_ = 0;
    int startY_ = 0;
    platform::Rect startRect_;
    std::pair<int, int> dragSize_{0, 0};  // the last size the drag asked for
};

// Opens WidgetWnd windows for the controller.
class WidgetWindowFactory final : public WindowFactory {
public:
    explicit WidgetWindowFactory(WidgetWindowServices services) : services_(std::move(services)) {}
    std::unique_ptr<WidgetWindow> CreateWidgetWindow(const Widget& record, const std::string& role,
                                                     const std::string& route) override;

private:
    WidgetWindowServices services_;
};

// The views of the controller's open widget windows, and of its pop-up (null
// when none): what the theme and a change of language reach.
std::vector<WebViewHost*> WidgetHosts(AppController& controller);
WebViewHost* PopupHost(AppController& controller);

}  // namespace qv
