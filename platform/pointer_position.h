#pragma once

#include <gdk/gdk.h>

namespace zandrel::forms {

struct PointerPosition {
    int x = 0;
    int y = 0;
};

// Where the pointer of the display's default seat is, in screen coordinates.
PointerPosition pointerPosition(GdkDisplay* display);

}  // namespace zandrel::forms
