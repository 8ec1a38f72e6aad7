/*
 * Puts a message on the user's desktop as a notification sent in the application's name.
 * connectNotifications() must come first: it opens the service and sees to the Start-menu entry,
 * and showToast() then sends through the service it returned.
 */
#include "recovery/recovery_toast.h"

#include "common/path_join.h"
#include "common/program_folder.h"
#include "platform/desktop_entry.h"
#include "platform/special_folders.h"

namespace zandrel::recovery {

void ensureNotificationEntry(const platform::UserDirs& dirs, const std::string& executable,
                             std::error_code& ec) {
    ec.clear();
    const std::string path = joinPath(platform::SpecialFolders::forUser(dirs).startMenu,
                                      std::string(kApplicationName) + ".desktop");
    // Kept apart from ec, so that an entry that cannot be read leads to a new one and only a
    // failed write is reported.
    std::error_code unreadable;
    const auto existing = platform::readDesktopEntry(path, unreadable);
    if (existing && !existing->hidden) {
        return;
    }
    platform::DesktopEntry entry;
    entry.name = kApplicationName;
    entry.exec = platform::quoteExecArgument(executable);
    // The program's folder: a working directory must be a folder, or the menu cannot start it.
    entry.workingDirectory = folderOf(executable);
    platform::writeDesktopEntry(path, entry, ec);
}

std::unique_ptr<platform::NotificationService> connectNotifications(const platform::UserDirs& dirs,
                                                                    const std::string& executable) {
    std::error_code ec;
    auto service = std::make_unique<platform::NotificationService>(kApplicationName, ec);
    if (ec) {
        return nullptr;
    }
    // Comes after the service is open, so a desktop without one gets no menu entry.
    ensureNotificationEntry(dirs, executable, ec);
    if (ec) {
        return nullptr;
    }
    return service;
}

void showToast(platform::NotificationService& service, const std::string& message) {
    // A message that cannot be shown is dropped, and the caller is not told.
    std::error_code ignored;
    service.show({message, "message-new-instant", kApplicationName}, ignored);
}

}  // namespace zandrel::recovery
