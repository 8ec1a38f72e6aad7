#pragma once

#include <dlfcn.h>

// Libraries a program opens when it first needs them rather than at its start, so that a
// run that never needs them never maps them nor what they bring along.
namespace zandrel {

// Opens a library by its shared-object name for the rest of the process; nullptr when it
// cannot be opened (dlerror() says why).
inline void* openLibraryForGood(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

// Binds one of its functions; false when the library lacks it (dlerror() says which).
template <typename Function>
bool bindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace zandrel
