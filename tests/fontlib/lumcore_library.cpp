/*
 * Loads lumcore.so on first use, binds its five exports by name and hands the same table to each
 * test. The fixture constructor and the file copy used by the other font tests are here as well.
 */
#include "tests/fontlib/lumcore_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

namespace zandrel::test {
namespace {

template <typename Function>
void bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    // Throwing here means that callers never get a table with a null function in it.
    if (function == nullptr) {
        throw std::runtime_error(std::string("lumcore.so lacks ") + name);
    }
}

LumcoreLibrary load() {
    // The handle is never closed, since the bound pointers are valid only while the library stays
    // loaded.
    void* library = dlopen(binPath("lumcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error(dlerror());
    }
    LumcoreLibrary bound;
    bind(library, "kxgetzitiname", bound.kxgetzitiname);
    bind(library, "meijuziti", bound.meijuziti);
    bind(library, "jieya", bound.jieya);
    bind(library, "shuchu", bound.shuchu);
    bind(library, "zitianzhuang", bound.zitianzhuang);
    return bound;
}

}  // namespace

const LumcoreLibrary& LumcoreLibrary::get() {
    // Set once, at the first call; if load() throws, the next call tries again.
    static const LumcoreLibrary library = load();
    return library;
}

void copyFile(const std::string& from, const std::string& to) {
    writeFile(to, readFile(from));
    chmod(to.c_str(), 0644);
}

LumcoreTest::LumcoreTest() {
    // Programs started by a test inherit this environment, so they have no display either.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace zandrel::test
