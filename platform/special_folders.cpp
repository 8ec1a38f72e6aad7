/*
 * Works out where a user's desktop, autostart, application menu and system font folders are. Only
 * the desktop takes a search: the environment comes first, then user-dirs.dirs, then Desktop under
 * the home directory. Values from the environment count only when they are absolute paths.
 */
#include "platform/special_folders.h"

#include <cstdlib>
#include <fstream>

#include "common/path_join.h"

namespace zandrel::platform {
namespace {

// Values in user-dirs.dirs are shell-quoted and may start with $HOME.
std::string expandUserDirValue(std::string value, const std::string& home) {
    // The size test keeps a lone quote from passing as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        unescaped += value[i];
    }
    const std::string homeVariable = "$HOME";
    if (unescaped.compare(0, homeVariable.size(), homeVariable) == 0) {
        // With home /home/user, the value $HOME/Desk joins /home/user and /Desk.
        return joinPath(home, unescaped.substr(homeVariable.size()));
    }
    // Empty marks a value that can't be used, such as a relative path; desktopFolder then reads
    // on.
    return unescaped.empty() || unescaped.front() != '/' ? std::string() : unescaped;
}

}  // namespace

std::string desktopFolder(const UserDirs& dirs) {
    if (const char* fromEnvironment = std::getenv("XDG_DESKTOP_DIR");
        fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        return fromEnvironment;
    }
    std::ifstream file(joinPath(dirs.configHome, "user-dirs.dirs"));
    const std::string key = "XDG_DESKTOP_DIR=";
    std::string line;
    // The first usable entry wins. A file that can't be opened ends the loop at once, which leaves
    // the default.
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            std::string folder = expandUserDirValue(line.substr(key.size()), dirs.home);
            if (!folder.empty()) {
                return folder;
            }
        }
    }
    return joinPath(dirs.home, "Desktop");
}

SpecialFolders SpecialFolders::forUser(const UserDirs& dirs) {
    SpecialFolders folders;
    const char* systemFonts = std::getenv("ZANDREL_SYSTEM_FONTS_DIR");
    folders.systemFonts =
        systemFonts != nullptr && systemFonts[0] == '/' ? systemFonts : "/usr/share/fonts";
    folders.desktop = desktopFolder(dirs);
    folders.startup = joinPath(dirs.configHome, "autostart");
    folders.startMenu = joinPath(dirs.dataHome, "applications");
    return folders;
}

}  // namespace zandrel::platform
