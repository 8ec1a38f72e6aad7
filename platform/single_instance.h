#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/unique_fd.h"

namespace zandrel::platform {

// A per-user lock that one process at a time can hold: an exclusive flock on a file of the
// given name in the runtime directory (/tmp/<name>-<uid> without one). The kernel drops it
// when the holder ends, however it ends.
class SingleInstanceLock {
public:
    // The lock, or nothing when another process holds it or on an OS error (ec set).
    static std::optional<SingleInstanceLock> acquire(const std::string& runtimeDir,
                                                     std::string_view name, std::error_code& ec);

    // Like acquire, but while another process holds the lock, tries again until it is
    // free or the time is up.
    static std::optional<SingleInstanceLock> acquireWithin(const std::string& runtimeDir,
                                                           std::string_view name,
                                                           std::chrono::milliseconds limit,
                                                           std::error_code& ec);
    // True when another process holds the lock now.
    static bool isHeld(const std::string& runtimeDir, std::string_view name);

    // Gives the lock up early, so that a successor can take it while this process ends.
    void release();

    static std::string lockPath(const std::string& runtimeDir, std::string_view name);

private:
    explicit SingleInstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace zandrel::platform
