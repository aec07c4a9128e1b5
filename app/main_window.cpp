// app/main_window.cpp - MainDlg on GTK 3.
#include "app/main_window.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "app/bridge.h"
#include "app/theme.h"
#include "foundation/db.h"
#include "foundation/encoding.h"
#include "foundation/settings_reader.h"
#include "foundation/translations.h"
#include "platform/desktop_appearance.h"
#include "platform/desktop_gtk.h"
#include "platform/ui_queue.h"

namespace qv {
namespace {

// A new local day is noticed up to about this long after midnight.
constexpr unsigned kDayTimerSeconds = 20;

// Shown once per run at most, and once ever through "trayHintShown".
bool& TrayHintShownThisRun() {
    static bool shown = false;
    return shown;
}

GdkWindowEdge EdgeOf(WindowPart part) {
    switch (part) {
        case WindowPart::Left: return GDK_WINDOW_EDGE_WEST;
        case WindowPart::Right: return GDK_WINDOW_EDGE_EAST;
        case WindowPart::Top: return GDK_WINDOW_EDGE_NORTH;
        case WindowPart::Bottom: return GDK_WINDOW_EDGE_SOUTH;
        case WindowPart::TopLeft: return GDK_WINDOW_EDGE_NORTH_WEST;
        case WindowPart::TopRight: return GDK_WINDOW_EDGE_NORTH_EAST;
        case WindowPart::BottomLeft: return GDK_WINDOW_EDGE_SOUTH_WEST;
        case WindowPart::BottomRight:
        // Client has no edge. Press and BeginResize rule it out before calling, so the value
        // returned after the switch is meant for BottomRight.
        case WindowPart::Client: break;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* CursorOf(WindowPart part) {
    switch (part) {
        case WindowPart::Left: return "w-resize";
        case WindowPart::Right: return "e-resize";
        case WindowPart::Top: return "n-resize";
        case WindowPart::Bottom: return "s-resize";
        case WindowPart::TopLeft: return "nw-resize";
        case WindowPart::TopRight: return "ne-resize";
        case WindowPart::BottomLeft: return "sw-resize";
        case WindowPart::BottomRight: return "se-resize";
        case WindowPart::Client: break;
    }
    // For Client: Motion then sets no cursor of its own and the window falls back to the inherited
    // one.
    return nullptr;
}

// The pointer's position on the screen, for drags the page starts.
bool PointerPosition(GtkWidget* widget, int& x, int& y) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Without a display, seat or pointer, x and y are left as they were and the caller starts no
    // drag.
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

bool SystemBusPresent() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A set address is accepted without being tried; the connection attempt in the constructor
    // settles whether it works. Otherwise the usual socket has to exist, so a system without a bus
    // skips that attempt.
    if (address && *address) return true;
    struct stat st {};
    return stat("/run/dbus/system_bus_socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string Hex(const platform::Rgb& c) { return FormatAccentColor(c); }

// The first `units` UTF-16 units of text, never half of a surrogate pair.
std::string CutUnits(const std::string& text, std::size_t units) {
    std::u16string wide = Utf8ToWide(text);
    if (wide.size() <= units) return text;
    wide.resize(units);
    // A high surrogate at the end has lost its partner to the cut. With units 63 and 62 letters
    // followed by an emoji, the text has 64 units; the cut leaves half the emoji at the end, and
    // dropping it gives 62. units must be at least 1, because back() needs a character.
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    return WideToUtf8(wide);
}

}  // namespace

// Nested in MainDlg so that these plain C callbacks can reach its private members. Each gets the
// window object as its last argument, so all must be disconnected before that object goes.
struct MainDlg::Signals {
    static gboolean Delete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<MainDlg*>(self)->Close();
        return TRUE;  // the window stays; Close decided what happens
    }
    static gboolean State(GtkWidget*, GdkEventWindowState* event, gpointer self) {
        auto* dlg = static_cast<MainDlg*>(self);
        const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        // Applied on every state event, not just when minimising changed, so leaving the minimised
        // state lifts the low memory target again.
        dlg->host_.SetMemoryUsageLow(minimized);
        // maximized_ follows what the window manager reports rather than what was asked for. Other
        // state changes, such as focus, must not send the page a "window.state".
        if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
            dlg->maximized_ = maximized;
            dlg->UpdateBorder();
            dlg->bridge_.EmitTo(dlg->id_, "window.state", {{"maximized", maximized}});
        }
        return FALSE;
    }
    static gboolean Configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
        auto* dlg = static_cast<MainDlg*>(self);
        // Keeps the last rectangle from before maximising, which SaveWindowState stores so that
        // the next run can restore to it. A maximised or hidden window must not overwrite it.
        if (!dlg->maximized_ && gtk_widget_get_visible(widget)) {
            gtk_window_get_position(GTK_WINDOW(widget), &dlg->normal_.x, &dlg->normal_.y);
            gtk_window_get_size(GTK_WINDOW(widget), &dlg->normal_.width, &dlg->normal_.height);
        }
        return FALSE;
    }
    static WindowPart PartAt(MainDlg* dlg, double x, double y) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(dlg->window_), &width, &height);
        return HitTest(static_cast<int>(x), static_cast<int>(y), width, height,
                       gtk_widget_get_scale_factor(dlg->window_), dlg->maximized_);
    }
    static gboolean Press(GtkWidget*, GdkEventButton* event, gpointer self) {
        auto* dlg = static_cast<MainDlg*>(self);
        // GTK reports a double click as an extra event of another type; taking only the plain
        // press avoids starting a second drag.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
        const WindowPart part = PartAt(dlg, event->x, event->y);
        if (part == WindowPart::Client) return FALSE;
        // The drag needs screen coordinates, while the hit test above used window ones. The window
        // manager carries on from here.
        gtk_window_begin_resize_drag(GTK_WINDOW(dlg->window_), EdgeOf(part), 1, static_cast<int>(event->x_root),
                                     static_cast<int>(event->y_root), event->time);
        return TRUE;
    }
    static gboolean Motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
        const char* name = CursorOf(PartAt(static_cast<MainDlg*>(self), event->x, event->y));
        GdkWindow* gdk = gtk_widget_get_window(widget);
        GdkCursor* cursor = name ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), name) : nullptr;
        if (gdk) gdk_window_set_cursor(gdk, cursor);
        // The GDK window holds its own reference, so the one from creation is released here.
        if (cursor) g_object_unref(cursor);
        return FALSE;
    }
    static gboolean Timer(gpointer self) {
        static_cast<MainDlg*>(self)->CheckDayChange();
        return G_SOURCE_CONTINUE;
    }
    static void PrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self) {
        gboolean sleeping = TRUE;
        g_variant_get(parameters, "(b)", &sleeping);
        // logind sends true just before sleeping and false after waking; only the second matters
        // here.
        if (!sleeping) static_cast<MainDlg*>(self)->OnResume();
    }
};

MainDlg::MainDlg(Db& db, Bridge& bridge, platform::Desktop& desktop, MainWindowHooks hooks, bool startHidden)
    : db_(db), bridge_(bridge), desktop_(desktop), hooks_(std::move(hooks)), mayShow_(!startHidden) {
    // Filled in here so that ExitApp can call it without a test. The other hooks are tested where
    // they are used.
    if (!hooks_.quitLoop) hooks_.quitLoop = [] { gtk_main_quit(); };

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes a reference of its own, so window_ stays a valid object through gtk_widget_destroy
    // until the destructor's final unref.
    g_object_ref_sink(window_);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, "Quorvanta");
    gtk_window_set_icon_name(w, "x-office-calendar");
    gtk_window_set_decorated(w, FALSE);
    GdkGeometry hints{};
    hints.min_width = kMainMinWidth;
    hints.min_height = kMainMinHeight;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // GDK delivers only the events asked for. Without the button and motion masks, the border
    // could neither start a resize nor show its cursors.
    gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_STRUCTURE_MASK);
    gtk_widget_set_name(window_, "quorvanta-main");
    // Comes after the widget name is set, because the style rule selects the window by that name.
    SetDark(hooks_.isDark && hooks_.isDark());

    id_ = platform::RegisterWindow([&bridge](WindowId window, std::string json) {
        bridge.Deliver(window, std::move(json));
    });
    // Attached without a view for now; CreateWebView attaches the same id again once the view
    // exists.
    platform::AttachGtkWindow(id_, w);

    g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::Delete), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::State), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::Configure), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(Signals::Press), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(Signals::Motion), this);

    // The handlers are already connected, so a restored maximised state reaches maximized_ through
    // State when the window is mapped.
    RestoreWindowState();
    UpdateBorder();
    AddTrayIcon();

    std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    // Today is the starting point, so the first timer tick does not report a new day.
    lastDay_ = local.tm_mday;
    timer_ = g_timeout_add_seconds(kDayTimerSeconds, Signals::Timer, this);

    // A failed connection gives null; the program then runs without the sleep watch, and the
    // destructor skips both parts.
    if (SystemBusPresent()) systemBus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (systemBus_)
        sleepWatch_ = g_dbus_connection_signal_subscribe(
            systemBus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Signals::PrepareForSleep, this, nullptr);
    if (hooks_.applyTheme) platform::WatchDesktopAppearance(hooks_.applyTheme);
}

MainDlg::~MainDlg() {
    // The timer and the watches go first, since they would call back into an object being taken
    // apart. The subscription has to end before its connection is released.
    if (timer_) g_source_remove(timer_);
    if (sleepWatch_) g_dbus_connection_signal_unsubscribe(systemBus_, sleepWatch_);
    if (systemBus_) g_object_unref(systemBus_);
    if (hooks_.applyTheme) platform::WatchDesktopAppearance(nullptr);
    if (trayAdded_) desktop_.RemoveTrayIcon();
    trayAdded_ = false;
    // The bridge holds a pointer to host_, so it lets go before the view is closed. Posts and
    // tasks still queued for this id are dropped before the id itself is given up.
    bridge_.DetachWindow(id_);
    host_.Close();
    bridge_.DropPendingPosts(id_);
    platform::DropPendingTasks(id_);
    platform::UnregisterWindow(id_);
    platform::DetachGtkWindow(id_);
    // Disconnected before the destroy, so that no signal sent while the window is torn down
    // reaches this half-destroyed object.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    if (cssProvider_) g_object_unref(cssProvider_);
}

GtkWindow* MainDlg::window() const { return GTK_WINDOW(window_); }

bool MainDlg::Visible() const { return gtk_widget_get_visible(window_); }

std::time_t MainDlg::Now() const { return hooks_.now ? hooks_.now() : std::time(nullptr); }

void MainDlg::SetDark(bool dark) {
    // The window's own ground, seen around the view and before it paints.
    const std::string css = "#quorvanta-main { background-color: " + Hex(dark ? kDarkBackground : kLightBackground) + "; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(window_);
    // The previous colour rule is taken off first, or providers would pile up with each theme
    // change. The style context has its own reference; cssProvider_ keeps the one from creation,
    // released below or in the destructor. It is null on the first call.
    if (cssProvider_) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(static_cast<GtkCssProvider*>(cssProvider_)));
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (cssProvider_) g_object_unref(cssProvider_);
    cssProvider_ = provider;
}

void MainDlg::CreateWebView(std::function<void()> onPageLoaded) {
    // The callbacks and the bridge attachment are in place before Create, so nothing the new page
    // sends can come ahead of them.
    host_.onMessage = [this](const std::string& text) { bridge_.OnMessage(id_, text); };
    host_.onFilesDropped = [this](const std::vector<std::string>& paths, const std::string&) {
        bridge_.EmitTo(id_, "files.dropped", {{"paths", paths}});
    };
    host_.onLoaded = std::move(onPageLoaded);
    bridge_.AttachWindow(id_, &host_, "main", "");
    const bool dark = hooks_.isDark && hooks_.isDark();
    host_.Create(window_, "/main", false, dark ? kDarkBackground : kLightBackground, true);
    // The second attachment for this id, now with the view that Create made.
    platform::AttachGtkWindow(id_, window(), host_.view());
}

void MainDlg::FocusView() {
    host_.SetMemoryUsageLow(false);
    host_.Focus();
}

void MainDlg::Show() {
    mayShow_ = true;
    // Three states are covered: show for a hidden window, deiconify for a minimised one, and
    // present to raise one that is merely behind others.
    gtk_widget_show(window_);
    gtk_window_deiconify(window());
    gtk_window_present(window());
    host_.SetMemoryUsageLow(false);
}

void MainDlg::Close() {
    const bool toTray = SettingsReader(db_).Bool("closeToTray", true);
    // Once an exit has begun, ExitApp returns at once, so a late close neither hides the window
    // nor shows the balloon.
    if (!toTray || exiting_) ExitApp();
    else HideToTray();
}

void MainDlg::HideToTray() {
    // Must come before hiding, because SaveWindowState reads the position and size only from a
    // visible window.
    SaveWindowState();
    gtk_widget_hide(window_);
    host_.SetMemoryUsageLow(true);
    if (TrayHintShownThisRun() || SettingsReader(db_).Bool("trayHintShown", false)) return;
    // Set before the write, so that a failing database cannot bring the balloon back on each hide
    // in this run.
    TrayHintShownThisRun() = true;
    try {
        db_.SetSetting("trayHintShown", true);
    } catch (...) {
        // The hint still shows; it may show again next run.
    }
    ShowTrayBalloon("Quorvanta", Tr("tray.stillRunning",
                                    "Quorvanta is still running in the tray. Reminders and widgets stay active."));
}

void MainDlg::ExitApp() {
    if (exiting_) return;
    // Set before the shutdown hook, so a close or exit arriving while it runs does nothing. The
    // geometry is saved first, as the database may not be usable after shutdown, and the loop is
    // ended last.
    exiting_ = true;
    SaveWindowState();
    if (hooks_.shutdown) hooks_.shutdown();
    hooks_.quitLoop();
}

void MainDlg::SaveWindowState() {
    // When maximised or hidden, the rectangle Configure last kept is stored instead, together with
    // the maximised flag.
    if (!maximized_ && gtk_widget_get_visible(window_)) {
        gtk_window_get_position(window(), &normal_.x, &normal_.y);
        gtk_window_get_size(window(), &normal_.width, &normal_.height);
    }
    try {
        db_.SetSetting("mainWindow", MainWindowGeometryJson({normal_, maximized_}));
    } catch (...) {
        // Losing the geometry is not worth failing a close or an exit.
    }
}

void MainDlg::RestoreWindowState() {
    const std::optional<MainWindowGeometry> stored = ReadMainWindowGeometry(SettingsReader(db_).Raw("mainWindow"));
    // Missing or unreadable geometry arrives as an empty optional, so the first run takes the same
    // path. The work areas are passed in because the monitors may have changed since the last run.
    normal_ = InitialRect(stored, desktop_.MonitorWorkAreas());
    gtk_window_move(window(), normal_.x, normal_.y);
    gtk_window_resize(window(), normal_.width, normal_.height);
    // After the move and resize, so that leaving the maximised state brings back this rectangle.
    if (stored && stored->maximized) gtk_window_maximize(window());
}

void MainDlg::UpdateBorder() {
    // The band around the view is the window's own: presses there resize.
    gtk_container_set_border_width(GTK_CONTAINER(window_),
                                   maximized_ ? 0 : ResizeBand(gtk_widget_get_scale_factor(window_)));
}

void MainDlg::BeginMove() {
    int x = 0, y = 0;
    // The page asks for this, so there is no GTK event to take a position, button or time from:
    // the pointer is queried, button 1 is assumed, and the current time is used.
    if (PointerPosition(window_, x, y)) gtk_window_begin_move_drag(window(), 1, x, y, GDK_CURRENT_TIME);
}

void MainDlg::BeginResize(WindowPart edge) {
    int x = 0, y = 0;
    // A maximised window has no border to drag, and Client names no edge.
    if (edge != WindowPart::Client && !maximized_ && PointerPosition(window_, x, y))
        gtk_window_begin_resize_drag(window(), EdgeOf(edge), 1, x, y, GDK_CURRENT_TIME);
}

void MainDlg::AddTrayIcon() {
    platform::TrayIcon icon;
    icon.tooltip = "Quorvanta";
    icon.menu = MainTrayMenu();
    icon.onCommand = [this](int id) { OnTrayCommand(id); };
    icon.onActivate = [this] { OnTrayActivate(); };
    // False when there is no tray to take the icon; the destructor then has nothing to remove.
    trayAdded_ = desktop_.SetTrayIcon(icon);
}

void MainDlg::ShowTrayBalloon(const std::string& title, const std::string& text) {
    // Gated on a notification server, not on the tray: without a tray the
    // balloons must still show.
    // A click on any balloon, a reminder's above all, opens the reminders.
    desktop_.Notify(CutUnits(title, kBalloonTitleUnits), CutUnits(text, kBalloonTextUnits), [this] {
        // The closure holds this and runs at some later click, so the window must still exist
        // then.
        if (hooks_.showAndNavigate) hooks_.showAndNavigate(nlohmann::json{{"view", "reminders"}});
    });
}

void MainDlg::Emit(const std::string& event, const nlohmann::json& data) { bridge_.Emit(event, data); }

void MainDlg::CheckDayChange() {
    const std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    // Only the day of the month is compared, so 31 to 1 counts as a change, and so does a clock
    // set back to yesterday.
    if (local.tm_mday == lastDay_) return;
    // Stored before the event and the hooks, so the next tick does not repeat them.
    lastDay_ = local.tm_mday;
    char date[48];
    // tm_year counts from 1900 and tm_mon from 0: 125, 0 and 5 give "2025-01-05". The buffer has
    // room for three ints of full length.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    Emit("day.changed", {{"date", date}});
    if (hooks_.wakeReminders) hooks_.wakeReminders();
    if (hooks_.runAutoBackup) hooks_.runAutoBackup();
}

void MainDlg::OnResume() {
    if (hooks_.syncAll) hooks_.syncAll(10);
    if (hooks_.wakeReminders) hooks_.wakeReminders();
    // Sent without a date even if the day is the same. lastDay_ is left alone, so after a night
    // asleep the next timer tick still sends the dated event and runs the backup check.
    Emit("day.changed", nlohmann::json::object());
}

void MainDlg::OnTrayActivate() {
    // Null until the window has been realised, as after a hidden start. A minimised window still
    // counts as visible to GTK, so that state is asked for separately.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const bool minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    if (Visible() && !minimized && gtk_window_is_active(window())) {
        HideToTray();
        return;
    }
    if (hooks_.showAndNavigate) {
        // Becomes a JSON null, meaning show without navigating anywhere.
        hooks_.showAndNavigate(nullptr);
    } else {
        Show();
        FocusView();
    }
}

void MainDlg::OnTrayCommand(int id) {
    // With the hook, the controller shows and navigates. Without it, the window does both itself,
    // and a null payload sends no "app.navigate".
    auto show = [this](const nlohmann::json& payload) {
        if (hooks_.showAndNavigate) {
            hooks_.showAndNavigate(payload);
            return;
        }
        Show();
        FocusView();
        if (!payload.is_null()) bridge_.EmitTo(id_, "app.navigate", payload);
    };
    // The kind texts below are passed on unchanged and must match those the addWidget hook knows.
    auto widget = [this](const char* kind) {
        if (hooks_.addWidget) hooks_.addWidget(kind);
    };
    switch (id) {
        case kTrayOpen: show(nullptr); break;
        case kTrayNewEvent: show({{"action", "newEvent"}}); break;
        case kTraySyncNow:
            if (hooks_.syncAll) hooks_.syncAll(0);
            break;
        case kTrayExit: ExitApp(); break;
        case kTrayWidgetMiniMonth: widget("miniMonth"); break;
        case kTrayWidgetMiniAgenda: widget("miniAgenda"); break;
        case kTrayWidgetMiniApp: widget("miniApp"); break;
        case kTrayWidgetMonth: widget("month"); break;
        case kTrayWidgetWeek: widget("week"); break;
        case kTrayWidgetsFront:
            if (hooks_.showAllWidgets) hooks_.showAllWidgets();
            break;
        case kTraySettings: show({{"view", "settings"}}); break;
        // Ids without a command, such as the 0 of the "Add widget" parent entry, end here.
        default: break;
    }
}

std::vector<platform::TrayMenuItem> MainTrayMenu() {
    using Item = platform::TrayMenuItem;
    // Tr runs while the menu is built, so the texts are those of that moment; a later change of
    // language needs a new menu.
    auto item = [](int id, const char* key, const char* fallback, bool isDefault = false) {
        return Item{id, Tr(key, fallback), isDefault, {}};
    };
    Item widgets{0, Tr("tray.addWidget", "Add widget"), false, {}};
    widgets.children = {
        item(kTrayWidgetMiniMonth, "tray.widgetMiniMonth", "Mini month calendar"),
        item(kTrayWidgetMiniAgenda, "tray.widgetMiniAgenda", "Mini event list"),
        item(kTrayWidgetMiniApp, "tray.widgetMiniApp", "Mini app"),
        item(kTrayWidgetMonth, "tray.widgetMonth", "Month calendar"),
        item(kTrayWidgetWeek, "tray.widgetWeek", "Week calendar"),
        Item{},
        item(kTrayWidgetsFront, "tray.widgetsFront", "Bring all widgets to front"),
    };
    // Each id used here needs a case in OnTrayCommand, or choosing the entry does nothing. Only
    // Open is marked as the default entry.
    return {
        item(kTrayOpen, "tray.open", "Open Quorvanta", true),
        item(kTrayNewEvent, "tray.newEvent", "New event..."),
        widgets,
        item(kTraySyncNow, "tray.syncNow", "Sync now"),
        item(kTraySettings, "tray.settings", "Settings"),
        Item{},
        item(kTrayExit, "tray.exit", "Exit"),
    };
}

}  // namespace qv
