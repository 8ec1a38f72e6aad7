// A GTK host for lumcore.so, as lumvane is one: its main thread runs the toolkit's loop with
// a window, and a worker thread makes the first export call (shuchu with the text given).

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "fontlib/lumcore.h"

int main(int argc, char** argv) {
    if (argc != 3 || !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "usage: %s LUMCORE TEXT (with a display)\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto copy = library != nullptr
                          ? reinterpret_cast<lumcore_shuchu_fn>(dlsym(library, "shuchu"))
                          : nullptr;
    if (copy == nullptr) {
        return 3;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "lumcore host");
    gtk_widget_show(window);
    std::thread worker([&] {
        std::printf("%s\n", copy(argv[2]));
        std::fflush(stdout);
        g_idle_add(
            [](gpointer) {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });
    gtk_main();
    worker.join();
    return 0;
}
