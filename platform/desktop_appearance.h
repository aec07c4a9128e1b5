// platform/desktop_appearance.h - what the desktop says about light or dark
// and its accent colour, and the colour scheme the program's pages see.
//
// The desktop is asked through the XDG desktop portal's appearance settings
// (only when a session bus exists) and GtkSettings. The answers are kept in a
// cache that any thread may read; RefreshDesktopAppearance fills it and runs
// on the user-interface thread (GtkSettings lives there).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::platform {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct DesktopAppearance {
    bool prefersDark = false;   // no answer from the desktop means light
    std::optional<Rgb> accent;  // absent when the desktop has none
};

// The cached answer; all defaults until the first refresh. Any thread.
DesktopAppearance CurrentDesktopAppearance();

// Asks the desktop again and updates the cache. User-interface thread; needs
// an initialised GTK for the GtkSettings part (skipped otherwise).
void RefreshDesktopAppearance();

// After every later change of the desktop's colour scheme, accent or GTK
// theme: refresh, then call onChange (user-interface thread). One watcher per
// process; a second call replaces the callback.
void WatchDesktopAppearance(std::function<void()> onChange);

// The colour scheme the pages' prefers-color-scheme follows, for every view
// of the process at once: 0 the desktop's, 1 light, 2 dark. User-interface
// thread, GTK initialised.
void SetPageColorScheme(int kind);

// Pure pieces, for tests.
bool GtkThemeNameIsDark(const std::string& themeName);  // "Adwaita-dark", "Foo:dark"
// A portal accent (three channels in [0, 1]); absent when any is outside it.
std::optional<Rgb> AccentFromUnitChannels(double red, double green, double blue);
// The portal's "color-scheme": 1 prefer dark, 2 prefer light, anything else
// no preference (absent).
std::optional<bool> PrefersDarkFromPortalScheme(std::uint32_t scheme);

}  // namespace qv::platform
