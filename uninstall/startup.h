#pragma once

#include <string>

#include "platform/user_dirs.h"
#include "uninstall/main_window.h"

namespace zandrel::uninstall {

// The start-up object: owns the window and runs the program until the window is gone.
class rg_QiDongLei {
public:
    rg_QiDongLei(platform::UserDirs dirs, std::string programFolder, std::string executable);

    // Shows the window and runs the window loop until it is destroyed. False without a
    // display.
    bool run();

private:
    rg_WoDeZhuChuangKou window_;
};

}  // namespace zandrel::uninstall
