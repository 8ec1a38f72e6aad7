#include "fontlib/window_module.h"

#include <cstdio>

#include "common/shared_library.h"
#include "fontlib/library_folder.h"
#include "fontlib/windows_interface.h"

namespace zandrel::fontlib::windows {
namespace {

constexpr char kGlib[] = "libglib-2.0.so.0";

// Loaded once and never unloaded: GTK cannot be unloaded from a process.
const LumcoreWindows* loadModule() {
    void* library = openLibraryForGood(besideLumcore(kWindowsLibrary).c_str());
    LumcoreWindowsEntry entry = nullptr;
    if (library == nullptr || !bindFunction(library, kWindowsEntry, entry)) {
        return nullptr;
    }
    const LumcoreWindows* module = entry();
    return module != nullptr && module->version == kWindowsVersion ? module : nullptr;
}

const LumcoreWindows* module() {
    static const LumcoreWindows* const loaded = loadModule();
    return loaded;
}

}  // namespace

Progress::Progress(const std::string& title) {
    if (const LumcoreWindows* windows = module()) {
        window_ = windows->openProgress(title.c_str());
    }
}

Progress::~Progress() {
    if (window_ != nullptr) {
        // A non-null window_ came from module(), so module() cannot be null here.
        module()->closeProgress(window_);
    }
}

void Progress::setPercent(int percent) {
    if (window_ != nullptr) {
        module()->setProgress(window_, percent);
    }
}

void showMessage(const std::string& caption, const std::string& text) {
    if (const LumcoreWindows* windows = module()) {
        windows->showMessage(0, caption.c_str(), text.c_str());
    }
}

void showError(const std::string& title, const std::string& text) {
    const LumcoreWindows* windows = module();
    if (windows == nullptr || windows->showMessage(1, title.c_str(), text.c_str()) == 0) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

void handlePendingEvents() {
    static const bool glib = isLibraryLoaded(kGlib);
    if (!glib) {
        return;
    }
    if (const LumcoreWindows* windows = module()) {
        windows->handlePendingEvents();
    }
}

}  // namespace zandrel::fontlib::windows
