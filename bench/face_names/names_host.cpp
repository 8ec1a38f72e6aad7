// What lumvane does for the font-management page, as a process of its own: binds
// kxgetzitiname from lumcore.so and prints the face name of each file given, one a line, in
// their order, read as the inventory reads them (readFaceNamesInOrder).
// Usage: face_names_host LUMCORE FILE...

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/pipeline/face_name_reading.h"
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
    const std::vector<std::string> files(argv + 2, argv + argc);
    zandrel::pipeline::readFaceNamesInOrder(files, kxgetzitiname,
                                            [](const std::string&, const std::string& name) {
                                                std::printf("%s\n", name.c_str());
                                                return true;
                                            });
    return 0;
}
