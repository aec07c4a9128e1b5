// platform/session_bus.h - whether the user's session bus is announced.
//
// GLib, asked for the session bus without one announced, tries to start one
// through X11; the desktop layers ask this first and stay silent otherwise.
#pragma once

namespace qv::platform {

// DBUS_SESSION_BUS_ADDRESS is set and not empty, or $XDG_RUNTIME_DIR/bus is a
// socket. Any thread.
bool SessionBusAnnounced();

}  // namespace qv::platform
