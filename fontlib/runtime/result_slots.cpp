#include "fontlib/runtime/result_slots.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "fontlib/runtime_interface.h"

namespace zandrel::fontlib::runtime {
namespace {

// Each slot is written by one export only, so different exports never share one; each
// thread has slots of its own, so an export running on two threads at once keeps both
// results. A thread's slots are freed when it ends.
struct Slots {
    std::array<char*, kSlotCount> texts{};

    Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() { release(); }

    void release() {
        for (char*& text : texts) {
            std::free(text);
            text = nullptr;
        }
    }
};

thread_local Slots slots;

}  // namespace

const char* keepResult(unsigned slot, const char* text, size_t size) {
    if (slot >= kSlotCount) {
        return nullptr;
    }
    char*& kept = slots.texts[slot];
    std::free(kept);
    kept = static_cast<char*>(std::malloc(size + 1));
    if (kept != nullptr) {
        if (size > 0) {
            std::memcpy(kept, text, size);
        }
        kept[size] = '\0';
    }
    return kept;
}

void releaseResults() {
    slots.release();
}

}  // namespace zandrel::fontlib::runtime
