// The entry point of lumcorewin.so, the only symbol it exports.

#include <new>

#include "fontlib/windows/message_box.h"
#include "fontlib/windows/progress_window.h"
#include "fontlib/windows/window_thread.h"
#include "fontlib/windows_interface.h"

namespace {

using namespace zandrel::fontlib;

int showMessageBox(int error, const char* caption, const char* text) {
    try {
        return showBox(error != 0, caption, text) ? 1 : 0;
    } catch (...) {  // no exception may cross into lumcore.so
        return 0;
    }
}

// The object exists even where no window can be shown; null means that creating it threw. A
// non-null result must go to closeProgress() once.
void* openProgress(const char* title) {
    try {
        return new ProgressWindow(title);
    } catch (...) {
        return nullptr;
    }
}

void setProgress(void* window, int percent) {
    static_cast<ProgressWindow*>(window)->setPercent(percent);
}

void closeProgress(void* window) {
    delete static_cast<ProgressWindow*>(window);
}

// Filled by position, so the order must match the fields of LumcoreWindows.
constexpr LumcoreWindows kInterface = {
    kWindowsVersion, showMessageBox, openProgress, setProgress, closeProgress, handlePendingEvents,
};

}  // namespace

// The name must equal kWindowsEntry, by which dlsym() looks it up; the table is static, so the
// pointer stays valid.
extern "C" __attribute__((visibility("default"))) const LumcoreWindows* lumcorewin_interface() {
    return &kInterface;
}
