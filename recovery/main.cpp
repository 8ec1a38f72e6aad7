// lumguard: brings the font store back at login and registers itself for the next one.

#include <clocale>

#include "common/names.h"
#include "platform/process_table.h"
#include "platform/user_dirs.h"
#include "recovery/startup.h"

using namespace zandrel;

// The "AutoRun" of the startup entries marks a start at login (see rg_QiDongLei::Start).
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    recovery::rg_QiDongLei startup(platform::UserDirs::fromEnvironment(),
                                   platform::ownExecutable());
    startup.start(argc > 1 && argv[1] == names::kAutoRunArgument);
    return 0;
}
