// platform/ui_queue.h - work posted to windows, run later on the
// user-interface thread: JSON texts for a window's page and closures.
//
// One process-wide first-in first-out queue of {window, JSON text or closure},
// drained by an idle source on GLib's default main context, so whichever
// thread runs that context is the user-interface thread. Posting is allowed
// from any thread and never runs anything at once: one drain handles only the
// items present when it began, so an item posted from the user-interface
// thread itself runs after the current one, in a later turn of the loop.
//
// An item whose window is no longer live when its turn comes is freed unread
// (a closure is destroyed unrun). Nothing is run or destroyed under the
// queue's own lock, so closures and their destructors may post again.
#pragma once

#include <functional>
#include <string>

#include "platform/window_registry.h"

namespace qv::platform {

// Queues one text for the window's posted-JSON handler. False, with the text
// freed, when the window is not live.
bool PostJsonToWindow(WindowId window, std::string json);

// Queues a closure that the user-interface thread runs for the window inside
// a catch-all (an exception is swallowed) and then destroys. False, with the
// closure destroyed unrun on the calling thread, when the window is not live.
bool PostTaskToWindow(WindowId window, std::function<void()> task);

// Removes the window's queued texts (freed unread) or closures (destroyed unrun).
void DropPendingJson(WindowId window);
void DropPendingTasks(WindowId window);

}  // namespace qv::platform
