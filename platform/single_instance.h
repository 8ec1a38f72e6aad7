#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zandrel::platform {

// A per-user lock that one process at a time can hold: an exclusive flock on a file of the
// given name in the runtime directory (/tmp/<name>-<uid> without one). The kernel drops it
// when the holder ends, however it ends.
class SingleInstanceLock {
public:
    // The lock, or nothing when another process holds it or on an OS error (ec set).
    static std::optional<SingleInstanceLock> acquire(const std::string& runtimeDir,
                                                     std::string_view name, std::error_code& ec);
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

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
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace zandrel::platform
