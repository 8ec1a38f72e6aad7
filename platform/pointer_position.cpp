/*
 * Finds the default seat's pointer device first, then asks that device for its position.
 */
#include "platform/pointer_position.h"

namespace zandrel::forms {

PointerPosition pointerPosition(GdkDisplay* display) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    PointerPosition at;
    gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
    return at;
}

}  // namespace zandrel::forms
