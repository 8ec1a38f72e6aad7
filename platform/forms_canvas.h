#pragma once

#include <gtk/gtk.h>

#include "platform/forms.h"

// A fixed container that gives each child exactly its rectangle, whatever the child's own
// minimum size says, and lets its owner lay children out before they are allocated.
G_BEGIN_DECLS
#define ZANDREL_TYPE_CANVAS (zandrel_canvas_get_type())
G_DECLARE_FINAL_TYPE(ZandrelCanvas, zandrel_canvas, ZANDREL, CANVAS, GtkFixed)
G_END_DECLS

namespace zandrel::forms {

using LayoutHook = void (*)(int width, int height, void* data);

GtkWidget* newCanvas();
void setCanvasLayoutHook(GtkWidget* canvas, LayoutHook hook, void* data);
void placeOnCanvas(GtkWidget* canvas, GtkWidget* child, const Rect& rect);
void setChildRect(GtkWidget* child, const Rect& rect);
// The child lies under its siblings: painted before them, whatever order they were added
// in. (A child with a window of its own must also keep that window below theirs.)
void placeUnder(GtkWidget* child);

}  // namespace zandrel::forms
