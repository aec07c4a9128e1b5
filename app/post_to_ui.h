// app/post_to_ui.h - PostToUi: run a closure later on the user-interface thread.
//
// The closure is queued for the main window and runs in a later turn of the
// user-interface loop, inside a catch-all, also when posted from that thread
// itself (it then runs after the current message). Without a live main window
// it is destroyed unrun; closures still queued when the main window goes are
// destroyed unrun as well.
#pragma once

#include <functional>

#include "platform/window_registry.h"

namespace qv {

void PostToUi(std::function<void()> task);  // any thread

// The window whose queue carries PostToUi's closures; kNoWindow until the main
// window exists. Set by the application controller when it learns of the main
// window.
void SetUiTaskWindow(WindowId mainWindow);
WindowId UiTaskWindow();

}  // namespace qv
