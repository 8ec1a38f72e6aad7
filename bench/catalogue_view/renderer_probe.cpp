// Prints "hardware" when a graphics processor can draw on this machine, "software" when only
// Mesa's CPU renderer can: the answer by which lumvane's catalogue view picks its drawing,
// so that the start-up bench gives MiniBrowser the same.

#include <cstdio>

#include "platform/graphics_renderer.h"

int main() {
    std::puts(zandrel::platform::hasHardwareRenderer() ? "hardware" : "software");
    return 0;
}
