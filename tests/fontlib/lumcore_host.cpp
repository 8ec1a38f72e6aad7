// A host process for lumcore.so: loads the library given, calls shuchu with the text
// given and prints the result; with --gtk, then whether GTK is loaded in the process.

#include <dlfcn.h>

#include <cstdio>
#include <string_view>

#include "fontlib/lumcore.h"

int main(int argc, char** argv) {
    const bool reportGtk = argc == 4 && std::string_view(argv[3]) == "--gtk";
    if (argc != 3 && !reportGtk) {
        std::fprintf(stderr, "usage: %s LUMCORE TEXT [--gtk]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    const auto copy = reinterpret_cast<lumcore_shuchu_fn>(dlsym(library, "shuchu"));
    if (copy == nullptr) {
        return 4;
    }
    std::printf("%s\n", copy(argv[2]));
    if (reportGtk) {
        std::printf("gtk: %s\n",
                    dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr ? "yes" : "no");
    }
    return 0;
}
