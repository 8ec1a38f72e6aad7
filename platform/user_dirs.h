#pragma once

#include <string>

namespace zandrel::platform {

// The per-user roots every platform service works under. Programs take them from the
// environment once; tests hand in their own temporary folders.
struct UserDirs {
    std::string home;
    std::string configHome;  // $XDG_CONFIG_HOME, default ~/.config
    std::string dataHome;    // $XDG_DATA_HOME, default ~/.local/share
    std::string cacheHome;   // $XDG_CACHE_HOME, default ~/.cache
    std::string runtimeDir;  // $XDG_RUNTIME_DIR; empty when unset, each service picks its fallback

    static UserDirs fromEnvironment();
};

}  // namespace zandrel::platform
