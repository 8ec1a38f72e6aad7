#pragma once

#include <string>
#include <system_error>

namespace zandrel::platform {

struct Notification {
    std::string text;          // one line
    std::string soundName;     // a name of the freedesktop sound theme; empty: silent
    std::string desktopEntry;  // the application's desktop entry, without ".desktop"
};

// The desktop's notification service (org.freedesktop.Notifications on the session bus).
// Where no service answers there are no notifications: connecting fails and nothing shows.
class NotificationService {
public:
    // Connects under the application name; ec is set (and nothing will show) when the name
    // is empty or no service answers.
    NotificationService(const std::string& applicationName, std::error_code& ec);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    bool isConnected() const { return connected_; }
    // Shows a short notification; returns once the service has taken it.
    void show(const Notification& notification, std::error_code& ec);

private:
    bool connected_ = false;
};

}  // namespace zandrel::platform
