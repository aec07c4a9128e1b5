// platform/desktop_appearance_linux.cpp - desktop colour scheme and accent from
// the XDG desktop portal and GtkSettings.
#include "platform/desktop_appearance.h"
#include "platform/session_bus.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <mutex>

namespace qv::platform {
namespace {

// Gathers the desktop's light or dark preference and its accent into one cached answer and renews
// it on change signals. RefreshDesktopAppearance asks the portal, falls back to GtkSettings for
// the scheme, and stores the result under the mutex; the signal handlers reach it through
// NotifyChange. SetPageColorScheme works the other way and writes a GtkSettings property that
// GtkPrefersDark also reads, so the desktop's own value has to be remembered before the first
// write.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
// Applies to each call. A refresh asks for two keys with up to two methods each, so with a silent
// portal these waits can add up to 4 * 500 ms = 2 s.
constexpr int kPortalTimeoutMs = 500;

struct State {
    std::mutex mutex;  // guards appearance only; a leaf lock
    DesktopAppearance appearance;

    // User-interface thread only.
    bool sawGtkPreference = false;
    bool desktopGtkPrefersDark = false;  // gtk-application-prefer-dark-theme before we set it
    std::function<void()> onChange;
    GDBusConnection* bus = nullptr;
    bool watching = false;
};

State& TheState() {
    static State* state = new State;  // leaked: signal handlers may outlive statics
    return *state;
}

// A session bus only when one is announced: GLib would otherwise try to
// start one through X11.
GDBusConnection* SessionBus() {
    State& s = TheState();
    if (s.bus) return s.bus;
    const bool present = SessionBusAnnounced();
    if (!present) return nullptr;
    // A failed connection is not remembered, so the next call tries again; a successful one is
    // kept for the life of the process.
    s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return s.bus;
}

GVariant* Unwrap(GVariant* value) {  // takes ownership; strips nested "v"
    // ReadOne wraps the value once and Read twice. The "(v)" unpacking in ReadPortal removes one
    // layer, so a Read reply still has one to strip here.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

// One appearance value from the portal, or null. ReadOne is the current call;
// Read is what older portals offer.
GVariant* ReadPortal(const char* key) {
    GDBusConnection* bus = SessionBus();
    if (!bus) return nullptr;
    for (const char* method : {"ReadOne", "Read"}) {
        // NO_AUTO_START asks only a portal that is already running. An error, a timeout or a reply
        // of another type gives null and leads to the next method.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kPortalName, kPortalPath, kSettingsInterface, method, g_variant_new("(ss)", kAppearance, key),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, nullptr);
        if (!reply) continue;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return Unwrap(value);
    }
    return nullptr;
}

std::optional<bool> PortalPrefersDark() {
    GVariant* value = ReadPortal("color-scheme");
    if (!value) return std::nullopt;
    std::optional<bool> dark;
    // g_variant_get_uint32 demands exactly this type, so an answer of another type counts as no
    // preference.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        dark = PrefersDarkFromPortalScheme(g_variant_get_uint32(value));
    g_variant_unref(value);
    return dark;
}

std::optional<Rgb> PortalAccent() {
    GVariant* value = ReadPortal("accent-color");
    if (!value) return std::nullopt;
    std::optional<Rgb> accent;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("(ddd)"))) {
        double r = 0, g = 0, b = 0;
        g_variant_get(value, "(ddd)", &r, &g, &b);
        accent = AccentFromUnitChannels(r, g, b);
    }
    g_variant_unref(value);
    return accent;
}

// GtkSettings' own view: a dark theme name, or the dark preference as the
// desktop (not this program) set it.
bool GtkPrefersDark() {
    if (!gdk_display_get_default()) return false;  // GTK not initialised
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    State& s = TheState();
    // Read only once, because after SetPageColorScheme has written this property it holds the
    // program's choice. The theme name is not written here and is read afresh each time.
    if (!s.sawGtkPreference) {
        gboolean preferDark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
        s.desktopGtkPrefersDark = preferDark;
        s.sawGtkPreference = true;
    }
    gchar* themeName = nullptr;
    g_object_get(settings, "gtk-theme-name", &themeName, nullptr);
    const bool dark = themeName && GtkThemeNameIsDark(themeName);
    g_free(themeName);
    return dark || s.desktopGtkPrefersDark;
}

void NotifyChange() {
    RefreshDesktopAppearance();
    if (auto& onChange = TheState().onChange) {
        // The callback may call WatchDesktopAppearance and replace onChange; running a copy keeps
        // the function alive until it returns.
        std::function<void()> copy = onChange;
        copy();
    }
}

void OnPortalSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer) {
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // The & forms borrow their strings from parameters, so they must not be freed. The new value
    // is skipped because NotifyChange asks for everything again.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, nullptr);
    if (g_strcmp0(ns, kAppearance) == 0) NotifyChange();
}

void OnGtkThemeChanged(GObject*, GParamSpec*, gpointer) { NotifyChange(); }

}  // namespace

DesktopAppearance CurrentDesktopAppearance() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    return s.appearance;
}

void RefreshDesktopAppearance() {
    DesktopAppearance fresh;
    const std::optional<bool> portalDark = PortalPrefersDark();
    // An optional holding false is a definite wish for light and settles the matter; GTK is asked
    // only when the portal gave no preference.
    fresh.prefersDark = portalDark ? *portalDark : GtkPrefersDark();
    fresh.accent = PortalAccent();
    State& s = TheState();
    // Locked only after the queries, so readers on other threads do not wait for the portal.
    std::lock_guard lock(s.mutex);
    s.appearance = fresh;
}

void WatchDesktopAppearance(std::function<void()> onChange) {
    State& s = TheState();
    s.onChange = std::move(onChange);
    // Later calls only swap the callback. The sources are connected once, so GTK must be
    // initialised before the first call for theme changes to be noticed.
    if (s.watching) return;
    s.watching = true;
    if (GDBusConnection* bus = SessionBus())
        g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPortalSettingChanged, nullptr,
                                           nullptr);
    // Only the theme name is watched. SetPageColorScheme writes the dark preference itself, and
    // watching that would report the program's own change.
    if (GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr)
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(OnGtkThemeChanged), nullptr);
}

void SetPageColorScheme(int kind) {
    if (!gdk_display_get_default()) return;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    GtkPrefersDark();  // remembers the desktop's own preference before it is overwritten
    // Any kind but 1 and 2 takes the cached answer, so a refresh has to come first, and the call
    // must be repeated to follow a later change of the desktop.
    const bool dark = kind == 2 ? true : kind == 1 ? false : CurrentDesktopAppearance().prefersDark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

bool GtkThemeNameIsDark(const std::string& themeName) {
    if (themeName.size() < 5) return false;
    // "Adwaita-Dark" gives "-dark" once lowered and matches; a bare "dark" has four characters and
    // was turned away above.
    std::string tail = themeName.substr(themeName.size() - 5);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == "-dark" || tail == ":dark";
}

std::optional<Rgb> AccentFromUnitChannels(double red, double green, double blue) {
    for (double v : {red, green, blue})
        if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;  // NaN fails too
    // Adding 0.5 rounds to the nearest value: 0.5 becomes 128.0 and gives 128, 1.0 becomes 255.5
    // and gives 255. The range check above keeps the result within a byte.
    auto byte = [](double v) { return static_cast<std::uint8_t>(v * 255.0 + 0.5); };
    return Rgb{byte(red), byte(green), byte(blue)};
}

std::optional<bool> PrefersDarkFromPortalScheme(std::uint32_t scheme) {
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

}  // namespace qv::platform
