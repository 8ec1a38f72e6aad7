// What lumvane does for the font-management page, as a process of its own: binds
// kxgetzitiname from lumcore.so and prints the face name of each file given, one a line.
// Usage: face_names_host LUMCORE FILE...

#include <dlfcn.h>

#include <cstdio>

#include "fontlib/lumcore.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: face_names_host LUMCORE FILE...\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto kxgetzitiname =
        library != nullptr
            ? reinterpret_cast<lumcore_kxgetzitiname_fn>(dlsym(library, "kxgetzitiname"))
            : nullptr;
    if (kxgetzitiname == nullptr) {
        std::fprintf(stderr, "cannot bind %s: %s\n", argv[1], dlerror());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const char* name = kxgetzitiname(argv[i]);
        std::printf("%s\n", name != nullptr ? name : "");
    }
    return 0;
}
