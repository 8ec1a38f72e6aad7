/*
 * Brings up the toolkit, shows the window and stays in the main loop until the window is
 * destroyed.
 */
#include "uninstall/startup.h"

namespace zandrel::uninstall {

rg_QiDongLei::rg_QiDongLei(platform::UserDirs dirs, std::string programFolder,
                           std::string executable)
    : window_(std::move(dirs), std::move(programFolder), std::move(executable)) {}

bool rg_QiDongLei::run() {
    if (!forms::initToolkit()) {
        return false;
    }
    // Set before create(), so that the window cannot go away without ending the loop.
    window_.form().onDestroyed = [] { forms::Form::quitMainLoop(); };
    window_.create();
    forms::Form::runMainLoop();
    return true;
}

}  // namespace zandrel::uninstall
