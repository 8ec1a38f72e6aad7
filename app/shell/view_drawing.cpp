#include "app/shell/view_drawing.h"

#include <glib.h>

#include "platform/graphics_renderer.h"

namespace zandrel::shell {

bool drawWithoutCompositingWhereSoftwareOnly() {
    if (platform::hasHardwareRenderer()) {
        return false;
    }
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    return true;
}

}  // namespace zandrel::shell
