#pragma once

#include <gio/gio.h>

#include <functional>
#include <vector>

#include "platform/tray.h"

namespace zandrel::forms {

// A tray menu exported with the com.canonical.dbusmenu protocol, for panels that draw a
// StatusNotifierItem's menu themselves. The items are asked for each time a panel reads
// the menu; a chosen item's command goes to onCommand.
class DbusMenu {
public:
    static constexpr const char* kPath = "/MenuBar";

    DbusMenu(GDBusConnection* bus, std::function<std::vector<TrayMenuItem>()> items);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    bool isExported() const { return object_ != 0; }

    std::function<void(int command)> onCommand;

private:
    static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data);
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data);

    bool refresh();
    GVariant* layout(int id, int depth) const;
    GVariant* itemProperties(int id) const;
    // Id 0 is the menu itself, the items follow from 1.
    bool exists(int id) const { return id >= 0 && id <= static_cast<int>(shown_.size()); }
    void choose(int id);

    GDBusConnection* bus_;
    std::function<std::vector<TrayMenuItem>()> items_;
    std::vector<TrayMenuItem> shown_;  // as the panel last read them
    guint revision_ = 0;
    guint object_ = 0;
};

}  // namespace zandrel::forms
