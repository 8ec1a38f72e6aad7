#include "fontlib/windows/window_thread.h"

#include <gtk/gtk.h>

#include <mutex>

namespace zandrel::fontlib {
namespace {

constexpr int kMaxEventsPerCall = 100;

std::once_flag localeKept;

bool openDisplay() {
    // The host's locale is not ours to change. GTK takes this only before its first
    // initialisation, whether that opened a display or not.
    std::call_once(localeKept, [] {
        if (gdk_display_get_default() == nullptr) {
            gtk_disable_setlocale();
        }
    });
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

}  // namespace

WindowThread::WindowThread() {
    acquired_ = g_main_context_acquire(g_main_context_default()) != FALSE;
    ready_ = acquired_ && openDisplay();
}

WindowThread::~WindowThread() {
    if (acquired_) {
        g_main_context_release(g_main_context_default());
    }
}

void handlePendingEvents() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_is_owner(context)) {
        return;
    }
    for (int i = 0; i < kMaxEventsPerCall && g_main_context_pending(context); ++i) {
        g_main_context_iteration(context, FALSE);
    }
}

std::string displayText(const std::string& text) {
    g_autofree gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    return valid;
}

}  // namespace zandrel::fontlib
