#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "platform/tray_dbus_menu.h"

namespace zandrel::forms {

// A tray icon published as a StatusNotifierItem on the session bus, for desktops whose
// panels host those instead of XEmbed icons.
class StatusNotifierItem {
public:
    // Whether a StatusNotifierWatcher runs on the session bus.
    static bool watcherPresent();

    StatusNotifierItem();
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Publishes the item, or updates the published one. False when the bus is unreachable.
    bool show(GdkPixbuf* picture, const std::string& tooltip);
    // Whether the watcher accepted the item.
    bool isRegistered() const { return registered_; }

    // Screen positions as the panel reports them.
    std::function<void(int x, int y)> onActivate;
    std::function<void(int x, int y)> onContextMenu;
    // The menu panels draw themselves; set before the first show. Unset: the item has none.
    std::function<std::vector<TrayMenuItem>()> menuItems;
    std::function<void(int command)> onMenuCommand;

private:
    static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data);
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data);
    static void nameAcquired(GDBusConnection*, const gchar* name, gpointer data);
    static void registeredWithWatcher(GObject* source, GAsyncResult* result, gpointer data);

    bool publish();
    void emit(const char* signal) const;
    static GVariant* pixmapsOf(GdkPixbuf* picture);

    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    std::unique_ptr<DbusMenu> menu_;
    guint name_ = 0;
    bool registered_ = false;
    GCancellable* pending_ = nullptr;  // the registration call in flight
    GVariant* pixmaps_ = nullptr;      // the picture as sent, made once per change
    std::string tooltip_;
};

}  // namespace zandrel::forms
