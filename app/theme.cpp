// app/theme.cpp - theme decision and its application.
#include "app/theme.h"

#include <cstdio>

#include "app/bridge.h"
#include "app/language.h"
#include "app/web_view_host.h"
#include "foundation/settings_reader.h"

namespace qv {

// Turns the theme setting and the desktop's appearance into a dark or light answer, an accent
// colour and a scheme number, and hands them to the views and the page. The free functions take
// what they need as arguments; the short overloads fill in the current desktop appearance.
// ShellTheme sits on top, reading the settings and asking its targets for the windows at each
// call, so windows opened or closed in between are accounted for.
bool IsDarkTheme(const std::string& themeSetting, const platform::DesktopAppearance& desktop) {
    if (themeSetting == "dark") return true;
    if (themeSetting == "light") return false;
    return desktop.prefersDark;
}

bool IsDarkTheme(const std::string& themeSetting) {
    return IsDarkTheme(themeSetting, platform::CurrentDesktopAppearance());
}

// Does not consult the desktop: any setting other than the two names gives 0, even while
// IsDarkTheme answers true for it.
int ColorSchemeForTheme(const std::string& themeSetting) {
    if (themeSetting == "dark") return 2;
    if (themeSetting == "light") return 1;
    return 0;
}

std::string FormatAccentColor(const platform::Rgb& color) {
    // Seven characters and the terminating zero. The dark ground {31, 31, 30}, for example, would
    // come out as "#1F1F1E".
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red, color.green, color.blue);
    return text;
}

std::string GetAccentColorHex(const platform::DesktopAppearance& desktop) {
    return desktop.accent ? FormatAccentColor(*desktop.accent) : kDefaultAccent;
}

std::string GetAccentColorHex() { return GetAccentColorHex(platform::CurrentDesktopAppearance()); }

nlohmann::json ThemeChangedPayload(bool dark, const std::string& accent) {
    return {{"dark", dark}, {"accent", accent}};
}

bool ApplyTheme(const std::string& themeSetting, WebViewHost* mainHost,
                const std::vector<WebViewHost*>& widgetHosts, Bridge& bridge) {
    // Read once, so the dark flag and the accent in the event come from the same snapshot.
    const platform::DesktopAppearance desktop = platform::CurrentDesktopAppearance();
    const bool dark = IsDarkTheme(themeSetting, desktop);
    const int scheme = ColorSchemeForTheme(themeSetting);
    if (mainHost) {
        mainHost->SetBackground(false, dark ? kDarkBackground : kLightBackground);
        mainHost->SetColorScheme(scheme);
    }
    for (WebViewHost* host : widgetHosts)
        if (host) host->SetColorScheme(scheme);
    bridge.Emit("theme.changed", ThemeChangedPayload(dark, GetAccentColorHex(desktop)));
    return dark;
}

std::string ShellTheme::Setting(const char* key) { return SettingsReader(db_).String(key, "system"); }

bool ShellTheme::IsDarkTheme() { return qv::IsDarkTheme(Setting("theme")); }

void ShellTheme::ApplyTheme() {
    // Calling an empty std::function throws, so each target is tested first; a missing one means
    // no view to update.
    WebViewHost* main = targets_.mainHost ? targets_.mainHost() : nullptr;
    const std::vector<WebViewHost*> widgets = targets_.widgetHosts ? targets_.widgetHosts() : std::vector<WebViewHost*>{};
    const bool dark = qv::ApplyTheme(Setting("theme"), main, widgets, bridge_);
    // Comes last and gets the resolved flag, so the window's own ground agrees with the one just
    // given to the main view.
    if (targets_.onMainWindowTheme) targets_.onMainWindowTheme(dark);
}

void ShellTheme::DetectLanguage() { qv::DetectLanguage(Setting("language")); }

void ShellTheme::ReloadLanguage() {
    std::vector<WebViewHost*> hosts;
    if (targets_.mainHost) hosts.push_back(targets_.mainHost());
    if (targets_.widgetHosts)
        for (WebViewHost* host : targets_.widgetHosts()) hosts.push_back(host);
    if (targets_.popupHost) hosts.push_back(targets_.popupHost());
    qv::ReloadLanguage(Setting("language"), hosts);
}

}  // namespace qv
