#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "platform/notification.h"
#include "platform/user_dirs.h"

namespace zandrel::recovery {

// The application the notification comes from; also the name of its Start-menu entry.
inline constexpr const char* kApplicationName = "Zandrel";

// The Start-menu entry that the notification names: a visible entry of that name is kept as
// it is; a missing, unreadable or hidden one is written anew to start this program.
void ensureNotificationEntry(const platform::UserDirs& dirs, const std::string& executable,
                             std::error_code& ec);

// The notification service with the Start-menu entry in place; nothing when there is no
// service or the entry cannot be written.
std::unique_ptr<platform::NotificationService> connectNotifications(const platform::UserDirs& dirs,
                                                                    const std::string& executable);

// Shows the message as a short notification with the sound of an incoming message.
void showToast(platform::NotificationService& service, const std::string& message);

}  // namespace zandrel::recovery
