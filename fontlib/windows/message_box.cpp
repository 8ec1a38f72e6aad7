#include "fontlib/windows/message_box.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "fontlib/windows/window_thread.h"

namespace zandrel::fontlib {
namespace {

// How long a worker waits for the host's main loop to take its box before it gives up:
// a host whose loop is blocked (waiting for this very worker, say) never takes it.
constexpr std::chrono::seconds kMainLoopPatience{10};

struct Box {
    bool error;
    std::string caption;
    std::string text;
};

void runBox(const Box& box) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                               box.error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", displayText(box.text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), displayText(box.caption).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// A worker thread of a GTK host cannot show a window itself: the host's main loop shows
// the box, and the worker waits until the user has closed it. This hop is the one not made
// through forms::runOnMainThread: lumcorewin.so runs inside a foreign host and links no part
// of the program's forms layer, it must go ahead of the host's own idle work (high
// priority), and it must notice a loop that never takes it (the wait gives up).
bool showOnHostLoop(const Box& box) {
    if (gdk_display_get_default() == nullptr) {
        return false;
    }
    struct Handover {
        Box box;
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool done = false;
    };
    auto handover = std::make_shared<Handover>();
    handover->box = box;
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_HIGH,
        [](gpointer data) {
            Handover& h = **static_cast<std::shared_ptr<Handover>*>(data);
            {
                std::lock_guard lock(h.mutex);
                h.started = true;
            }
            h.changed.notify_all();
            runBox(h.box);
            {
                std::lock_guard lock(h.mutex);
                h.done = true;
            }
            h.changed.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Handover>(handover),
        [](gpointer data) { delete static_cast<std::shared_ptr<Handover>*>(data); });
    std::unique_lock lock(handover->mutex);
    if (!handover->changed.wait_for(lock, kMainLoopPatience, [&] { return handover->started; })) {
        return false;
    }
    handover->changed.wait(lock, [&] { return handover->done; });
    return true;
}

}  // namespace

bool showBox(bool error, const std::string& caption, const std::string& text) {
    const Box box{error, caption, text};
    {
        WindowThread thread;
        if (thread.canShowWindows()) {
            runBox(box);
            handlePendingEvents();
            return true;
        }
        if (thread.ownsMainContext()) {
            return false;
        }
    }
    return showOnHostLoop(box);
}

}  // namespace zandrel::fontlib
