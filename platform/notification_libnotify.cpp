/*
 * Sends desktop notifications through libnotify, whose initialisation is shared by the whole
 * process. The constructor initialises the library and then probes the service; connected_ becomes
 * true only when both succeed, and it decides whether show sends and whether the destructor shuts
 * the library down. Errors reach the caller as errno codes: EINVAL for an empty name, ENOTCONN
 * without a service, EIO when showing fails.
 */
#include <libnotify/notify.h>

#include <cerrno>

#include "platform/notification.h"

// libnotify declares no owner for its objects.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(NotifyNotification, g_object_unref)

namespace zandrel::platform {
namespace {

std::error_code serviceError() {
    return {ENOTCONN, std::system_category()};
}

}  // namespace

NotificationService::NotificationService(const std::string& applicationName, std::error_code& ec) {
    ec.clear();
    if (applicationName.empty()) {
        ec.assign(EINVAL, std::system_category());
        return;
    }
    if (!notify_init(applicationName.c_str())) {
        ec = serviceError();
        return;
    }
    // notify_init never talks to the bus; asking the service who it is does.
    g_autofree char* name = nullptr;
    if (!notify_get_server_info(&name, nullptr, nullptr, nullptr)) {
        // connected_ is still false, so the destructor will not undo notify_init; it has to happen
        // here.
        notify_uninit();
        ec = serviceError();
        return;
    }
    connected_ = true;
}

NotificationService::~NotificationService() {
    if (connected_) {
        notify_uninit();
    }
}

void NotificationService::show(const Notification& notification, std::error_code& ec) {
    ec.clear();
    if (!connected_) {
        ec = serviceError();
        return;
    }
    g_autoptr(NotifyNotification) shown =
        notify_notification_new(notification.text.c_str(), nullptr, nullptr);
    // An empty name sends no hint at all, rather than a hint with an empty value.
    if (!notification.soundName.empty()) {
        notify_notification_set_hint_string(shown, "sound-name", notification.soundName.c_str());
    }
    if (!notification.desktopEntry.empty()) {
        notify_notification_set_hint_string(shown, "desktop-entry",
                                            notification.desktopEntry.c_str());
    }
    notify_notification_set_timeout(shown, NOTIFY_EXPIRES_DEFAULT);
    g_autoptr(GError) error = nullptr;
    if (!notify_notification_show(shown, &error)) {
        ec.assign(EIO, std::system_category());
    }
}

}  // namespace zandrel::platform
