// platform/tray_icon.h - the program's one icon in the desktop's tray, with its
// menu, through AppIndicator (StatusNotifierItem).
//
// Without a session bus, or with no tray host on it, there is no icon and no
// failure. User-interface thread only.
#pragma once

#include <functional>

#include "platform/desktop.h"

namespace qv::platform {

// Shows (or replaces) the icon with its tooltip and menu. False when no icon
// can exist here (no session bus, or the program was built without
// AppIndicator). A host that appears later picks the icon up by itself.
bool ShowTrayIcon(const TrayIcon& icon);
void RemoveTrayIcon();

// Whether a tray host shows the icon right now (false until the host answers).
bool TrayIconConnected();

}  // namespace qv::platform
