/*
 * Builds a GTK progress window and keeps it drawn without a running main loop: the constructor,
 * setPercent() and the destructor pump pending events themselves. When the thread may not show
 * windows, the widget pointers stay null and the other methods do nothing.
 */
#include "fontlib/windows/progress_window.h"

#include <gtk/gtk.h>

#include "fontlib/windows/window_thread.h"

namespace zandrel::fontlib {

struct ProgressWindow::Parts {
    // Holds the default main context from before the window is built until after it is destroyed,
    // since parts_ outlives the destructor's body; handlePendingEvents() needs that ownership.
    WindowThread thread;
    GtkWidget* window = nullptr;
    GtkWidget* bar = nullptr;
};

ProgressWindow::ProgressWindow(const std::string& title) : parts_(std::make_unique<Parts>()) {
    if (!parts_->thread.canShowWindows()) {
        return;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), displayText(title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 360, -1);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // The window goes when the extraction ends, not before.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(window), 16);
    gtk_container_add(GTK_CONTAINER(window), bar);
    gtk_widget_show_all(window);
    parts_->window = window;
    parts_->bar = bar;
    handlePendingEvents();
}

ProgressWindow::~ProgressWindow() {
    if (parts_->window != nullptr) {
        gtk_widget_destroy(parts_->window);
        handlePendingEvents();
    }
}

void ProgressWindow::setPercent(int percent) {
    if (parts_->bar != nullptr) {
        // GTK takes a fraction from 0 to 1: 45 becomes 0.45.
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(parts_->bar), percent / 100.0);
        handlePendingEvents();
    }
}

}  // namespace zandrel::fontlib
