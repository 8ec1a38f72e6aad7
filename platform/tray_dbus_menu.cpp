/*
 * Serves a flat tray menu over D-Bus, for panels that draw the menu themselves. refresh pulls the
 * items from the program's callback into shown_, and the replies are built from that snapshot,
 * where id 0 is the root and id n is the entry at index n - 1. A panel normally asks for the
 * layout, which refreshes the snapshot first, and later reports a click by id, which choose turns
 * into the program's command number. Ids therefore have meaning only against the current snapshot
 * and must be checked with exists before they index it.
 */
#include "platform/tray_dbus_menu.h"

#include <string>

namespace zandrel::forms {
namespace {

// GDBus checks incoming calls against this description before they reach called. The argument
// types here must therefore agree with the format strings there, and a method added here needs its
// own branch.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/><arg name="parent" type="i"/>
    </signal>
  </interface>
</node>)XML";

// Parsed once and kept for the life of the process, so the returned pointer stays valid for every
// menu that registers with it.
GDBusInterfaceInfo* menuInterface() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

// In a menu label "_" marks the access key; a plain one is doubled.
std::string labelOf(const std::string& text) {
    std::string label;
    for (const char c : text) {
        label += c;
        if (c == '_') {
            label += '_';
        }
    }
    return label;
}

// Order counts as well as content, because an item's id is its position.
bool sameItems(const std::vector<TrayMenuItem>& a, const std::vector<TrayMenuItem>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].command != b[i].command) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Holds its own reference to the bus, since the destructor still needs it to unregister. The
// object is registered with this as its data, so the menu must stay at one address while
// registered. items must be callable, as refresh calls it right here.
DbusMenu::DbusMenu(GDBusConnection* bus, std::function<std::vector<TrayMenuItem>()> items)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), items_(std::move(items)) {
    static const GDBusInterfaceVTable vtable = {called, property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, kPath, menuInterface(), &vtable, this,
                                                nullptr, nullptr);
    refresh();
}

DbusMenu::~DbusMenu() {
    // Unregistering stops further calls from being directed at this menu. An id of 0 means that
    // registration failed and there is nothing to undo.
    if (object_ != 0) {
        g_dbus_connection_unregister_object(bus_, object_);
    }
    g_object_unref(bus_);
}

// Reads the items anew; a change gets a new layout revision, which panels are told of.
bool DbusMenu::refresh() {
    std::vector<TrayMenuItem> items = items_();
    // At revision 0 nothing has been read yet, so the first list is taken even if it is empty.
    // Later, an unchanged list must not raise the revision: a panel answers LayoutUpdated with
    // GetLayout, which refreshes again, and a signal each time would keep the two going in
    // circles.
    if (revision_ != 0 && sameItems(items, shown_)) {
        return false;
    }
    shown_ = std::move(items);
    ++revision_;
    if (object_ != 0) {
        // Sent to all listeners with parent 0, the root, so that panels read the whole menu again.
        g_dbus_connection_emit_signal(bus_, nullptr, kPath, "com.canonical.dbusmenu",
                                      "LayoutUpdated", g_variant_new("(ui)", revision_, 0),
                                      nullptr);
    }
    return true;
}

// The caller must have checked the id, because shown_ is indexed without a test; id 3 reads
// shown_[2]. The result is a floating reference, which the container it is put into takes over.
GVariant* DbusMenu::itemProperties(int id) const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&properties, "{sv}", "children-display",
                              g_variant_new_string("submenu"));
    } else {
        const TrayMenuItem& item = shown_[static_cast<size_t>(id - 1)];
        g_variant_builder_add(&properties, "{sv}", "label",
                              g_variant_new_string(labelOf(item.text).c_str()));
        g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&properties);
}

// The node of an item; the root's children when it is the root and depth allows.
GVariant* DbusMenu::layout(int id, int depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A depth of -1, meaning no limit, passes this test as well. The items have no children of
    // their own, so they are built with depth 0.
    if (id == 0 && depth != 0) {
        for (size_t i = 0; i < shown_.size(); ++i) {
            g_variant_builder_add(&children, "v", layout(static_cast<int>(i) + 1, 0));
        }
    }
    return g_variant_new("(i@a{sv}@av)", id, itemProperties(id), g_variant_builder_end(&children));
}

// Takes any id: 0 is the root, and -1 is what EventGroup passes when nothing was clicked, so both
// are ignored. With commands 10 and 20 in the list, id 2 runs command 20.
void DbusMenu::choose(int id) {
    if (id > 0 && exists(id) && onCommand) {
        // Called through a copy: the command may end the program and this menu with it.
        const auto command = onCommand;
        command(shown_[static_cast<size_t>(id - 1)].command);
    }
}

// Handles the methods of the interface for the menu passed as data at registration. Each branch
// must answer the invocation exactly once, and the answer gives the invocation up, so nothing that
// belongs to it may be used afterwards.
void DbusMenu::called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* menu = static_cast<DbusMenu*>(data);
    const std::string name = method;
    if (name == "GetLayout") {
        gint parent = 0;
        gint depth = 0;
        // The list of wanted property names is skipped here and in GetGroupProperties; the reply
        // carries all of them.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
        // Must come before the exists test, so that ids are judged against the new list.
        if (parent == 0) {
            menu->refresh();
        }
        if (!menu->exists(parent)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "no such item");
            return;
        }
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(u@(ia{sv}av))", menu->revision_, menu->layout(parent, depth)));
    } else if (name == "GetGroupProperties") {
        g_autoptr(GVariantIter) ids = nullptr;
        g_variant_get(parameters, "(ai@as)", &ids, nullptr);
        GVariantBuilder found;
        g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
        gint id = 0;
        while (g_variant_iter_next(ids, "i", &id)) {
            // Unknown ids are left out of the reply without an error.
            if (menu->exists(id)) {
                g_variant_builder_add(&found, "(i@a{sv})", id, menu->itemProperties(id));
            }
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&found)));
    } else if (name == "GetProperty") {
        gint id = 0;
        const gchar* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        g_autoptr(GVariant) value = nullptr;
        if (menu->exists(id)) {
            // itemProperties returns a floating reference; sinking it gives this scope one of its
            // own to release.
            g_autoptr(GVariant) all = g_variant_ref_sink(menu->itemProperties(id));
            value = g_variant_lookup_value(all, property, nullptr);
        }
        // Covers both an unknown id and a name that the item doesn't have.
        if (value == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (name == "Event") {
        gint id = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
        // Compared before the answer, because event points into the parameters that the invocation
        // owns.
        const bool clicked = std::string(event) == "clicked";
        // Answered first: the command may end the program and this menu with it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (clicked) {
            menu->choose(id);
        }
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder unknown;
        g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
        int chosen = -1;
        gint id = 0;
        const gchar* event = nullptr;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            if (!menu->exists(id)) {
                g_variant_builder_add(&unknown, "i", id);
            } else if (std::string(event) == "clicked") {
                // One command at most runs per group, that of the last click on a known item. With
                // three items, clicks on 2 and 9 report 9 as unknown and choose 2.
                chosen = id;
            }
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai)", g_variant_builder_end(&unknown)));
        // Kept last for the same reason as in Event: the menu may be gone when this returns.
        menu->choose(chosen);
    } else if (name == "AboutToShow") {
        gint id = 0;
        g_variant_get(parameters, "(i)", &id);
        // Only the root can change, as items have no submenus. True tells the panel to fetch the
        // layout again.
        const bool changed = id == 0 && menu->refresh();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
    } else {  // AboutToShowGroup: the layout is read whole on GetLayout
        // Empty arrays have no element to take a type from, so it is given explicitly.
        GVariant* none[] = {g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                            g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)};
        g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(none, 2));
    }
}

// GDBus asks only for properties declared in the introspection data, which is why the last one
// needs no test. All are constant and don't depend on the menu.
GVariant* DbusMenu::property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* name, GError**, gpointer) {
    const std::string property = name;
    if (property == "Version") {
        return g_variant_new_uint32(3);
    }
    if (property == "TextDirection") {
        return g_variant_new_string("ltr");
    }
    if (property == "Status") {
        return g_variant_new_string("normal");
    }
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

}  // namespace zandrel::forms
