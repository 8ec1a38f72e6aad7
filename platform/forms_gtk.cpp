#include <gtk/gtk.h>

#include <map>

#include "common/names.h"
#include "platform/forms.h"
#include "platform/forms_canvas.h"
#include "platform/gobject_ref.h"
#include "platform/pointer_position.h"

namespace zandrel::forms {
namespace {

// Cairo takes channels from 0 to 1. Dividing by 255.0 avoids integer division, which would turn
// 128 into 0 instead of about 0.5.
void setSource(cairo_t* cr, Color color) {
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// Pictures are decoded once and kept for the life of the process.
GdkPixbuf* picture(const std::string& name) {
    // The map has no lock, so this belongs on the GTK thread. The pictures stay owned by the
    // cache: callers must not release what they get.
    static std::map<std::string, GdkPixbuf*> cache;
    if (name.empty()) {
        return nullptr;
    }
    auto found = cache.find(name);
    if (found == cache.end()) {
        // A failed load gives null, and that null is cached as well: a missing picture is looked
        // up once and then simply not drawn.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(
            (std::string(names::kPictureRoot) + name).c_str(), nullptr);
        found = cache.emplace(name, pixbuf).first;
    }
    return found->second;
}

// With fit, a picture too large for the area is shrunk in proportion and centred. For example,
// 400x200 in a 100x100 area gives min(0.25, 0.5) = 0.25, so it is drawn as 100x50 at x 0, y 25.
void drawPicture(cairo_t* cr, GdkPixbuf* pixbuf, int width, int height, bool fit) {
    if (pixbuf == nullptr) {
        return;
    }
    const int pictureWidth = gdk_pixbuf_get_width(pixbuf);
    const int pictureHeight = gdk_pixbuf_get_height(pixbuf);
    // A picture that already fits is neither enlarged nor centred, but drawn at the top left.
    // Without fit the width and height are not used at all, so drawPictureButton can pass zeros.
    if (!fit || (pictureWidth <= width && pictureHeight <= height)) {
        gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
        cairo_paint(cr);
        return;
    }
    const double scale = std::min(double(width) / pictureWidth, double(height) / pictureHeight);
    // The lower bound of 1 matters for very flat pictures: 1000x2 scaled by 0.1 would have a
    // height of 0, which GdkPixbuf does not accept. The scaled copy lives for this one draw, while
    // the cached original stays untouched.
    g_autoptr(GdkPixbuf) scaled =
        gdk_pixbuf_scale_simple(pixbuf, std::max(1, int(pictureWidth * scale)),
                                std::max(1, int(pictureHeight * scale)), GDK_INTERP_HYPER);
    const int x = (width - gdk_pixbuf_get_width(scaled)) / 2;
    const int y = (height - gdk_pixbuf_get_height(scaled)) / 2;
    gdk_cairo_set_source_pixbuf(cr, scaled, x, y);
    cairo_paint(cr);
}

// Null stands for the plain arrow: it makes applyCursor remove the widget's own cursor, so that
// the one of the parent window shows.
const char* cursorName(Cursor cursor) {
    switch (cursor) {
        case Cursor::Hand:
            return "pointer";
        case Cursor::SizeSouthEast:
            return "se-resize";
        case Cursor::Arrow:
            break;
    }
    return nullptr;
}

// A cursor belongs to a GdkWindow, which does not exist until the widget is realized;
// Toolkit::realize repeats the call then. A widget without a window of its own reports its
// parent's, and setting a cursor there would change it for the whole parent.
void applyCursor(GtkWidget* widget, Cursor cursor) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || !gtk_widget_get_has_window(widget)) {
        return;
    }
    const char* name = cursorName(cursor);
    g_autoptr(GdkCursor) gdkCursor =
        name != nullptr ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), name) : nullptr;
    gdk_window_set_cursor(window, gdkCursor);
}

// The style context takes its own reference to the provider, so the local one can go at the end of
// the scope. The rules reach this widget alone, not its children.
void applyCss(GtkWidget* widget, const std::string& css) {
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::string cssColor(Color color) {
    // Room for the hash sign, six hex digits and the closing null. Red 61, green 123, blue 253
    // becomes #3D7BFD.
    char text[8];
    g_snprintf(text, sizeof text, "#%02X%02X%02X", color.red, color.green, color.blue);
    return text;
}

// For a widget that is not inside a window GTK returns the topmost ancestor, or the widget itself,
// hence the type check.
GtkWidget* toplevelOf(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(top) ? top : nullptr;
}

// Pressing on a background moves the window once the pointer has really moved; a press
// released in place is a click.
struct PressTracker {
    // The background on which button 1 went down, or null when no press is pending. It is just
    // compared, never dereferenced, so it may outlive the widget.
    GtkWidget* widget = nullptr;
    // Screen coordinates of the press, so that the distance does not depend on which widget
    // reports the motion.
    double x = 0;
    double y = 0;
};
// One tracker serves all backgrounds, as the pointer presses one of them at a time.
PressTracker press;

// The extra event GTK sends for a double click is ignored, since the ordinary press before it was
// already recorded. Returning TRUE stops the press here: a panel inside the form takes it, and the
// form does not record it again over the panel.
gboolean backgroundPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    press = {widget, event->x_root, event->y_root};
    return TRUE;
}

gboolean backgroundMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    if (press.widget != widget || (event->state & GDK_BUTTON1_MASK) == 0) {
        return FALSE;
    }
    // With a threshold of 8 pixels, a press at x 100 still counts as a click at x 105 and becomes
    // a move at x 109.
    if (gtk_drag_check_threshold(widget, int(press.x), int(press.y), int(event->x_root),
                                 int(event->y_root))) {
        // Forget the press before the window manager takes over the pointer; otherwise a release
        // arriving after the move would be taken for a click.
        press.widget = nullptr;
        if (GtkWidget* top = toplevelOf(widget)) {
            gtk_window_begin_move_drag(GTK_WINDOW(top), 1, int(event->x_root), int(event->y_root),
                                       event->time);
        }
    }
    return TRUE;
}

gboolean backgroundRelease(GtkWidget* widget, GdkEventButton* event, gpointer clickTarget) {
    if (event->button != 1 || press.widget != widget) {
        return FALSE;
    }
    // Cleared before the callback runs, so that whatever the callback does starts with no press
    // pending.
    press.widget = nullptr;
    // The target is null for the form itself, and the function behind it may be empty; both mean
    // that a click does nothing.
    if (auto* onClick = static_cast<std::function<void()>*>(clickTarget); onClick && *onClick) {
        (*onClick)();
    }
    return TRUE;
}

// Takes the address of the callback, not a copy: it is read at each release, so the owner may
// assign it later, but it must live as long as the widget can send signals.
void movesWindow(GtkWidget* widget, std::function<void()>* onClick) {
    gtk_widget_add_events(
        widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(backgroundPress), nullptr);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(backgroundMotion), nullptr);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(backgroundRelease), onClick);
}

}  // namespace

// The toolkit side of the controls: signal handlers with access to their state.
struct Toolkit {
    // Text starts at the top left corner and is not wrapped to the label's width.
    static gboolean drawLabel(GtkWidget* widget, cairo_t* cr, Label* label) {
        setSource(cr, label->background_);
        cairo_paint(cr);
        if (!label->text_.empty()) {
            g_autoptr(PangoLayout) layout =
                gtk_widget_create_pango_layout(widget, label->text_.c_str());
            setSource(cr, label->foreground_);
            pango_cairo_show_layout(cr, layout);
        }
        return FALSE;
    }

    // This handler runs before the widget's own drawing, and FALSE lets that go on, so the
    // children are painted over the background and the picture.
    static gboolean drawPanel(GtkWidget* widget, cairo_t* cr, Panel* panel) {
        setSource(cr, panel->background_);
        cairo_paint(cr);
        drawPicture(cr, picture(panel->picture_), gtk_widget_get_allocated_width(widget),
                    gtk_widget_get_allocated_height(widget), panel->fit_);
        return FALSE;
    }

    static gboolean drawPictureButton(GtkWidget*, cairo_t* cr, PictureButton* button) {
        const PictureSet& set = button->pictures_;
        const std::string& name = !button->isEnabled() || button->selectedLook_ ? set.disabled
                                  : button->pressed_                            ? set.pressed
                                  : button->hover_                              ? set.hover
                                                                                : set.normal;
        drawPicture(cr, picture(name), 0, 0, false);
        return FALSE;
    }

    static gboolean crossing(GtkWidget* widget, GdkEventCrossing* event, PictureButton* button) {
        // Serves both the enter and the leave signal. Leaving also cancels a press, so going out
        // and coming back with the button still held does not lead to a click.
        button->hover_ = event->type == GDK_ENTER_NOTIFY;
        if (!button->hover_) {
            button->pressed_ = false;
        }
        gtk_widget_queue_draw(widget);
        return FALSE;
    }

    static gboolean buttonPress(GtkWidget* widget, GdkEventButton* event, PictureButton* button) {
        if (event->button == 1) {
            button->pressed_ = true;
            gtk_widget_queue_draw(widget);
        }
        // Consumed for every mouse button, so that a press on the picture does not reach the
        // background behind it and start a window move.
        return TRUE;
    }

    static gboolean buttonRelease(GtkWidget* widget, GdkEventButton* event, PictureButton* button) {
        if (event->button != 1 || !button->pressed_) {
            return TRUE;
        }
        button->pressed_ = false;
        gtk_widget_queue_draw(widget);
        // The callback comes last: the state is reset and the redraw queued before it, and no
        // field of the button is read after it, as it may close the form that owns the button.
        if (button->hover_ && button->isEnabled()) {
            button->click();
        }
        return TRUE;
    }

    static gboolean drawProgress(GtkWidget* widget, cairo_t* cr, ProgressBar* bar) {
        const int width = gtk_widget_get_allocated_width(widget);
        const int height = gtk_widget_get_allocated_height(widget);
        // The filled part keeps fractions of a pixel: a width of 250 at position 25 gives 62.5.
        // Position stays within 0 to 100 through setPosition.
        cairo_rectangle(cr, 0, 0, width * bar->position_ / 100.0, height);
        setSource(cr, Color::hex(0x3D7BFD));
        cairo_fill(cr);
        return FALSE;
    }

    // With a handler set, TRUE ends the press here, so a label used as a link does not also start
    // moving the window.
    static gboolean labelPress(GtkWidget*, GdkEventButton* event, Label* label) {
        if (event->button == 1 && event->type == GDK_BUTTON_PRESS && label->onPress) {
            label->onPress();
            return TRUE;
        }
        return FALSE;
    }

    static void realize(GtkWidget* widget, Control* control) {
        applyCursor(widget, control->cursor_);
    }

    // GTK creates the widget's window before it calls this handler, so a cursor chosen earlier can
    // be applied at that point.
    static void watchRealize(Control& control) {
        g_signal_connect(control.widget_, "realize", G_CALLBACK(realize), &control);
    }

    static gboolean formDraw(GtkWidget*, cairo_t* cr, Form* form) {
        setSource(cr, form->background_);
        cairo_paint(cr);
        return FALSE;
    }

    // TRUE keeps GTK from destroying the window by itself. With onCloseRequest set the owner
    // decides, and the window stays open unless the owner destroys it.
    static gboolean formDelete(GtkWidget*, GdkEvent*, Form* form) {
        if (form->onCloseRequest) {
            form->onCloseRequest();
        } else {
            form->destroy();
        }
        return TRUE;
    }

    static void formDestroyed(GtkWidget*, Form* form) {
        // The pointers are cleared first, so that code run from here on, including onDestroyed,
        // finds a form without a window.
        form->window_ = nullptr;
        form->canvas_ = nullptr;
        // Deletes the control objects: references returned by the add methods must not be used
        // after this.
        form->controls_.clear();
        if (form->onDestroyed) {
            form->onDestroyed();
        }
    }

    static gboolean formState(GtkWidget*, GdkEventWindowState*, Form* form) {
        if (form->onStateChanged) {
            form->onStateChanged();
        }
        return FALSE;
    }

    static void formLayout(int width, int height, void* data) {
        Form* form = static_cast<Form*>(data);
        // The canvas may be laid out again at the same size; the owner hears of real changes
        // alone. The new size is stored before the callback, so a repeated layout during it is not
        // reported twice.
        if (width == form->lastWidth_ && height == form->lastHeight_) {
            return;
        }
        form->lastWidth_ = width;
        form->lastHeight_ = height;
        // The size asked for in resize() has arrived. Dropping the request before onSizeChanged
        // lets centreOnMonitor work from the real size again, even when called from that callback.
        if (width == form->requestedWidth_ && height == form->requestedHeight_) {
            form->requestedWidth_ = 0;
            form->requestedHeight_ = 0;
        }
        if (form->onSizeChanged) {
            form->onSizeChanged(width, height);
        }
    }
};

// Control

Control::Control(int id, const Rect& rect, GtkWidget* widget)
    : widget_(widget), id_(id), rect_(rect) {
    // A new widget has a floating reference. Sinking it gives the control a reference of its own,
    // so widget_ stays valid even after the canvas has let go of it.
    g_object_ref_sink(widget_);
    gtk_widget_show(widget_);
}

Control::~Control() {
    g_object_unref(widget_);
}

void Control::setRect(const Rect& rect) {
    rect_ = rect;
    setChildRect(widget_, rect);
}

void Control::setVisible(bool visible) {
    gtk_widget_set_visible(widget_, visible);
}

// Tells the widget's own flag: a control in a hidden panel still counts as visible.
bool Control::isVisible() const {
    return gtk_widget_get_visible(widget_);
}

void Control::setEnabled(bool enabled) {
    gtk_widget_set_sensitive(widget_, enabled);
    gtk_widget_queue_draw(widget_);
}

// Also the control's own flag, so disabling a panel does not make the buttons in it report
// themselves disabled.
bool Control::isEnabled() const {
    return gtk_widget_get_sensitive(widget_);
}

void Control::setCursor(Cursor cursor) {
    // Kept as well as applied, because before the widget is realized applyCursor has no window to
    // work on.
    cursor_ = cursor;
    applyCursor(widget_, cursor);
}

// The place GTK really gave the control, relative to its parent. GTK counts from the nearest
// ancestor that has a window, so the position of a parent without one is subtracted: a parent at
// 10,20 and a control at 15,50 give 5,30.
Rect Control::allocation() const {
    GtkAllocation own;
    gtk_widget_get_allocation(widget_, &own);
    GtkWidget* parent = gtk_widget_get_parent(widget_);
    if (parent != nullptr && !gtk_widget_get_has_window(parent)) {
        GtkAllocation base;
        gtk_widget_get_allocation(parent, &base);
        own.x -= base.x;
        own.y -= base.y;
    }
    return {own.x, own.y, own.width, own.height};
}

// Container

template <typename T>
T& Container::adopt(std::unique_ptr<T> control) {
    // Taken before ownership moves to the form. The object itself stays where it is on the heap,
    // so the reference remains good until the form drops the control.
    T& result = *control;
    placeOnCanvas(canvas(), result.nativeWidget(), result.rect());
    Toolkit::watchRealize(result);
    // Controls on a panel go to the form as well, so ids are shared by the whole form and not
    // counted per panel.
    form_.remember(std::move(control));
    return result;
}

Label& Container::addLabel(int id, const Rect& rect, const std::string& text, Color foreground,
                           Color background) {
    return adopt(std::unique_ptr<Label>(new Label(id, rect, text, foreground, background)));
}

Panel& Container::addPanel(int id, const Rect& rect, Color background) {
    return adopt(std::unique_ptr<Panel>(new Panel(form_, id, rect, background)));
}

PictureButton& Container::addPictureButton(int id, const Rect& rect, const PictureSet& pictures) {
    return adopt(std::unique_ptr<PictureButton>(new PictureButton(id, rect, pictures)));
}

Edit& Container::addEdit(int id, const Rect& rect) {
    return adopt(std::unique_ptr<Edit>(new Edit(id, rect)));
}

ProgressBar& Container::addProgressBar(int id, const Rect& rect) {
    return adopt(std::unique_ptr<ProgressBar>(new ProgressBar(id, rect)));
}

PushButton& Container::addPushButton(int id, const Rect& rect, const std::string& text) {
    return adopt(std::unique_ptr<PushButton>(new PushButton(id, rect, text)));
}

ViewSlot& Container::addViewSlot(int id, const Rect& rect) {
    return adopt(std::unique_ptr<ViewSlot>(new ViewSlot(id, rect)));
}

// Label

Label::Label(int id, const Rect& rect, const std::string& text, Color foreground, Color background)
    : Control(id, rect, gtk_drawing_area_new()),
      text_(text),
      foreground_(foreground),
      background_(background) {
    GtkWidget* widget = widget_;
    g_signal_connect(widget, "draw", G_CALLBACK(Toolkit::drawLabel), this);
    // Without a handler of its own the press falls through to what is below: the form,
    // which then moves.
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(Toolkit::labelPress), this);
}

void Label::setText(const std::string& text) {
    text_ = text;
    gtk_widget_queue_draw(widget_);
}

void Label::setColors(Color foreground, Color background) {
    foreground_ = foreground;
    background_ = background;
    gtk_widget_queue_draw(widget_);
}

// Panel

Panel::Panel(Form& form, int id, const Rect& rect, Color background)
    : Control(id, rect, gtk_event_box_new()),
      Container(form),
      canvas_(newCanvas()),
      background_(background) {
    GtkWidget* box = widget_;
    // Keeps the event box from painting the theme's background, which would come after drawPanel
    // and could cover it.
    gtk_widget_set_app_paintable(box, TRUE);
    gtk_container_add(GTK_CONTAINER(box), canvas_);
    gtk_widget_show(canvas_);
    g_signal_connect(box, "draw", G_CALLBACK(Toolkit::drawPanel), this);
    movesWindow(box, &onClick);
}

void Panel::setBackground(Color color) {
    background_ = color;
    gtk_widget_queue_draw(widget_);
}

// An empty name leaves the plain background, as picture() returns null for it.
void Panel::setPicture(const std::string& name, bool fit) {
    picture_ = name;
    fit_ = fit;
    gtk_widget_queue_draw(widget_);
}

// PictureButton

PictureButton::PictureButton(int id, const Rect& rect, const PictureSet& pictures)
    : Control(id, rect, gtk_drawing_area_new()), pictures_(pictures) {
    GtkWidget* widget = widget_;
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(Toolkit::drawPictureButton), this);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(Toolkit::crossing), this);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(Toolkit::crossing), this);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(Toolkit::buttonPress), this);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(Toolkit::buttonRelease), this);
}

// Runs the callback whether or not the button is enabled; that check is made in buttonRelease, for
// real mouse clicks.
void PictureButton::click() {
    if (onClick) {
        onClick();
    }
}

void PictureButton::setSelectedLook(bool selected) {
    if (selectedLook_ != selected) {
        selectedLook_ = selected;
        gtk_widget_queue_draw(widget_);
    }
}

// Edit

Edit::Edit(int id, const Rect& rect) : Control(id, rect, gtk_entry_new()) {
    GtkWidget* entry = widget_;
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    // An entry otherwise asks for a default minimum width; zero characters removes that, so that a
    // narrow rectangle can be used.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);
    // The plus sign turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs.
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, Edit* edit) {
                         if (edit->onActivate) {
                             edit->onActivate();
                         }
                     }),
                     this);
    g_signal_connect(entry, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, Edit* edit) {
                         if (event->button == 1 && edit->onButtonRelease) {
                             edit->onButtonRelease();
                         }
                         // FALSE here and in the focus handlers lets the entry go on with its own
                         // work, such as the selection and the text cursor.
                         return FALSE;
                     }),
                     this);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Edit* edit) {
                         if (edit->onFocusIn) {
                             edit->onFocusIn();
                         }
                         return FALSE;
                     }),
                     this);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Edit* edit) {
                         if (edit->onFocusOut) {
                             edit->onFocusOut();
                         }
                         return FALSE;
                     }),
                     this);
}

void Edit::setText(const std::string& text) {
    gtk_entry_set_text(GTK_ENTRY(widget_), text.c_str());
}

std::string Edit::text() const {
    // Copied into a string, because the text belongs to the entry and may change or vanish with
    // the next edit.
    return gtk_entry_get_text(GTK_ENTRY(widget_));
}

void Edit::setStyle(Color foreground, Color background, const std::string& font) {
    // The font text goes into the rule as it is, so it must be a valid value for the CSS font
    // property.
    applyCss(widget_,
             "entry { border: none; box-shadow: none; outline: none;"
             " border-radius: 0; min-height: 0; padding: 0 2px;"
             " background: " +
                 cssColor(background) + "; color: " + cssColor(foreground) + "; font: " + font +
                 "; }");
    // The entry lays out its text as soon as it is set, before the new style reaches it on
    // the next frame: without this, that first layout loads the default font for nothing.
    PangoFontDescription* styled = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(widget_),
                          gtk_widget_get_state_flags(widget_), "font", &styled, nullptr);
    // Pango makes its own copy of the description, so the one fetched from the style is freed
    // right after.
    pango_context_set_font_description(gtk_widget_get_pango_context(widget_), styled);
    pango_font_description_free(styled);
}

// ProgressBar

ProgressBar::ProgressBar(int id, const Rect& rect) : Control(id, rect, gtk_drawing_area_new()) {
    g_signal_connect(widget_, "draw", G_CALLBACK(Toolkit::drawProgress), this);
}

void ProgressBar::setPosition(int position) {
    // Out of range values are pulled in, 120 to 100 and -5 to 0, so the bar is never drawn wider
    // than the widget.
    position_ = std::clamp(position, 0, 100);
    gtk_widget_queue_draw(widget_);
}

// PushButton

PushButton::PushButton(int id, const Rect& rect, const std::string& text)
    : Control(id, rect, gtk_button_new_with_label(text.c_str())) {
    applyCss(widget_, "button { min-height: 0; min-width: 0; padding: 0; }");
    g_signal_connect(widget_, "clicked", G_CALLBACK(+[](GtkButton*, PushButton* self) {
                         if (self->onClick) {
                             self->onClick();
                         }
                     }),
                     this);
}

// ViewSlot

ViewSlot::ViewSlot(int id, const Rect& rect)
    : Control(id, rect, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
    // Runs before adopt() has put the slot on a canvas, so placeUnder() has to cope with a widget
    // that has no parent yet.
    placeUnder(widget_);
}

void ViewSlot::setView(GtkWidget* view) {
    // A view has a window of its own, which showing it raises above the controls beside
    // it: on screen it would cover them and take their clicks. Kept at the bottom once
    // shown, the controls laid over it stay visible and reachable.
    g_signal_connect_after(view, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                               if (gtk_widget_get_has_window(widget)) {
                                   gdk_window_lower(gtk_widget_get_window(widget));
                               }
                           }),
                           nullptr);
    gtk_box_pack_start(GTK_BOX(widget_), view, TRUE, TRUE, 0);
    gtk_widget_show(view);
}

// Form

Form::Form(std::string title, int designWidth, int designHeight)
    : Container(*this),
      title_(std::move(title)),
      designWidth_(designWidth),
      designHeight_(designHeight),
      minimumWidth_(designWidth),
      minimumHeight_(designHeight) {}

Form::~Form() {
    // The destroy signal is sent during this call, while all members still exist, so onDestroyed
    // can run from the destructor if the window is still there.
    destroy();
}

void Form::remember(std::unique_ptr<Control> control) {
    // Read before the move empties the pointer. Ids must be unique: a second control with the same
    // id takes the place of the first, which is deleted.
    const int id = control->id();
    controls_[id] = std::move(control);
}

void Form::create() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = GTK_WINDOW(window);
    gtk_window_set_title(GTK_WINDOW(window), title_.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), decorated_);
    gtk_window_set_default_size(GTK_WINDOW(window), designWidth_, designHeight_);
    // Looks redundant, but the hints can be set on nothing but an existing window; earlier calls
    // of setMinimumSize could just store the numbers.
    setMinimumSize(minimumWidth_, minimumHeight_);
    if (GdkPixbuf* icon = picture(icon_) ? picture(icon_) : picture(iconFallback_)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
    // A decorated window keeps the toolkit's own background: on Wayland the toolkit draws
    // the frame and its shadow inside the window, which a painted background would cover.
    if (!decorated_) {
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "draw", G_CALLBACK(Toolkit::formDraw), this);
    }
    canvas_ = newCanvas();
    gtk_container_add(GTK_CONTAINER(window), canvas_);
    setCanvasLayoutHook(canvas_, Toolkit::formLayout, this);
    g_signal_connect(window, "delete-event", G_CALLBACK(Toolkit::formDelete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(Toolkit::formDestroyed), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(Toolkit::formState), this);
    g_signal_connect(window, "show", G_CALLBACK(+[](GtkWidget*, Form* form) {
                         if (form->onShown) {
                             form->onShown();
                         }
                     }),
                     this);
    // The form's own background moves the window but has no click action.
    movesWindow(window, nullptr);
    // Esc does nothing: no default handler of ours reacts to it.

    if (onCreated) {
        // Window and canvas exist but are not shown yet, so controls added and sizes set here are
        // in place when the user first sees the window.
        onCreated();
    }
    gtk_widget_show(canvas_);
    centreOnMonitor();
    gtk_widget_show(window);
    // Nothing has the focus until the user gives it. Showing gave it to the first edit,
    // which selected its text; that selection goes with the focus.
    gtk_window_set_focus(GTK_WINDOW(window), nullptr);
    for (const auto& [id, control] : controls_) {
        if (GTK_IS_EDITABLE(control->nativeWidget())) {
            gtk_editable_select_region(GTK_EDITABLE(control->nativeWidget()), 0, 0);
        }
    }
}

void Form::show() {
    if (window_ != nullptr) {
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    }
}

void Form::hide() {
    if (window_ != nullptr) {
        gtk_widget_hide(GTK_WIDGET(window_));
    }
}

bool Form::isVisible() const {
    return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

void Form::destroy() {
    if (window_ != nullptr) {
        // formDestroyed clears window_ during this call, which makes a second destroy() do
        // nothing.
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

// Lets a handler of this window ask for its end without having it destroyed underneath the running
// signal.
void Form::destroyLater() {
    if (window_ == nullptr) {
        return;
    }
    // Captures a reference to the widget instead of the form, which may itself be gone when this
    // runs. The reference also keeps the address from being reused, so the search in the list
    // cannot hit another window.
    runOnMainThread([window = GObjectRef<GtkWidget>(GTK_WIDGET(window_))] {
        // Destroyed meanwhile: the toolkit took the window off its list of toplevels.
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        if (g_list_find(toplevels, window.get()) != nullptr) {
            gtk_widget_destroy(window.get());
        }
    });
}

// Acts like the close button of the title bar: the request goes through formDelete, so
// onCloseRequest can refuse it, unlike with destroy().
void Form::close() {
    if (window_ != nullptr) {
        gtk_window_close(window_);
    }
}

void Form::setBackground(Color color) {
    background_ = color;
}

void Form::setIconPictures(const std::string& icon, const std::string& fallback) {
    icon_ = icon;
    iconFallback_ = fallback;
}

// Without a window the design size answers, so layout can be computed before create() and after
// the end of the window.
int Form::width() const {
    if (window_ == nullptr) {
        return designWidth_;
    }
    int width = 0;
    gtk_window_get_size(window_, &width, nullptr);
    return width;
}

int Form::height() const {
    if (window_ == nullptr) {
        return designHeight_;
    }
    int height = 0;
    gtk_window_get_size(window_, nullptr, &height);
    return height;
}

void Form::resize(int width, int height) {
    if (window_ != nullptr) {
        // Raised to the minimum because the window will not get smaller than that: with a minimum
        // of 400x300, resize(200, 500) is expected to arrive as 400x500, and formLayout compares
        // against exactly this.
        requestedWidth_ = std::max(width, minimumWidth_);
        requestedHeight_ = std::max(height, minimumHeight_);
        gtk_window_resize(window_, width, height);
    }
}

void Form::setMinimumSize(int width, int height) {
    minimumWidth_ = width;
    minimumHeight_ = height;
    if (window_ != nullptr) {
        GdkGeometry hints{};
        hints.min_width = width;
        hints.min_height = height;
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
}

void Form::centreOnMonitor() {
    if (window_ == nullptr) {
        return;
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    // Before the window is realized there is no monitor to ask it for, so the primary one is used.
    // Some display systems name no primary monitor; then the first one serves.
    GdkMonitor* monitor = gdkWindow != nullptr
                              ? gdk_display_get_monitor_at_window(display, gdkWindow)
                              : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Centre for the size the window is about to have, when a resize is on its way.
    const int targetWidth = requestedWidth_ > 0 ? requestedWidth_ : width();
    const int targetHeight = requestedHeight_ > 0 ? requestedHeight_ : height();
    // The origin of the monitor is added for screens with several: on one at 1920,0 sized
    // 1920x1080, an 800x600 window goes to x 1920 + 560 = 2480 and y 240.
    gtk_window_move(window_, area.x + (area.width - targetWidth) / 2,
                    area.y + (area.height - targetHeight) / 2);
}

namespace {
GdkWindowState windowState(GtkWindow* window) {
    GdkWindow* gdkWindow = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    // Without a GdkWindow no flags are set, so such a form counts as neither maximized nor
    // minimized.
    return gdkWindow != nullptr ? gdk_window_get_state(gdkWindow) : GdkWindowState(0);
}
}  // namespace

void Form::maximize() {
    if (window_ != nullptr) {
        gtk_window_maximize(window_);
    }
}

void Form::unmaximize() {
    if (window_ != nullptr) {
        gtk_window_unmaximize(window_);
    }
}

// The state is what the window system last reported, so it may still be false right after
// maximize(); onStateChanged tells when it changes.
bool Form::isMaximized() const {
    return (windowState(window_) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

void Form::minimize() {
    if (window_ != nullptr) {
        gtk_window_iconify(window_);
    }
}

bool Form::isMinimized() const {
    return (windowState(window_) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void Form::restore() {
    if (window_ == nullptr) {
        return;
    }
    gtk_window_deiconify(window_);
    // Also leaves the maximized state, so a window minimized while maximized comes back at its
    // normal size.
    gtk_window_unmaximize(window_);
    gtk_window_present(window_);
}

void Form::beginMove() {
    // Moving starts from the pointer's place, as a caption drag would.
    if (window_ == nullptr) {
        return;
    }
    const PointerPosition at = pointerPosition(gtk_widget_get_display(GTK_WIDGET(window_)));
    // The window system takes over the drag and treats button 1 as held, so this is meant to be
    // called while a press is being handled; the time is that of the event in progress.
    gtk_window_begin_move_drag(window_, 1, at.x, at.y, gtk_get_current_event_time());
}

void Form::beginResize() {
    if (window_ == nullptr) {
        return;
    }
    const PointerPosition at = pointerPosition(gtk_widget_get_display(GTK_WIDGET(window_)));
    // The bottom right corner follows the pointer while the top left one stays in place.
    gtk_window_begin_resize_drag(window_, GDK_WINDOW_EDGE_SOUTH_EAST, 1, at.x, at.y,
                                 gtk_get_current_event_time());
}

void Form::runMainLoop() {
    gtk_main();
}

// Ends the innermost running loop, which makes the matching runMainLoop() return.
void Form::quitMainLoop() {
    gtk_main_quit();
}

// Must succeed before a widget is created. It returns false when no display can be opened, where
// plain gtk_init would end the process.
bool initToolkit() {
    return gtk_init_check(nullptr, nullptr);
}

// Can be called from another thread: GLib queues the work and the main loop runs it once, after
// events and redraws of higher priority. Nothing happens until a loop is running.
void runOnMainThread(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            // Removes the source after one run; GLib then calls the last function, which deletes
            // the heap copy of the work and with it whatever the lambda captured.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zandrel::forms
