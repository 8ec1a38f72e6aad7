#pragma once

#include <string>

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
    bool Start();

private:
    platform::UserDirs dirs_;
    rg_WoDeZhuChuangKou window_;
};

}  // namespace zandrel::recovery
