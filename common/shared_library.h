#pragma once

#include <dlfcn.h>

#include <cstdio>

// Libraries a program opens when it first needs them rather than at its start, so that a
// run that never needs them never maps them nor what they bring along.
namespace zandrel {

// Opens a library by its shared-object name for the rest of the process; nullptr when it
// cannot be opened (dlerror() says why).
inline void* openLibraryForGood(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

// A library held open while this object lives: closing it at the end unmaps what it
// handed out, for a library whose state must go with its user (lumcore's support library).
class OpenLibrary {
public:
    // By path or shared-object name; empty when it cannot be opened (dlerror() says why).
    explicit OpenLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    ~OpenLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;

    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void* handle_;
};

// True when the process has mapped the library already; maps nothing.
inline bool isLibraryLoaded(const char* soname) {
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) {
        return false;
    }
    dlclose(library);
    return true;
}

// Binds one of its functions; false when the library lacks it (dlerror() says which).
template <typename Function>
bool bindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// A library opened for good at the first call, with its functions in a table that bind
// fills (false when one is missing, or the library does not start); the table, made once
// for the process, or nullptr when that fails, which is said once on stderr as
// "zandrel: UNAVAILABLE: why". The caller keeps the answer (a function-local static).
template <typename Table, typename Bind>
const Table* loadFunctionTable(const char* soname, const char* unavailable, Bind bind) {
    static Table table{};
    void* library = openLibraryForGood(soname);
    if (library == nullptr || !bind(library, table)) {
        const char* why = dlerror();
        std::fprintf(stderr, "zandrel: %s: %s%s\n", unavailable, why != nullptr ? why : soname,
                     why != nullptr ? "" : " did not start");
        return nullptr;
    }
    return &table;
}

}  // namespace zandrel
