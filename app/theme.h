// app/theme.h - light or dark, the accent colour, and applying them to the
// windows' views ("theme.changed").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_interfaces.h"
#include "platform/desktop_appearance.h"

namespace qv {

class Bridge;
class Db;
class WebViewHost;

// Window grounds; the document draws the same colours, so a load never flashes.
inline constexpr platform::Rgb kDarkBackground{31, 31, 30};
inline constexpr platform::Rgb kLightBackground{244, 243, 239};
inline constexpr const char* kDefaultAccent = "#4F7CF7";

// "dark" -> true, "light" -> false, anything else follows the desktop
// (light when it says nothing).
bool IsDarkTheme(const std::string& themeSetting, const platform::DesktopAppearance& desktop);
bool IsDarkTheme(const std::string& themeSetting);  // with the cached desktop answer

// The scheme number WebViewHost::SetColorScheme takes: 2 "dark", 1 "light", 0 otherwise.
int ColorSchemeForTheme(const std::string& themeSetting);

// "#RRGGBB", upper-case hexadecimal, always seven characters.
std::string FormatAccentColor(const platform::Rgb& color);
// The desktop's accent, or kDefaultAccent when it has none.
std::string GetAccentColorHex(const platform::DesktopAppearance& desktop);
std::string GetAccentColorHex();  // with the cached desktop answer

// {"dark": dark, "accent": accent}
nlohmann::json ThemeChangedPayload(bool dark, const std::string& accent);

// On the user-interface thread: the main view takes the ground colour (not
// transparent) and the scheme, each widget view the scheme only (its ground
// stays its own), the reminder pop-up nothing; then "theme.changed" goes to
// every window through the bridge. Null hosts and hosts without a view are
// skipped. Returns whether the theme is dark.
bool ApplyTheme(const std::string& themeSetting, WebViewHost* mainHost,
                const std::vector<WebViewHost*>& widgetHosts, Bridge& bridge);

// How the theme finds the windows' views; each may be empty. User-interface
// thread.
struct ThemeTargets {
    std::function<WebViewHost*()> mainHost;
    std::function<std::vector<WebViewHost*>()> widgetHosts;  // open widget windows
    std::function<WebViewHost*()> popupHost;                 // the reminder pop-up
    std::function<void(bool dark)> onMainWindowTheme;        // the main window's own ground
};

// The controller's theme and language (app/shell_interfaces.h) over the
// settings "theme" and "language" (read tolerantly: an ill-typed value is
// "system").
class ShellTheme final : public Theme {
public:
    ShellTheme(Db& db, Bridge& bridge, ThemeTargets targets)
        : db_(db), bridge_(bridge), targets_(std::move(targets)) {}

    bool IsDarkTheme() override;  // any thread
    void ApplyTheme() override;
    void DetectLanguage() override;
    void ReloadLanguage() override;  // main, then widgets, then the pop-up

private:
    std::string Setting(const char* key);
    Db& db_;
    Bridge& bridge_;
    ThemeTargets targets_;
};

}  // namespace qv
