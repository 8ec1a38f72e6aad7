#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zandrel::test {

// Lets the toolkit, the web processes and the window manager work until the condition
// holds; the limit only guards against a hang, and is long enough for a machine whose every
// core is busy with a build (a page with CJK previews takes 4 s on a quiet one).
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < giveUp) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return condition();
}

// Handles what is pending now and what that brings on.
inline void drainEvents() {
    for (int i = 0; i < 200; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

}  // namespace zandrel::test
