/*
 * Forwards window calls to the function table of a module that module() loads on first need and
 * keeps, result or failure, for the life of the process. Progress holds the opaque handle from
 * openProgress and passes it back for updates and closing; a null handle turns those calls into
 * nothing.
 */
#include "fontlib/window_module.h"

#include <dlfcn.h>

#include <cstdio>

#include "fontlib/library_folder.h"
#include "fontlib/windows_interface.h"

namespace zandrel::fontlib::windows {
namespace {

constexpr char kGlib[] = "libglib-2.0.so.0";

// Loaded once and never unloaded: GTK cannot be unloaded from a process.
const LumcoreWindows* loadModule() {
    // RTLD_NOW makes an unresolved symbol fail here, where it counts as no module, instead of at a
    // later call.
    void* handle =
        dlopen(besideLumcore(kWindowsLibrary).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        return nullptr;
    }
    const auto entry = reinterpret_cast<LumcoreWindowsEntry>(dlsym(handle, kWindowsEntry));
    const LumcoreWindows* module = entry != nullptr ? entry() : nullptr;
    // A table of another version may be laid out differently, so it counts as no module.
    return module != nullptr && module->version == kWindowsVersion ? module : nullptr;
}

const LumcoreWindows* module() {
    static const LumcoreWindows* const loaded = loadModule();
    return loaded;
}

bool hostHasGlib() {
    // RTLD_NOLOAD finds GLib only if the process already has it; dlclose() below gives back the
    // reference this took.
    void* glib = dlopen(kGlib, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (glib == nullptr) {
        return false;
    }
    dlclose(glib);
    return true;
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
    static const bool glib = hostHasGlib();
    if (!glib) {
        return;
    }
    if (const LumcoreWindows* windows = module()) {
        windows->handlePendingEvents();
    }
}

}  // namespace zandrel::fontlib::windows
