// tests/support/ui_loop.h - turning GLib's default main loop from a test,
// which is the user-interface thread of the code under test.
#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

namespace qv::test {

// Turns the loop until pred() holds; false when limit passes first.
template <typename Pred>
bool RunUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs what is ready now, without waiting.
inline void RunPending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace qv::test
