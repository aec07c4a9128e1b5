// platform/window_registry.h - WindowId, the program's window handle, and the
// registry of live windows.
//
// A window id is a 64-bit number handed out once and never again, so a message
// that outlives its window can never reach a newer window by accident. The
// registry answers "is this window still there?" from any thread and holds
// the one function each window runs for a JSON message posted to it.
// It knows nothing of GTK: a window is live from RegisterWindow until
// UnregisterWindow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;  // never handed out

}  // namespace qv

namespace qv::platform {

// What a window does with one JSON text posted to it; runs on the
// user-interface thread and owns the text.
using PostedJsonHandler = std::function<void(WindowId window, std::string json)>;

// A new live window with its handler (may be empty: posted texts are then
// freed unread). Ids rise; none is handed out twice in one process.
WindowId RegisterWindow(PostedJsonHandler onPostedJson);

// The window is gone: no later post reaches it, and texts already queued for
// it are freed unread when the queue reaches them. Nothing for an id that is
// not live.
void UnregisterWindow(WindowId window);

bool IsWindowLive(WindowId window);  // any thread

// A copy of the window's handler; empty when the window is not live.
PostedJsonHandler PostedJsonHandlerOf(WindowId window);

}  // namespace qv::platform
