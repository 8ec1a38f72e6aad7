/*
 * Ties an flock on a per-user file to an object that holds the open descriptor. acquire makes a
 * single attempt without waiting; acquireWithin repeats it and isHeld judges by its outcome. In
 * all of them an empty result with ec clear means that the lock is taken, while ec set means that
 * the attempt itself failed.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/path_join.h"

namespace zandrel::platform {

std::string SingleInstanceLock::lockPath(const std::string& runtimeDir, std::string_view name) {
    if (runtimeDir.empty()) {
        // /tmp is shared by all users, so the uid keeps their locks apart: name app and uid 1000
        // give /tmp/app-1000.
        return "/tmp/" + std::string(name) + "-" + std::to_string(getuid());
    }
    return joinPath(runtimeDir, name);
}

std::optional<SingleInstanceLock> SingleInstanceLock::acquire(const std::string& runtimeDir,
                                                              std::string_view name,
                                                              std::error_code& ec) {
    ec.clear();
    const std::string path = lockPath(runtimeDir, name);
    // O_NOFOLLOW: in a shared /tmp another user could plant a link under our name.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        ec.assign(errno, std::system_category());
        return std::nullopt;
    }
    // The lock belongs to this open of the file, so a second acquire within the same process is
    // refused too.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            ec.assign(errno, std::system_category());
        }
        return std::nullopt;
    }
    return SingleInstanceLock(std::move(fd));
}

std::optional<SingleInstanceLock> SingleInstanceLock::acquireWithin(const std::string& runtimeDir,
                                                                    std::string_view name,
                                                                    std::chrono::milliseconds limit,
                                                                    std::error_code& ec) {
    constexpr auto kPause = std::chrono::milliseconds(100);
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto lock = acquire(runtimeDir, name, ec);
        // Tested after the attempt, so even a zero limit gets one try. With 250 ms the tries fall
        // at about 0, 100, 200 and 300 ms.
        if (lock || ec || std::chrono::steady_clock::now() >= giveUp) {
            return lock;
        }
        std::this_thread::sleep_for(kPause);
    }
}

bool SingleInstanceLock::isHeld(const std::string& runtimeDir, std::string_view name) {
    std::error_code ec;
    return !acquire(runtimeDir, name, ec) && !ec;
}

void SingleInstanceLock::release() {
    fd_.reset();
}

}  // namespace zandrel::platform
