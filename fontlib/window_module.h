#pragma once

#include <string>

// lumcore's windows, in lumcorewin.so beside it. The module, and GTK with it, is loaded on
// the first call that shows a window, so that a host that only reads names or lists files
// never loads GTK.
namespace zandrel::fontlib::windows {

// A progress window on the calling thread while it lives; nothing where none can be shown.
class Progress {
public:
    explicit Progress(const std::string& title);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setPercent(int percent);

private:
    void* window_ = nullptr;
};

// A message box with one OK button, waiting until it is closed; skipped where no window
// can be shown.
void showMessage(const std::string& caption, const std::string& text);

// An error box; on standard error where no window can be shown.
void showError(const std::string& title, const std::string& text);

// Handles the events waiting in the host's default main context when the calling thread
// owns it. A host without GLib has no such events, and the module is not loaded for it.
void handlePendingEvents();

}  // namespace zandrel::fontlib::windows
