/*
 * Works out the user's folders from environment variables, with most defaults placed below the
 * home folder, which is therefore settled first.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "common/path_join.h"

namespace zandrel::platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // Callers cannot tell an unset variable from an empty one; both take the fallback.
    return value != nullptr ? std::string(value) : std::string();
}

// XDG says relative values are invalid and must be ignored.
std::string xdgFolder(const char* name, const std::string& fallback) {
    std::string value = environment(name);
    return !value.empty() && value.front() == '/' ? value : fallback;
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // Reached when HOME is unset or empty: the account database decides, and "/" stands in if it
    // has no folder for the user.
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : "/";
}

}  // namespace

UserDirs UserDirs::fromEnvironment() {
    UserDirs dirs;
    dirs.home = homeFolder();
    dirs.configHome = xdgFolder("XDG_CONFIG_HOME", joinPath(dirs.home, ".config"));
    dirs.dataHome = xdgFolder("XDG_DATA_HOME", joinPath(dirs.home, ".local/share"));
    dirs.cacheHome = xdgFolder("XDG_CACHE_HOME", joinPath(dirs.home, ".cache"));
    // An unset, empty or relative value leaves runtimeDir empty.
    dirs.runtimeDir = xdgFolder("XDG_RUNTIME_DIR", "");
    return dirs;
}

}  // namespace zandrel::platform
