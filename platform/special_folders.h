#pragma once

#include <string>

#include "platform/user_dirs.h"

namespace zandrel::platform {

// The folders the Windows shell names specially, as a Linux desktop has them.
struct SpecialFolders {
    std::string systemFonts;  // /usr/share/fonts, or $ZANDREL_SYSTEM_FONTS_DIR
    std::string desktop;      // XDG desktop directory, ~/Desktop when unset
    std::string startup;      // $XDG_CONFIG_HOME/autostart
    std::string startMenu;    // $XDG_DATA_HOME/applications

    static SpecialFolders forUser(const UserDirs& dirs);
};

// The XDG desktop directory from <configHome>/user-dirs.dirs ($XDG_DESKTOP_DIR wins).
std::string desktopFolder(const UserDirs& dirs);

}  // namespace zandrel::platform
