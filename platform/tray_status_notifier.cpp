/*
 * Puts a tray icon on the session bus, where panels read its properties and call its methods. The
 * first show connects, exports the object and asks for a bus name; the watcher hears of the item
 * once that name is acquired, and its answer sets registered_. Later shows replace the stored
 * picture and tooltip and announce the change by signals. The static callbacks reach the item
 * through a raw pointer, so the destructor has to withdraw them before the memory goes.
 */
#include "platform/tray_status_notifier.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace zandrel::forms {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr gint kCallTimeoutMs = 2000;

// GDBus checks incoming traffic against this description: a call with other argument types, or a
// read of an unlisted property, is refused before it reaches called() or property(). Both rely on
// that, so a change here has to be matched there.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
  </interface>
</node>)XML";

// Parsed on the first call and kept for the life of the process; the returned interface belongs to
// the node, so the node must not be freed.
GDBusInterfaceInfo* itemInterface() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

// The bus the environment names, or the user bus in the runtime folder; nothing is started
// to find one.
GDBusConnection* sessionBus() {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const bool userBus =
        runtime != nullptr && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr && !userBus) {
        return nullptr;
    }
    // The connection is shared within the process, and the reference returned is the caller's to
    // release. A failed connection gives null.
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace

bool StatusNotifierItem::watcherPresent() {
    g_autoptr(GDBusConnection) bus = sessionBus();
    if (bus == nullptr) {
        return false;
    }
    // Blocks until the bus answers or the timeout passes. Without a reply, present keeps its
    // FALSE, so an error counts as no watcher.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    gboolean present = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &present);
    }
    return present == TRUE;
}

StatusNotifierItem::StatusNotifierItem() = default;

StatusNotifierItem::~StatusNotifierItem() {
    // Cancelling does not suppress the callback: it still runs later from the main loop, and
    // registeredWithWatcher returns on the cancelled error before touching the item.
    if (pending_ != nullptr) {
        g_cancellable_cancel(pending_);
        g_object_unref(pending_);
    }
    if (name_ != 0) {
        g_bus_unown_name(name_);
    }
    if (object_ != 0) {
        g_dbus_connection_unregister_object(bus_, object_);
    }
    menu_.reset();
    if (bus_ != nullptr) {
        g_object_unref(bus_);
    }
    if (pixmaps_ != nullptr) {
        g_variant_unref(pixmaps_);
    }
}

bool StatusNotifierItem::show(GdkPixbuf* picture, const std::string& tooltip) {
    if (pixmaps_ != nullptr) {
        g_variant_unref(pixmaps_);
    }
    // pixmapsOf returns a floating value, and sinking it makes this item the owner. Picture and
    // tooltip are stored before publish, so they are in place when a panel first reads the
    // properties.
    pixmaps_ = g_variant_ref_sink(pixmapsOf(picture));
    tooltip_ = tooltip;
    if (bus_ == nullptr) {
        return publish();
    }
    emit("NewIcon");
    emit("NewToolTip");
    // The title is the tooltip text too, so a new tooltip changes both properties.
    emit("NewTitle");
    return true;
}

// The item goes on the bus under a name of its own, which is then handed to the watcher.
bool StatusNotifierItem::publish() {
    bus_ = sessionBus();
    if (bus_ == nullptr) {
        return false;
    }
    static const GDBusInterfaceVTable vtable = {called, property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, kItemPath, itemInterface(), &vtable, this,
                                                nullptr, nullptr);
    // Zero means the export failed, for instance because another live item already holds this path
    // on the shared connection.
    if (object_ == 0) {
        return false;
    }
    if (menuItems) {
        menu_ = std::make_unique<DbusMenu>(bus_, menuItems);
        menu_->onCommand = [this](int command) {
            const auto forward = onMenuCommand;  // a copy, as this item may go with the command
            if (forward) {
                forward(command);
            }
        };
    }
    // The pid keeps names apart between processes and the counter within one: for pid 4321 the
    // first item is org.kde.StatusNotifierItem-4321-1 and the next ends in -2.
    static int items = 0;
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++items);
    // Only a request: nameAcquired runs later from the main loop, so the true below means
    // exported, not yet accepted by the watcher. A name that is already taken is not waited for.
    name_ = g_bus_own_name_on_connection(bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                         nameAcquired, nullptr, this, nullptr);
    return true;
}

void StatusNotifierItem::nameAcquired(GDBusConnection* bus, const gchar* name, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    item->pending_ = g_cancellable_new();
    g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeoutMs, item->pending_, registeredWithWatcher, item);
}

void StatusNotifierItem::registeredWithWatcher(GObject* source, GAsyncResult* result,
                                               gpointer data) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A cancelled call belongs to an item that is gone.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    auto* item = static_cast<StatusNotifierItem*>(data);
    // A refusal, a timeout or an absent watcher leaves reply null, and the item then counts as not
    // registered.
    item->registered_ = reply != nullptr;
    g_clear_object(&item->pending_);
}

void StatusNotifierItem::called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer data) {
    auto* item = static_cast<StatusNotifierItem*>(data);
    gint x = 0;
    gint y = 0;
    const std::string name = method;
    // Scroll carries an integer and a string, so it cannot be unpacked like the other three
    // methods, which share the (ii) signature.
    if (name != "Scroll") {
        g_variant_get(parameters, "(ii)", &x, &y);
    }
    // Answering first keeps the panel from waiting on the handler, and it uses up the invocation,
    // so no second reply may follow. SecondaryActivate and Scroll get this empty answer and
    // nothing more.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate" && item->onActivate) {
        item->onActivate(x, y);
    } else if (name == "ContextMenu" && item->onContextMenu) {
        item->onContextMenu(x, y);
    }
}

GVariant* StatusNotifierItem::property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* name, GError**, gpointer data) {
    const auto* item = static_cast<StatusNotifierItem*>(data);
    const std::string property = name;
    if (property == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (property == "Id") {
        return g_variant_new_string("zandrel");
    }
    if (property == "Title") {
        return g_variant_new_string(item->tooltip_.c_str());
    }
    if (property == "Status") {
        return g_variant_new_string("Active");
    }
    if (property == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (property == "IconName") {
        return g_variant_new_string("");
    }
    if (property == "IconPixmap") {
        // GDBus releases one reference to the value it is handed, so an extra one is taken;
        // otherwise the first read would use up the item's own.
        return g_variant_ref(item->pixmaps_);
    }
    if (property == "ToolTip") {
        // Hosts show the item's own picture beside the tooltip; it is not sent twice.
        return g_variant_new("(s@a(iiay)ss)", "",
                             g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             item->tooltip_.c_str(), "");
    }
    if (property == "Menu") {
        // Some panels drop an item without this property; this path says "no menu".
        const bool menu = item->menu_ != nullptr && item->menu_->isExported();
        return g_variant_new_object_path(menu ? DbusMenu::kPath : "/NO_DBUSMENU");
    }
    return g_variant_new_boolean(FALSE);  // ItemIsMenu: clicks come to the program
}

void StatusNotifierItem::emit(const char* signal) const {
    g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr,
                                  nullptr);
}

// The picture as the protocol carries it: 32-bit ARGB pixels in network byte order.
GVariant* StatusNotifierItem::pixmapsOf(GdkPixbuf* picture) {
    const int width = gdk_pixbuf_get_width(picture);
    const int height = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const bool alpha = gdk_pixbuf_get_has_alpha(picture) == TRUE;
    const guint8* pixels = gdk_pixbuf_read_pixels(picture);
    std::vector<guint8> argb;
    argb.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows can be padded, so the row offset uses the stride and not width times channels:
            // with 3 channels and a stride of 12, pixel (1, 1) starts at byte 12 + 3 = 15.
            const guint8* pixel = pixels + static_cast<size_t>(y) * stride + x * channels;
            // The source order is red, green, blue and then alpha if present: 10, 20, 30, 40
            // becomes 40, 10, 20, 30. Without alpha the leading byte is 255, fully opaque. Writing
            // single bytes gives the same order on any processor.
            argb.insert(argb.end(), {alpha ? pixel[3] : guint8{255}, pixel[0], pixel[1], pixel[2]});
        }
    }
    GVariantBuilder icons;
    g_variant_builder_init(&icons, G_VARIANT_TYPE("a(iiay)"));
    // The bytes are copied into the variant, so argb may go out of scope on return.
    g_variant_builder_add(
        &icons, "(ii@ay)", width, height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8)));
    return g_variant_builder_end(&icons);
}

}  // namespace zandrel::forms
