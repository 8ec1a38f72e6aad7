// Preloaded into the peer browser by the start-up bench: grows the default size of its
// windows by ZANDREL_BENCH_GROW_WINDOW ("WIDTHxHEIGHT", may be negative), so that its web
// view shows the page at the same size as lumvane's. The engine paints in tiles, so two
// views of equal area but different shape can cost different memory.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct _GtkWindow GtkWindow;

void gtk_window_set_default_size(GtkWindow* window, int width, int height) {
    static void (*real)(GtkWindow*, int, int);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "gtk_window_set_default_size");
    }
    const char* grow = getenv("ZANDREL_BENCH_GROW_WINDOW");
    int more_width = 0;
    int more_height = 0;
    if (grow != NULL && sscanf(grow, "%dx%d", &more_width, &more_height) == 2 && width > 0 &&
        height > 0) {
        width += more_width;
        height += more_height;
    }
    real(window, width, height);
}
