/*
 * Asks the X server who owns the tray selection of screen 0; no owner means no tray.
 */
#include "tests/shell/xembed_tray.h"

#include <gdk/gdkx.h>

namespace zandrel::test {

bool xembedTrayRunning() {
    GdkDisplay* display = gdk_display_get_default();
    return XGetSelectionOwner(
               GDK_DISPLAY_XDISPLAY(display),
               gdk_x11_get_xatom_by_name_for_display(display, "_NET_SYSTEM_TRAY_S0")) != None;
}

}  // namespace zandrel::test
