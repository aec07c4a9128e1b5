// app/post_to_ui.cpp - PostToUi over the platform's posted-work queue.
#include "app/post_to_ui.h"

#include <atomic>
#include <utility>

#include "platform/ui_queue.h"

namespace qv {
namespace {

std::atomic<WindowId> gUiTaskWindow{kNoWindow};

}  // namespace

void SetUiTaskWindow(WindowId mainWindow) { gUiTaskWindow.store(mainWindow); }

WindowId UiTaskWindow() { return gUiTaskWindow.load(); }

void PostToUi(std::function<void()> task) {
    const WindowId window = gUiTaskWindow.load();
    if (window == kNoWindow) return;  // task destroyed unrun
    platform::PostTaskToWindow(window, std::move(task));
}

}  // namespace qv
