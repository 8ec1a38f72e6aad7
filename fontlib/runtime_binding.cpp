/*
 * Loads the support library found beside lumcore.so, gets its function table through one entry
 * symbol and accepts it only with the expected version. boundRuntime owns the single Binding, so
 * the loading is done on the first call and later calls just return the table.
 */
#include "fontlib/runtime_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "fontlib/library_folder.h"
#include "fontlib/window_module.h"

namespace zandrel::fontlib {
namespace {

class Binding {
public:
    Binding() {
        const std::string path = besideLumcore(kRuntimeLibrary);
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            fail(dlerror());
        }
        const auto entry = reinterpret_cast<LumcoreRuntimeEntry>(dlsym(handle_, kRuntimeEntry));
        runtime_ = entry != nullptr ? entry() : nullptr;
        if (runtime_ == nullptr || runtime_->version != kRuntimeVersion) {
            fail(path + ": not the run-time support library of this lumcore.so");
        }
    }

    // The texts are freed before dlclose, because releaseAll is itself code of the library being
    // unloaded.
    ~Binding() {
        runtime_->releaseAll();
        dlclose(handle_);
    }

    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    const LumcoreRuntime& runtime() const { return *runtime_; }

private:
    // Does not return, so the constructor continues only with a usable handle and table. _exit
    // skips exit handlers and static destructors.
    [[noreturn]] static void fail(const std::string& reason) {
        windows::showError("Error",
                           "lumcore.so cannot bind its run-time support library: " + reason);
        _exit(255);
    }

    void* handle_ = nullptr;
    const LumcoreRuntime* runtime_ = nullptr;
};

}  // namespace

const LumcoreRuntime& boundRuntime() {
    static const Binding binding;
    return binding.runtime();
}

}  // namespace zandrel::fontlib
