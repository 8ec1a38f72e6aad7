#include "fontlib/runtime_binding.h"

#include <unistd.h>

#include <string>

#include "common/shared_library.h"
#include "fontlib/library_folder.h"
#include "fontlib/window_module.h"

namespace zandrel::fontlib {
namespace {

class Binding {
public:
    Binding() : path_(besideLumcore(kRuntimeLibrary)), library_(path_.c_str()) {
        if (!library_) {
            fail(dlerror());
        }
        LumcoreRuntimeEntry entry = nullptr;
        runtime_ = bindFunction(library_.get(), kRuntimeEntry, entry) ? entry() : nullptr;
        if (runtime_ == nullptr || runtime_->version != kRuntimeVersion) {
            fail(path_ + ": not the run-time support library of this lumcore.so");
        }
    }

    // The results go before the library that holds them is closed.
    ~Binding() { runtime_->releaseAll(); }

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

    const std::string path_;
    const OpenLibrary library_;
    const LumcoreRuntime* runtime_ = nullptr;
};

}  // namespace

const LumcoreRuntime& boundRuntime() {
    static const Binding binding;
    return binding.runtime();
}

}  // namespace zandrel::fontlib
