/*
 * Starts a bus daemon as a child process and puts on it just enough of a panel for a tray icon to
 * register with. The bus hands out its address, the watcher connects to that address and waits
 * until it owns its name, and from then on it records registrations and signals whenever the main
 * loop runs. Calls to an item are therefore made asynchronously while the loop is pumped, since
 * the item may live in the same process and need that loop to answer. The bus has to outlive the
 * watchers connected to it.
 */
#pragma once

// A private session bus and a StatusNotifierWatcher on it, as a panel that hosts
// StatusNotifierItems runs one.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/main_loop.h"

namespace zandrel::test {

// A dbus-daemon of the test's own; the program under test finds it by the environment.
class PrivateBus {
public:
    // Gets the address from what the daemon prints on its standard output. If the pipe or the
    // daemon cannot be had, address() stays empty, which is how a caller learns of the failure.
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Without forking, the daemon stays the direct child, so pid_ is the process to end and
        // reap later.
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            // After a failed spawn the value of the pid is unspecified, so it is reset for the
            // destructor's check.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the writing end must go before the read: while it is open, a daemon
        // that died early would never cause an end of file and the loop would block.
        close(out[1]);
        char c = 0;
        // Blocks until the daemon has printed its line, so no separate wait for its start is
        // needed. The newline is not kept.
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        close(out[0]);
    }
    ~PrivateBus() {
        // The check matters because kill with -1 would signal every process this user may signal.
        // Waiting afterwards leaves no zombie.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would end and reap the same process a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// The watcher side of the protocol, on a connection of its own: it records the items that
// register and calls them as a panel does.
class FakeWatcher {
public:
    // The object and the signal subscription come before the name, so a program that sees the name
    // appear can register at once. If the connection fails, nothing else is set up and running()
    // stays false.
    explicit FakeWatcher(const std::string& address) {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus_ == nullptr) {
            return;
        }
        // GDBus checks incoming calls against this description, which is why registerItem does not
        // look at the method's name or the argument's type.
        node_ = g_dbus_node_info_new_for_xml(R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)XML",
                                             nullptr);
        static const GDBusInterfaceVTable vtable = {registerItem, nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(
            bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr, nullptr);
        // No sender is given, so signals of all items on the bus end up in one list.
        signals_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.kde.StatusNotifierItem", nullptr, "/StatusNotifierItem", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, signalled, this, nullptr);
        name_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher",
                                             G_BUS_NAME_OWNER_FLAGS_NONE, acquired, nullptr, this,
                                             nullptr);
        // The name is granted through a callback from the main loop, so the loop has to run here.
        pumpUntil([this] { return owned_; });
    }
    ~FakeWatcher() {
        if (bus_ == nullptr) {
            return;
        }
        // Everything tied to the connection is undone before it is closed, and the description is
        // released only once the object using it is gone.
        g_bus_unown_name(name_);
        g_dbus_connection_signal_unsubscribe(bus_, signals_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_node_info_unref(node_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;

    bool running() const { return owned_; }
    // A history, not the present state: an item that leaves the bus stays in the list. Use
    // hasOwner to learn whether it is still there.
    const std::vector<std::string>& items() const { return items_; }
    const std::vector<std::string>& signals() const { return signalNames_; }

    // Calls a method of the item (or of another of its objects) and waits for its answer.
    GVariant* call(const std::string& service, const char* interface, const char* method,
                   GVariant* parameters, const char* path = "/StatusNotifierItem") {
        GVariant* reply = nullptr;
        bool done = false;
        struct Wait {
            GVariant** reply;
            bool* done;
        } wait{&reply, &done};
        // A blocking call would keep an item in this process from answering until the 5000 ms ran
        // out. The callback writes through pointers to this function's locals, so it has to run
        // before the function returns. An error or a timeout gives null; otherwise the caller
        // releases the reply.
        g_dbus_connection_call(
            bus_, service.c_str(), path, interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Wait*>(data);
                *pending->reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                *pending->done = true;
            },
            &wait);
        pumpUntil([&] { return done; });
        return reply;
    }

    // A property of the item, or null when it cannot be read.
    GVariant* property(const std::string& service, const char* name) {
        GVariant* reply = call(service, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr) {
            return nullptr;
        }
        GVariant* value = nullptr;
        // Get wraps the value in a variant. Unwrapping yields a reference of its own, so the reply
        // can go and the caller releases the value.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    bool hasOwner(const std::string& service) {
        // Blocking is fine here, because the daemon answers from its own process. A failed call
        // counts as no owner.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", service.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // GVariant stores a "b" as a gboolean, which is wider than a C++ bool.
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned == TRUE;
    }

private:
    static void acquired(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<FakeWatcher*>(data)->owned_ = true;
    }
    static void registerItem(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer data) {
        const gchar* service = nullptr;
        // The string is borrowed from the parameters; storing it in the list makes the copy that
        // outlives the call.
        g_variant_get(parameters, "(&s)", &service);
        static_cast<FakeWatcher*>(data)->items_.push_back(service);
        // The method returns nothing, but without this empty answer the registering side would
        // wait for its timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static void signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant*, gpointer data) {
        static_cast<FakeWatcher*>(data)->signalNames_.push_back(signal);
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint object_ = 0;
    guint signals_ = 0;
    guint name_ = 0;
    // Goes from false to true once and is not taken back if the name is lost later.
    bool owned_ = false;
    std::vector<std::string> items_;
    std::vector<std::string> signalNames_;
};

}  // namespace zandrel::test
