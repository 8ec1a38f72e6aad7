#pragma once

#include <cstddef>

// What lumcore.so binds from its run-time support library on the first export call: the
// result slots, where the texts lumcore hands out live.
namespace zandrel::fontlib {

inline constexpr char kRuntimeLibrary[] = "lumcorert.so";
inline constexpr char kRuntimeEntry[] = "lumcorert_interface";
inline constexpr unsigned kRuntimeVersion = 3;

// One slot per export, and the display name of jieya's progress window, on each thread.
enum Slot : unsigned {
    kFaceNameSlot,
    kFontFilesSlot,
    kExtractionSlot,
    kCopySlot,
    kInstallationSlot,
    kDisplayNameSlot,
    kSlotCount,
};

}  // namespace zandrel::fontlib

extern "C" {

struct LumcoreRuntime {
    unsigned version;
    // Keeps a copy of size bytes of text in the calling thread's slot, freeing the text the
    // slot held. Returns the kept, zero-terminated copy; null when out of memory or no such
    // slot. A thread's slots are freed when it ends.
    const char* (*keep)(unsigned slot, const char* text, size_t size);
    // Frees every slot of the calling thread.
    void (*releaseAll)();
};

typedef const LumcoreRuntime* (*LumcoreRuntimeEntry)();
}
