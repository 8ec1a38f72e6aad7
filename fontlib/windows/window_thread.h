#pragma once

#include <string>

namespace zandrel::fontlib {

// Held while lumcore shows a window on the calling thread. Windows are shown here only
// when a display opens and no other thread runs the default main context; a GTK host's
// worker thread hands its window to the host's main loop instead.
class WindowThread {
public:
    WindowThread();
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    bool canShowWindows() const { return ready_; }
    // Whether this thread may run the default main context (no other thread runs it).
    bool ownsMainContext() const { return acquired_; }

private:
    bool acquired_ = false;
    bool ready_ = false;
};

// Handles the events waiting in the default main context when the calling thread owns it,
// so that the caller's windows stay alive during a long call. Bounded, since an idle
// source is always pending.
void handlePendingEvents();

// The text as a window can show it: paths on Linux need not be UTF-8, GTK's texts must.
std::string displayText(const std::string& text);

}  // namespace zandrel::fontlib
