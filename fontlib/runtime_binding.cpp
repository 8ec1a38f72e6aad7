#include "fontlib/runtime_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "common/path_join.h"
#include "common/program_folder.h"
#include "fontlib/message_box.h"

namespace zandrel::fontlib {
namespace {

// Any object of lumcore.so tells dladdr which file we were loaded from.
const char kAnchor = 0;

class Binding {
public:
    Binding() {
        Dl_info info{};
        const std::string folder = dladdr(&kAnchor, &info) != 0 && info.dli_fname != nullptr
                                       ? folderOf(info.dli_fname)
                                       : std::string();
        const std::string path = joinPath(folder, kRuntimeLibrary);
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

    ~Binding() {
        runtime_->releaseAll();
        dlclose(handle_);
    }

    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    const LumcoreRuntime& runtime() const { return *runtime_; }

private:
    [[noreturn]] static void fail(const std::string& reason) {
        showError("Error", "lumcore.so cannot bind its run-time support library: " + reason);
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
