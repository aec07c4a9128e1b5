// app/widget_window.cpp - WidgetWnd on GTK 3.
#include "app/widget_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "app/app_controller.h"
#include "app/bridge.h"
#include "app/theme.h"
#include "app/widget_placement.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "platform/desktop_gtk.h"
#include "platform/ui_queue.h"

namespace qv {
namespace {

// Puts a page view inside an undecorated GTK window and keeps its geometry in step with the stored
// record. CreateWindowFor clamps the record's place, registers the window with the bridge and
// connects the signals. Moves come back as configure events that restart a timer, whose callback
// stores the geometry if it differs from placed_; a resize drag runs through BeginResize, DragTo
// and EndResize, which stores at once. The destructor undoes the registrations before it destroys
// the window.
bool SameGeometry(const platform::Rect& a, const platform::Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

platform::Rect RectOf(const Widget& w) { return {w.x, w.y, w.w, w.h}; }

}  // namespace

struct WidgetWnd::Signals {
    static gboolean Configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
        static_cast<WidgetWnd*>(self)->ScheduleSave();
        return FALSE;
    }
    static gboolean SaveTimer(gpointer self) {
        auto* wnd = static_cast<WidgetWnd*>(self);
        // This source ends with the return below, so its id is forgotten first; otherwise
        // ScheduleSave or the destructor would remove a source that no longer exists.
        wnd->saveTimer_ = 0;
        platform::Rect now;
        gtk_window_get_position(wnd->window(), &now.x, &now.y);
        gtk_window_get_size(wnd->window(), &now.width, &now.height);
        // A window resting where the program put it is not a user's change. With a record 500 wide
        // clamped to 400, placed_ is 400 wide, so the configure event after showing stores nothing
        // and the record keeps 500. During a drag, EndResize does the storing.
        if (!wnd->resizing_ && !SameGeometry(now, wnd->placed_)) wnd->SaveGeometry();
        return G_SOURCE_REMOVE;
    }
    static gboolean Motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
        auto* wnd = static_cast<WidgetWnd*>(self);
        if (!wnd->resizing_) return FALSE;
        wnd->DragTo(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
        return TRUE;
    }
    static gboolean Release(GtkWidget*, GdkEventButton* event, gpointer self) {
        auto* wnd = static_cast<WidgetWnd*>(self);
        if (!wnd->resizing_ || event->button != 1) return FALSE;
        wnd->EndResize();
        return TRUE;
    }
    // A grab taken away ends the drag as a release would; otherwise resizing_ would stay set and
    // SaveTimer would store no later move.
    static gboolean GrabBroken(GtkWidget*, GdkEvent*, gpointer self) {
        auto* wnd = static_cast<WidgetWnd*>(self);
        wnd->grabbed_ = false;  // already gone
        wnd->EndResize();
        return FALSE;
    }
};

WidgetWnd::WidgetWnd(WidgetWindowServices services, Widget record, std::string role)
    : services_(std::move(services)), record_(std::move(record)), role_(std::move(role)) {}

WidgetWnd::~WidgetWnd() {
    if (!window_) return;
    // A move still waiting for its pause is kept (RemoveWidget deletes the
    // row only after the window has gone).
    if (saveTimer_) {
        g_source_remove(saveTimer_);
        saveTimer_ = 0;
        // Must run while window_ is still alive, because the geometry is read from it.
        SaveGeometry();
    }
    if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
    // The bridge holds a pointer to host_, so it lets go before the host closes.
    services_.bridge.DetachWindow(id_);
    host_.Close();
    services_.bridge.DropPendingPosts(id_);
    platform::DropPendingTasks(id_);
    platform::UnregisterWindow(id_);
    platform::DetachGtkWindow(id_);
    // The handlers carry a bare this, so they go before the destroy can emit anything more.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

GtkWindow* WidgetWnd::window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

platform::Rgb WidgetWnd::Background() const {
    const bool dark = services_.isDark && services_.isDark();
    return ParseHexColor(JsonStringOr(record_.theme, "background", ""), dark ? kDarkBackground : kLightBackground);
}

void WidgetWnd::ApplyStacking() {
    gtk_window_set_keep_above(window(), record_.topmost || role_ == "popup");
}

bool WidgetWnd::CreateWindowFor(const std::string& route) {
    if (window_ || !gdk_display_get_default()) return false;
    const bool popup = role_ == "popup";

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Our own reference keeps the pointer valid until the destructor's unref, even once GTK has
    // destroyed the widget.
    g_object_ref_sink(window_);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, "Quorvanta Widget");
    gtk_window_set_icon_name(w, "x-office-calendar");
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_focus_on_map(w, popup);
    GdkGeometry hints{};
    hints.min_width = kWidgetMinWidth;
    hints.min_height = kWidgetMinHeight;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK | GDK_STRUCTURE_MASK);
    ApplyStacking();

    // The stored size stays as it is until the user moves or sizes the widget.
    const std::vector<platform::Rect> areas = services_.desktop.MonitorWorkAreas();
    // On an area from 0 to 1920, a widget 380 wide at x 1800 would end at 2180, so it moves left
    // to 1540.
    const platform::Rect clamped = ClampToWorkArea(RectOf(record_), NearestWorkArea(RectOf(record_), areas));
    record_.x = clamped.x;
    record_.y = clamped.y;
    // Set before the window is shown, so that SaveTimer can tell this placement from a move by the
    // user.
    placed_ = clamped;
    gtk_window_move(w, clamped.x, clamped.y);
    gtk_window_resize(w, clamped.width, clamped.height);

    Bridge& bridge = services_.bridge;
    id_ = platform::RegisterWindow([&bridge](WindowId window, std::string json) {
        bridge.Deliver(window, std::move(json));
    });
    host_.onMessage = [this](const std::string& text) { services_.bridge.OnMessage(id_, text); };
    // Attached before the page is created, so the bridge already knows the window when the page's
    // first message arrives.
    bridge.AttachWindow(id_, &host_, role_, record_.id);
    host_.Create(window_, route, false, Background());
    platform::AttachGtkWindow(id_, w, host_.view());

    g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::Configure), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(Signals::Motion), this);
    g_signal_connect(window_, "button-release-event", G_CALLBACK(Signals::Release), this);
    g_signal_connect(window_, "grab-broken-event", G_CALLBACK(Signals::GrabBroken), this);

    gtk_widget_show(window_);
    if (popup) gtk_window_present(w);
    return true;
}

void WidgetWnd::ApplySettings(const Widget& record) {
    // Compared before record_ is replaced. A change of theme or stacking alone leaves the window
    // where it is.
    const bool moved = !SameGeometry(RectOf(record), RectOf(record_));
    record_ = record;
    if (!window_) return;
    if (moved) {
        placed_ = RectOf(record_);
        gtk_window_move(window(), record_.x, record_.y);
        gtk_window_resize(window(), std::max(record_.w, kWidgetMinWidth), std::max(record_.h, kWidgetMinHeight));
    }
    ApplyStacking();
    host_.SetBackground(false, Background());
}

void WidgetWnd::BringToFront() {
    if (!window_) return;
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_raise(gdk);
}

void WidgetWnd::ScheduleSave() {
    // Each event starts the wait again: with events at 0, 200 and 390 ms, the timer fires once, at
    // about 790 ms.
    if (saveTimer_) g_source_remove(saveTimer_);
    saveTimer_ = g_timeout_add(kGeometrySaveDelayMs, Signals::SaveTimer, this);
}

void WidgetWnd::SaveGeometry() {
    if (!window_) return;
    platform::Rect now;
    gtk_window_get_position(window(), &now.x, &now.y);
    gtk_window_get_size(window(), &now.width, &now.height);
    StoreGeometry(now);
}

void WidgetWnd::StoreGeometry(const platform::Rect& rect) {
    record_.x = rect.x;
    record_.y = rect.y;
    record_.w = rect.width;
    record_.h = rect.height;
    // Also makes a timer still pending after a drag find nothing new to store.
    placed_ = rect;
    if (role_ != "widget") return;
    try {
        services_.db.SaveWidget(record_);
    } catch (...) {
        // A lost position is not worth a failure; the next move stores it.
    }
}

void WidgetWnd::BeginMove() {
    int x = 0, y = 0;
    // The window manager carries out the move with button 1; its result comes back only as
    // configure events, and so through SaveTimer.
    if (window_ && platform::PointerRootPosition(x, y)) gtk_window_begin_move_drag(window(), 1, x, y, GDK_CURRENT_TIME);
}

void WidgetWnd::BeginResize() {
    if (!window_ || !platform::PointerRootPosition(startX_, startY_)) return;
    gtk_window_get_position(window(), &startRect_.x, &startRect_.y);
    gtk_window_get_size(window(), &startRect_.width, &startRect_.height);
    resizing_ = true;
    // Zero means that no motion has come yet; EndResize then keeps the window's own size.
    dragSize_ = {0, 0};
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    // The grab sends pointer events here even when the pointer is outside the window. If it is
    // refused the drag still starts; grabbed_ only tells whether there is something to release.
    grabbed_ = gdk && seat &&
               gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, FALSE, nullptr, nullptr, nullptr, nullptr) ==
                   GDK_GRAB_SUCCESS;
}

void WidgetWnd::DragTo(int rootX, int rootY) {
    if (!resizing_ || !window_) return;
    // Measured from the start of the drag, not from the last step, so a late resize adds no error.
    // From 300 wide with the pointer at 1000, moving to 1040 gives 340, and moving to 800 gives
    // 100, raised to 160.
    const int width = std::max(kWidgetMinWidth, startRect_.width + rootX - startX_);
    const int height = std::max(kWidgetMinHeight, startRect_.height + rootY - startY_);
    gtk_window_resize(window(), width, height);
    dragSize_ = {width, height};
}

void WidgetWnd::EndResize() {
    if (!resizing_) return;
    // Cleared first, so a second call, such as one from a broken grab, returns at once and stores
    // nothing twice.
    resizing_ = false;
    if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
    grabbed_ = false;
    // The size last asked for: the window reports it only when the window
    // system has carried it out.
    platform::Rect now;
    gtk_window_get_position(window(), &now.x, &now.y);
    gtk_window_get_size(window(), &now.width, &now.height);
    if (dragSize_.first > 0) {
        now.width = dragSize_.first;
        now.height = dragSize_.second;
    }
    StoreGeometry(now);
}

std::unique_ptr<WidgetWindow> WidgetWindowFactory::CreateWidgetWindow(const Widget& record, const std::string& role,
                                                                      const std::string& route) {
    auto window = std::make_unique<WidgetWnd>(services_, record, role);
    // On failure the object is destroyed without a window, and its destructor returns early.
    if (!window->CreateWindowFor(route)) return nullptr;
    return window;
}

// The pointers are borrowed from the controller's windows and hold only while those windows live.
// Windows of another class are skipped.
std::vector<WebViewHost*> WidgetHosts(AppController& controller) {
    std::vector<WebViewHost*> hosts;
    for (auto& [id, window] : controller.Widgets())
        if (auto* wnd = dynamic_cast<WidgetWnd*>(window.get())) hosts.push_back(&wnd->host());
    return hosts;
}

WebViewHost* PopupHost(AppController& controller) {
    // The cast gives null both for no pop-up and for one of another class.
    auto* popup = dynamic_cast<WidgetWnd*>(controller.ReminderPopup().get());
    return popup ? &popup->host() : nullptr;
}

}  // namespace qv
