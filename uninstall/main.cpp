// uninstall: removes Zandrel for the current user.

#include <clocale>
#include <cstdio>

#include "common/program_folder.h"
#include "platform/process_table.h"
#include "platform/user_dirs.h"
#include "uninstall/startup.h"

using namespace zandrel;

// Arguments are not read.
int main() {
    std::setlocale(LC_ALL, "");
    // One path serves two ends: its folder is the tree to delete, and the file itself is removed
    // last.
    const std::string executable = platform::ownExecutable();
    uninstall::rg_QiDongLei startup(platform::UserDirs::fromEnvironment(), folderOf(executable),
                                    executable);
    // Only a missing display gives exit code 1; cancelling and a finished removal both end with 0.
    if (!startup.run()) {
        std::fputs("uninstall: no display to show the window on\n", stderr);
        return 1;
    }
    return 0;
}
