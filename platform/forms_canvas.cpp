/*
 * A GTK container, built on GtkFixed, that gives its children exact rectangles instead of the
 * sizes they ask for. Each child carries its rectangle as object data; setChildRect stores it and
 * queues a resize, and GTK then calls canvasSizeAllocate, which reads it back. The layout hook
 * runs within that pass, and the mark left by placeUnder steers the painting order in canvasDraw.
 */
#include "platform/forms_canvas.h"

struct _ZandrelCanvas {
    // Has to stay the first member: GObject casts the instance pointer to its parent type.
    GtkFixed parent;
    zandrel::forms::LayoutHook hook;
    void* hookData;
};

G_DEFINE_TYPE(ZandrelCanvas, zandrel_canvas, GTK_TYPE_FIXED)

namespace {

constexpr const char* kRectKey = "zandrel-rect";

const zandrel::forms::Rect* childRect(GtkWidget* child) {
    return static_cast<const zandrel::forms::Rect*>(g_object_get_data(G_OBJECT(child), kRectKey));
}

void canvasSizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
    ZandrelCanvas* canvas = ZANDREL_CANVAS(widget);
    // GtkFixed's own handler is replaced and not called, so the canvas must record its allocation
    // itself.
    gtk_widget_set_allocation(widget, allocation);
    // Runs before the rectangles are read, so those the hook changes through setChildRect already
    // count in this pass.
    if (canvas->hook != nullptr) {
        canvas->hook(allocation->width, allocation->height, canvas->hookData);
    }
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) {
        GtkWidget* child = GTK_WIDGET(item->data);
        const zandrel::forms::Rect* rect = childRect(child);
        if (rect == nullptr || !gtk_widget_get_visible(child)) {
            continue;
        }
        // GTK wants the size asked before it is given; the answer does not change it.
        GtkRequisition ignored;
        gtk_widget_get_preferred_size(child, &ignored, nullptr);
        // Rectangles are relative to the canvas, allocations are not: with the canvas at 10,20 a
        // rectangle 5,5 of size 0x30 is placed at 15,25 with size 1x30.
        GtkAllocation place{allocation->x + rect->x, allocation->y + rect->y,
                            std::max(rect->width, 1), std::max(rect->height, 1)};
        gtk_widget_size_allocate(child, &place);
    }
}

constexpr const char* kUnderKey = "zandrel-under";

// Children that lie under the others are painted first, so the others paint over them.
gboolean canvasDraw(GtkWidget* widget, cairo_t* cr) {
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    // Two passes over the same list, marked children first; within a pass the container's order
    // holds.
    for (const bool under : {true, false}) {
        for (GList* item = children; item != nullptr; item = item->next) {
            GtkWidget* child = GTK_WIDGET(item->data);
            if ((g_object_get_data(G_OBJECT(child), kUnderKey) != nullptr) == under) {
                gtk_container_propagate_draw(GTK_CONTAINER(widget), child, cr);
            }
        }
    }
    return FALSE;
}

// Asks for one pixel whatever the children hold, so their rectangles never keep the window from
// shrinking.
void canvasPreferredSize(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 1;
    *natural = 1;
}

}  // namespace

static void zandrel_canvas_class_init(ZandrelCanvasClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->size_allocate = canvasSizeAllocate;
    widgetClass->draw = canvasDraw;
    widgetClass->get_preferred_width = canvasPreferredSize;
    widgetClass->get_preferred_height = canvasPreferredSize;
}

static void zandrel_canvas_init(ZandrelCanvas* canvas) {
    canvas->hook = nullptr;
    canvas->hookData = nullptr;
}

namespace zandrel::forms {

GtkWidget* newCanvas() {
    return GTK_WIDGET(g_object_new(ZANDREL_TYPE_CANVAS, nullptr));
}

void setCanvasLayoutHook(GtkWidget* canvas, LayoutHook hook, void* data) {
    ZANDREL_CANVAS(canvas)->hook = hook;
    ZANDREL_CANVAS(canvas)->hookData = data;
}

void setChildRect(GtkWidget* child, const Rect& rect) {
    // Replacing the data frees the previous Rect through the deleter, as does the end of the
    // child.
    g_object_set_data_full(G_OBJECT(child), kRectKey, new Rect(rect),
                           [](gpointer data) { delete static_cast<Rect*>(data); });
    // A child not yet on a canvas has no parent to lay out again.
    if (GtkWidget* parent = gtk_widget_get_parent(child)) {
        gtk_widget_queue_resize(parent);
    }
}

void placeUnder(GtkWidget* child) {
    g_object_set_data(G_OBJECT(child), kUnderKey, GINT_TO_POINTER(1));
}

void placeOnCanvas(GtkWidget* canvas, GtkWidget* child, const Rect& rect) {
    setChildRect(child, rect);
    // The position given here does not drive the layout, since canvasSizeAllocate uses the stored
    // rectangle; later moves need only setChildRect.
    gtk_fixed_put(GTK_FIXED(canvas), child, rect.x, rect.y);
}

}  // namespace zandrel::forms
