// lumvane: the main program.

#include <clocale>
#include <string>

#include "app/shell/startup.h"
#include "app/shell/startup_error.h"
#include "common/names.h"
#include "common/program_folder.h"
#include "platform/forms.h"
#include "platform/message_box.h"

using namespace zandrel;

namespace {

constexpr int kFailureStatus = 255;

int fail(const std::string& text) {
    forms::showMessageBox("运行时异常", text, forms::MessageIcon::Error);
    return kFailureStatus;
}

}  // namespace

// A start at login ("AutoRun") shows the window like any other start; it only waits for a
// recovery of the same login to end (see rg_QiDongLei::Start).
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        shell::rg_QiDongLei startup(programFolder());
        if (!startup.start(argc > 1 && argv[1] == names::kAutoRunArgument)) {
            return 0;
        }
        startup.run();
        return 0;
    } catch (const shell::StartupError& error) {
        return fail("俘获到异常,代码值为: " + std::to_string(error.code()) +
                    ", 描述为: " + error.what());
    } catch (...) {
        return fail("程序在运行时抛出了未被管理的异常");
    }
}
