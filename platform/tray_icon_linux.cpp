// platform/tray_icon_linux.cpp - the tray icon over libayatana-appindicator.
#include "platform/tray_icon.h"

#include <gtk/gtk.h>

#if __has_include(<libayatana-appindicator/app-indicator.h>)
#include <libayatana-appindicator/app-indicator.h>
// Keeps one indicator in a process-wide Tray, together with its menu and the callbacks the menu
// items run. Showing stores the icon, creates the indicator if there is none, and swaps in a newly
// built menu; an activated item comes back through OnItem, which passes its id to the stored
// onCommand. Removing releases everything, so a later show starts afresh. Without the library's
// header, stubs take the place of all this.
#define QV_HAVE_APPINDICATOR 1
#endif

#include <memory>

#include "platform/session_bus.h"

namespace qv::platform {

#ifdef QV_HAVE_APPINDICATOR
namespace {

// indicator and menu are set and cleared together; a null indicator means no icon is set up.
struct Tray {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;  // our reference
    TrayIcon icon;              // the callbacks the menu items run
    bool connected = false;
};

Tray& TheTray() {
    static Tray* tray = new Tray;  // leaked: GTK may call back during exit
    return *tray;
}

void OnItem(GtkMenuItem*, gpointer id) {
    // Copied first: the command may replace the icon and its callbacks.
    const auto onCommand = TheTray().icon.onCommand;
    // The id travels as the pointer's own value, so there is nothing to allocate or free per item.
    if (onCommand) onCommand(static_cast<int>(reinterpret_cast<std::intptr_t>(id)));
}

void OnConnectionChanged(AppIndicator*, gboolean connected, gpointer) { TheTray().connected = connected; }

// Calls itself for submenus and returns a floating reference that the caller must take.
// defaultItem has to start out null and is shared by all levels, so the first default item in
// depth-first order wins.
GtkWidget* BuildMenu(const std::vector<TrayMenuItem>& items, GtkWidget** defaultItem) {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayMenuItem& item : items) {
        GtkWidget* widget = nullptr;
        // Children are checked first: such an item only opens its submenu, and its id and default
        // mark are not used.
        if (!item.children.empty()) {
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(item.children, defaultItem));
        } else if (item.id == 0 && item.label.empty()) {
            widget = gtk_separator_menu_item_new();
        } else {
            // A label, never markup or a mnemonic: the texts come from the page's table.
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            g_signal_connect(widget, "activate", G_CALLBACK(OnItem),
                             reinterpret_cast<gpointer>(static_cast<std::intptr_t>(item.id)));
            if (item.isDefault && !*defaultItem) *defaultItem = widget;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
}

}  // namespace

bool ShowTrayIcon(const TrayIcon& icon) {
    if (!SessionBusAnnounced()) return false;
    Tray& tray = TheTray();
    tray.icon = icon;
    // Replacing an icon keeps the indicator, so the signal is connected once and the connected
    // state carries over.
    if (!tray.indicator) {
        tray.indicator = app_indicator_new("quorvanta", "x-office-calendar", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        g_signal_connect(tray.indicator, "connection-changed", G_CALLBACK(OnConnectionChanged), nullptr);
    }
    GtkWidget* defaultItem = nullptr;
    // Turns the floating reference into ours, which is released on the next replacement or
    // removal.
    GtkWidget* menu = g_object_ref_sink(BuildMenu(icon.menu, &defaultItem));
    app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
    // Middle click (the host's "secondary activate") runs the default item.
    app_indicator_set_secondary_activate_target(tray.indicator, defaultItem);
    // The old menu is released only now, when the indicator already has the new menu and target.
    if (tray.menu) g_object_unref(tray.menu);
    tray.menu = menu;
    app_indicator_set_title(tray.indicator, icon.tooltip.c_str());
    app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
}

void RemoveTrayIcon() {
    Tray& tray = TheTray();
    if (!tray.indicator) return;
    app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(tray.indicator);
    tray.indicator = nullptr;
    if (tray.menu) g_object_unref(tray.menu);
    tray.menu = nullptr;
    // Reset by hand, as the released indicator is no longer there to report a disconnection.
    tray.connected = false;
    // Drops the callbacks with whatever they captured; a command running right now survives
    // through OnItem's copy.
    tray.icon = {};
}

bool TrayIconConnected() { return TheTray().connected; }

#else

// Callers get the same answer as on a desktop without a session bus.
bool ShowTrayIcon(const TrayIcon&) { return false; }
void RemoveTrayIcon() {}
bool TrayIconConnected() { return false; }

#endif

}  // namespace qv::platform
