/*
 * Builds a modal GTK dialog on the calling thread and blocks until it is answered. Both public
 * calls go through showBox, whose false result means that no window could be shown; showError then
 * falls back to standard error, while showMessage drops the text.
 */
#include "fontlib/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "fontlib/window_thread.h"

namespace zandrel::fontlib {
namespace {

bool showBox(GtkMessageType type, const std::string& caption, const std::string& text) {
    WindowThread thread;
    if (!thread.canShowWindows()) {
        return false;
    }
    // The text goes in through "%s", so a percent sign in a path is not read as a format.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                            displayText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), displayText(caption).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    handlePendingEvents();
    return true;
}

}  // namespace

void showMessage(const std::string& caption, const std::string& text) {
    showBox(GTK_MESSAGE_INFO, caption, text);
}

void showError(const std::string& title, const std::string& text) {
    if (!showBox(GTK_MESSAGE_ERROR, title, text)) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

}  // namespace zandrel::fontlib
