#include "recovery/main_window.h"

#include <gtk/gtk.h>

#include "common/names.h"
#include "platform/forms.h"
#include "platform/tray.h"
#include "recovery/font_recovery.h"
#include "recovery/recovery_toast.h"
#include "recovery/self_registration.h"

namespace zandrel::recovery {
namespace {

constexpr const char* kTrayTip = "Zandrel已安装字体恢复程序";
constexpr const char* kInitialText = "正在恢复Tessaly已安装字体,请稍候...";
// Magenta text on white, centred on one line in the desktop's font at 12 points.
constexpr const char* kWindowCss = "window { background-color: #FFFFFF; }";
constexpr const char* kLabelCss =
    "label { color: #FF00FF; background-color: #FFFFFF; font-size: 12pt; font-weight: 400;"
    " font-style: normal; text-decoration: none; }";

// A provider added to a widget's own style context styles that widget only, not its children, so
// the window and the label each need a call.
void applyCss(GtkWidget* widget, const char* css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference, so the style outlives this release.
    g_object_unref(provider);
}

// Gives a new reference that the caller must release, or null when the picture is missing.
GdkPixbuf* pictureOf(const char* name) {
    return gdk_pixbuf_new_from_resource((std::string(names::kPictureRoot) + name).c_str(), nullptr);
}

// Lets the tray icon reach the notification area before the work blocks the thread.
void drainEvents() {
    // gtk_main_iteration() would block on an empty queue, hence the test before each call.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace

struct rg_WoDeZhuChuangKou::Widgets {
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
};

rg_WoDeZhuChuangKou::rg_WoDeZhuChuangKou(platform::UserDirs dirs, std::string executable)
    : widgets_(std::make_unique<Widgets>()),
      dirs_(std::move(dirs)),
      executable_(std::move(executable)) {}

// Has work to do only if create() did not reach its end, which clears the pointers.
rg_WoDeZhuChuangKou::~rg_WoDeZhuChuangKou() {
    if (widgets_->window != nullptr) {
        gtk_widget_destroy(widgets_->window);
    }
}

void rg_WoDeZhuChuangKou::setCaption(const std::string& caption) {
    caption_ = caption;
    // Before create() there is no window to rename; the stored caption is then used when it is
    // built.
    if (widgets_->window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(widgets_->window), caption_.c_str());
    }
}

void rg_WoDeZhuChuangKou::create() {
    if (forms::initToolkit()) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        widgets_->window = window;
        gtk_window_set_title(GTK_WINDOW(window), caption_.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), kDesignWidth, kDesignHeight);
        GdkPixbuf* icon = pictureOf("500.png");
        if (icon == nullptr) {
            icon = pictureOf("100.png");
        }
        if (icon != nullptr) {
            gtk_window_set_icon(GTK_WINDOW(window), icon);
            // The window keeps its own reference to the icon.
            g_object_unref(icon);
        }
        applyCss(window, kWindowCss);
        GtkWidget* canvas = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window), canvas);
        GtkWidget* label = gtk_label_new(kInitialText);
        widgets_->label = label;
        gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 0.5f);
        gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
        gtk_widget_set_size_request(label, 320, 40);
        applyCss(label, kLabelCss);
        gtk_fixed_put(GTK_FIXED(canvas), label, 29, 15);
        gtk_widget_show(label);
        gtk_widget_show(canvas);
    }
    handleCreated();
    // Destroying the window destroys the label with it, so both pointers are cleared to keep
    // showMessage() and the destructor off freed widgets.
    if (widgets_->window != nullptr) {
        gtk_widget_destroy(widgets_->window);
        *widgets_ = {};
    }
}

void rg_WoDeZhuChuangKou::handleCreated() {
    forms::TrayIcon tray;
    if (widgets_->window != nullptr) {
        tray.show("501.png", kTrayTip);
        drainEvents();
    }
    showMessage(recoverFontStore(dirs_));
    // This run's recovery is done whatever becomes of the next login's entries.
    std::error_code ignored;
    registerForNextLogin(dirs_, executable_, ignored);
    tray.remove();
}

void rg_WoDeZhuChuangKou::showMessage(const std::string& message) {
    if (widgets_->label != nullptr) {
        gtk_label_set_text(GTK_LABEL(widgets_->label), message.c_str());
    }
    // Connected once; a service that is not there is not asked again.
    if (!notifications_) {
        notifications_ = connectNotifications(dirs_, executable_);
        if (!notifications_) {
            return;
        }
    }
    showToast(*notifications_, message);
}

}  // namespace zandrel::recovery
