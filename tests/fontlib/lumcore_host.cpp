// A host process for lumcore.so: loads the library given, calls shuchu with the text
// given and prints the result.

#include <dlfcn.h>

#include <cstdio>

#include "fontlib/lumcore.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LUMCORE TEXT\n", argv[0]);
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
    return 0;
}
