#pragma once

// What lumcore.so binds from lumcorewin.so, the module that holds its windows: lumcore.so
// loads it, and with it GTK, only when a window or the host's event loop is needed.
namespace zandrel::fontlib {

inline constexpr char kWindowsLibrary[] = "lumcorewin.so";
inline constexpr char kWindowsEntry[] = "lumcorewin_interface";
inline constexpr unsigned kWindowsVersion = 1;

}  // namespace zandrel::fontlib

extern "C" {

struct LumcoreWindows {
    unsigned version;
    // A message box with one OK button on the calling thread; returns when it is closed.
    // Returns 0 when no window can be shown there.
    int (*showMessage)(int error, const char* caption, const char* text);
    // A progress window on the calling thread, or null where none can be shown.
    void* (*openProgress)(const char* title);
    void (*setProgress)(void* window, int percent);
    void (*closeProgress)(void* window);
    // Handles the events waiting in the default main context, when the caller owns it.
    void (*handlePendingEvents)();
};

typedef const LumcoreWindows* (*LumcoreWindowsEntry)();
}
