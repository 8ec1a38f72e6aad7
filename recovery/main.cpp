// lumguard: brings the font store back at login and registers itself for the next one.

#include <clocale>

#include "platform/process_table.h"
#include "platform/user_dirs.h"
#include "recovery/startup.h"

using namespace zandrel;

// Arguments are not read: the "AutoRun" of the Run value changes nothing.
int main() {
    std::setlocale(LC_ALL, "");
    recovery::rg_QiDongLei startup(platform::UserDirs::fromEnvironment(),
                                   platform::ownExecutable());
    startup.Start();
    return 0;
}
