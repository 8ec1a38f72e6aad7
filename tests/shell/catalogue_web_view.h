#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/shell/main_window.h"

namespace zandrel::test {

// The web view inside the main window's view slot.
inline WebKitWebView* webViewOf(shell::rg_WoDeZhuChuangKou& window) {
    auto& slot = window.form().control<forms::ViewSlot>(shell::kCatalogueView);
    GList* children = gtk_container_get_children(GTK_CONTAINER(slot.nativeWidget()));
    WebKitWebView* view = children != nullptr ? WEBKIT_WEB_VIEW(children->data) : nullptr;
    g_list_free(children);
    return view;
}

}  // namespace zandrel::test
