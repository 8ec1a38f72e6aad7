#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string_view>
#include <utility>
#include "common/names.h"

#include "platform/forms.h"
#include "platform/gobject_ref.h"
#include "platform/pointer_position.h"
#include "platform/tray.h"
#include "platform/tray_status_notifier.h"

// GtkStatusIcon is deprecated in GTK 3, yet it is the XEmbed tray icon that X11
// notification areas host.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace zandrel::forms {
namespace {

constexpr size_t kTooltipCharacters = 126;
constexpr const char* kCommandKey = "zandrel-command";

// Up to the first zero and at most 126 characters, never ending inside a character.
std::string tooltipText(const std::string& text) {
    std::string cut;
    size_t characters = 0;
    for (const char c : text) {
        if (c == '\0') {
            break;
        }
        const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (startsCharacter && ++characters > kTooltipCharacters) {
            break;
        }
        cut += c;
    }
    return cut;
}

// Whether an X notification area (the XEmbed system tray of the screen) is running.
bool xembedTrayPresent() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    GdkScreen* screen = gdk_display_get_default_screen(display);
    const std::string selection =
        "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) !=
           None;
}

// The tray may destroy the window it embedded the icon in, and our window with it, at any
// moment: an X error about that window, while this lives, is no reason to end the program.
class EmbeddedWindowErrorsIgnored {
public:
    EmbeddedWindowErrorsIgnored() : display_(gdk_display_get_default()) {
        gdk_x11_display_error_trap_push(display_);
    }
    ~EmbeddedWindowErrorsIgnored() { gdk_x11_display_error_trap_pop_ignored(display_); }
    EmbeddedWindowErrorsIgnored(const EmbeddedWindowErrorsIgnored&) = delete;
    EmbeddedWindowErrorsIgnored& operator=(const EmbeddedWindowErrorsIgnored&) = delete;

private:
    GdkDisplay* display_;
};

// When the tray destroys the window of the icon, the toolkit tidies the icon up with
// requests on that very window (it sets the window's embedding property while unmapping
// it). Their errors are ignored until the events queued by then have been handled.
GdkFilterReturn ignoreErrorsAboutADestroyedIcon(GdkXEvent* native, GdkEvent*, gpointer) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != DestroyNotify) {
        return GDK_FILTER_CONTINUE;
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, event->xdestroywindow.window);
    gpointer widget = nullptr;
    if (window != nullptr) {
        gdk_window_get_user_data(window, &widget);
    }
    if (widget == nullptr || std::string_view(G_OBJECT_TYPE_NAME(widget)) != "GtkTrayIcon") {
        return GDK_FILTER_CONTINUE;
    }
    gdk_x11_display_error_trap_push(display);
    g_idle_add(
        [](gpointer trapped) {
            gdk_x11_display_error_trap_pop_ignored(GDK_DISPLAY(trapped));
            return G_SOURCE_REMOVE;
        },
        display);
    return GDK_FILTER_CONTINUE;
}

}  // namespace

// The toolkit side: the status icon, the open popup and their signal handlers.
struct TrayIcon::State {
    explicit State(TrayIcon& owner) : tray(owner) {}

    TrayIcon& tray;
    GtkStatusIcon* icon = nullptr;             // XEmbed
    std::unique_ptr<StatusNotifierItem> item;  // or StatusNotifierItem where only that is hosted
    GtkWidget* menu = nullptr;                 // the open popup

    void click(TrayClick code, int x, int y) const {
        if (tray.onClick) {
            tray.onClick(code, x, y);
        }
    }

    void releaseMenu() {
        if (GtkWidget* open = std::exchange(menu, nullptr)) {
            g_signal_handlers_disconnect_by_data(open, this);
            gtk_widget_destroy(open);
            g_object_unref(open);
        }
    }

    // Presses are ours alone: the icon's own handling would activate or pop up on press.
    static gboolean pressed(GtkStatusIcon*, GdkEventButton* event, State* state) {
        if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_2BUTTON_PRESS) {
            state->click(TrayClick::DoubleLeft, static_cast<int>(event->x_root),
                         static_cast<int>(event->y_root));
        }
        return TRUE;
    }

    static gboolean released(GtkStatusIcon*, GdkEventButton* event, State* state) {
        const int x = static_cast<int>(event->x_root);
        const int y = static_cast<int>(event->y_root);
        if (event->button == GDK_BUTTON_PRIMARY) {
            state->click(TrayClick::Left, x, y);
        } else if (event->button == GDK_BUTTON_SECONDARY) {
            state->click(TrayClick::Right, x, y);
        }
        return TRUE;
    }

    // Only the keyboard gets here (the context-menu key on the icon): presses are taken above.
    static void menuKey(GtkStatusIcon*, guint, guint, State* state) {
        const PointerPosition at = pointerPosition(gdk_display_get_default());
        state->click(TrayClick::Right, at.x, at.y);
    }

    static void chosen(GtkMenuItem* item, State* state) {
        const int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
        if (state->tray.onCommand) {
            state->tray.onCommand(command);
        }
    }

    // The chosen item is activated after the popup closes, so the menu goes on the main
    // loop's next turn. The hop holds the menu alone and needs nothing of the icon, which
    // may be gone by then.
    static void closed(GtkMenuShell* shell, State* state) {
        g_signal_handlers_disconnect_by_data(shell, state);
        runOnMainThread([closedMenu = GObjectRef<GtkWidget>(GTK_WIDGET(shell))] {
            gtk_widget_destroy(closedMenu.get());
        });
        if (state->menu == GTK_WIDGET(shell)) {
            g_object_unref(std::exchange(state->menu, nullptr));
        }
    }
};

TrayIcon::TrayIcon() : state_(std::make_unique<State>(*this)) {}

TrayIcon::~TrayIcon() {
    state_->releaseMenu();
    remove();
}

void TrayIcon::show(const std::string& picture, const std::string& tooltip) {
    g_autoptr(GdkPixbuf) pixbuf =
        gdk_pixbuf_new_from_resource((std::string(names::kPictureRoot) + picture).c_str(), nullptr);
    if (pixbuf == nullptr) {
        remove();
        return;
    }
    // The kind of icon is chosen when it is added: an XEmbed icon unless the desktop only
    // hosts StatusNotifierItems.
    if (state_->icon == nullptr && state_->item == nullptr && !xembedTrayPresent() &&
        StatusNotifierItem::watcherPresent()) {
        state_->item = std::make_unique<StatusNotifierItem>();
        State* state = state_.get();
        // Panels report an activation, not a double click: it is the icon's main action.
        state_->item->onActivate = [state](int x, int y) {
            state->click(TrayClick::DoubleLeft, x, y);
        };
        state_->item->onContextMenu = [state](int x, int y) {
            state->click(TrayClick::Right, x, y);
        };
        if (menuItems) {
            state_->item->menuItems = menuItems;
            state_->item->onMenuCommand = [this](int command) {
                if (onCommand) {
                    onCommand(command);
                }
            };
        }
    }
    if (state_->item != nullptr) {
        if (state_->item->show(pixbuf, tooltipText(tooltip))) {
            return;
        }
        state_->item.reset();  // the bus cannot take it: an XEmbed icon instead
    }
    if (state_->icon == nullptr) {
        // XEmbed trays live on X only; elsewhere there is nothing to embed the icon.
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
            return;
        }
        [[maybe_unused]] static const bool filtering = [] {
            gdk_window_add_filter(nullptr, ignoreErrorsAboutADestroyedIcon, nullptr);
            return true;
        }();
        state_->icon = gtk_status_icon_new();
        State* state = state_.get();
        g_signal_connect(state_->icon, "button-press-event", G_CALLBACK(State::pressed), state);
        g_signal_connect(state_->icon, "button-release-event", G_CALLBACK(State::released), state);
        g_signal_connect(state_->icon, "popup-menu", G_CALLBACK(State::menuKey), state);
    }
    const std::string tip = tooltipText(tooltip);
    const EmbeddedWindowErrorsIgnored trap;
    gtk_status_icon_set_from_pixbuf(state_->icon, pixbuf);
    gtk_status_icon_set_tooltip_text(state_->icon, tip.c_str());
    gtk_status_icon_set_title(state_->icon, tip.c_str());
    gtk_status_icon_set_visible(state_->icon, TRUE);
}

void TrayIcon::remove() {
    state_->item.reset();
    if (state_->icon == nullptr) {
        return;
    }
    const EmbeddedWindowErrorsIgnored trap;
    gtk_status_icon_set_visible(state_->icon, FALSE);
    g_signal_handlers_disconnect_by_data(state_->icon, state_.get());
    g_object_unref(state_->icon);
    state_->icon = nullptr;
}

bool TrayIcon::hostPresent() {
    return xembedTrayPresent() || StatusNotifierItem::watcherPresent();
}

bool TrayIcon::isShown() const {
    return state_->icon != nullptr || state_->item != nullptr;
}

bool TrayIcon::isEmbedded() const {
    if (state_->item != nullptr) {
        return state_->item->isRegistered();
    }
    return state_->icon != nullptr && gtk_status_icon_is_embedded(state_->icon);
}

std::optional<TrayArea> TrayIcon::screenArea() const {
    GdkRectangle area{};
    if (!isEmbedded() || !gtk_status_icon_get_geometry(state_->icon, nullptr, &area, nullptr)) {
        return std::nullopt;
    }
    return TrayArea{area.x, area.y, area.width, area.height};
}

void TrayIcon::popupMenu(const std::vector<TrayMenuItem>& items, int x, int y) {
    state_->releaseMenu();
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (const TrayMenuItem& item : items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        g_object_set_data(G_OBJECT(entry), kCommandKey, GINT_TO_POINTER(item.command));
        g_signal_connect(entry, "activate", G_CALLBACK(State::chosen), state_.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        gtk_widget_show(entry);
    }
    g_signal_connect(menu, "deactivate", G_CALLBACK(State::closed), state_.get());
    state_->menu = menu;

    // Anchored at a point of the root window: the top-left corner goes to (x, y).
    GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
    const GdkRectangle point{x, y, 1, 1};
    g_autoptr(GdkEvent) trigger = gtk_get_current_event();
    gtk_menu_popup_at_rect(GTK_MENU(menu), root, &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
}

}  // namespace zandrel::forms

G_GNUC_END_IGNORE_DEPRECATIONS
