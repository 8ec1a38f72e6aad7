#include "recovery/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/names.h"
#include "common/path_join.h"
#include "common/unique_fd.h"

namespace zandrel::recovery {

rg_QiDongLei::rg_QiDongLei(platform::UserDirs dirs, std::string executable)
    : dirs_(dirs), window_(std::move(dirs), std::move(executable)) {
    window_.setCaption("Zandrel已装字体恢复程序");
}

namespace {

std::string restoredMarker(const platform::UserDirs& dirs) {
    return dirs.runtimeDir.empty() ? std::string()
                                   : joinPath(dirs.runtimeDir, names::kRestoredMarker);
}

}  // namespace

bool rg_QiDongLei::start(bool atLogin) {
    using platform::SingleInstanceLock;
    std::error_code ec;
    // One recovery at a time: a second one while it runs has nothing left to do.
    running_ = SingleInstanceLock::acquire(dirs_.runtimeDir, names::kRecoveryRunningName, ec);
    if (!running_ && !ec) {
        return false;
    }
    lock_ = SingleInstanceLock::acquire(dirs_.runtimeDir, names::kSingleInstanceName, ec);
    // Another holder ends us; a lock that cannot be made at all leaves us unguarded. At
    // login the holder is the main program started by the same login: the fonts are
    // restored all the same.
    if (!lock_ && !ec && !atLogin) {
        return false;
    }
    const std::string marker = restoredMarker(dirs_);
    if (atLogin && !marker.empty() && access(marker.c_str(), F_OK) == 0) {
        return false;
    }
    window_.create();
    if (!marker.empty()) {
        // Only its existence counts.
        const UniqueFd created(
            open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    return true;
}

}  // namespace zandrel::recovery
