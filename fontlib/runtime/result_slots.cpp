#include "fontlib/runtime/result_slots.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "fontlib/runtime_interface.h"

namespace zandrel::fontlib::runtime {
namespace {

// Each slot is written by one export only, so different exports never share one.
std::array<char*, kSlotCount> slots{};

}  // namespace

const char* keepResult(unsigned slot, const char* text, size_t size) {
    if (slot >= kSlotCount) {
        return nullptr;
    }
    std::free(slots[slot]);
    slots[slot] = static_cast<char*>(std::malloc(size + 1));
    if (slots[slot] != nullptr) {
        if (size > 0) {
            std::memcpy(slots[slot], text, size);
        }
        slots[slot][size] = '\0';
    }
    return slots[slot];
}

void releaseResults() {
    for (char*& text : slots) {
        std::free(text);
        text = nullptr;
    }
}

}  // namespace zandrel::fontlib::runtime
