#include "fontlib/windows/message_box.h"

#include <gtk/gtk.h>

#include "fontlib/windows/window_thread.h"

namespace zandrel::fontlib {

bool showBox(bool error, const std::string& caption, const std::string& text) {
    WindowThread thread;
    if (!thread.canShowWindows()) {
        return false;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                            error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", displayText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), displayText(caption).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    handlePendingEvents();
    return true;
}

}  // namespace zandrel::fontlib
