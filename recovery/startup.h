#pragma once

#include <optional>
#include <string>

#include "platform/single_instance.h"
#include "platform/user_dirs.h"
#include "recovery/main_window.h"

namespace zandrel::recovery {

// The start-up object: owns the window and runs the start sequence.
class rg_QiDongLei {
public:
    rg_QiDongLei(platform::UserDirs dirs, std::string executable);

    // Takes the single-instance lock shared with the main program and creates the window,
    // whose creation does all the work. False when another instance holds the lock: then
    // nothing is done.
    // A start at login (atLogin, the "AutoRun" of the startup entries) differs in two ways,
    // since the session starts every entry at the same moment: it restores even while the
    // main program, started by the same login, holds the lock; and it does nothing when
    // another recovery runs or has already restored the store in this session.
    bool start(bool atLogin = false);

private:
    platform::UserDirs dirs_;
    std::optional<platform::SingleInstanceLock> lock_;
    std::optional<platform::SingleInstanceLock> running_;
    rg_WoDeZhuChuangKou window_;
};

}  // namespace zandrel::recovery
