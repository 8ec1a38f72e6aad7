// zandrel-setup: installs a built program folder for the current user.

#include <cstdio>
#include <cstring>
#include <string>

#include "common/names.h"
#include "common/program_folder.h"
#include "platform/user_dirs.h"
#include "setup/install.h"

using namespace zandrel;

namespace {

// Returns the exit status for a wrong command line, 2, so that main() can pass it on; a failed
// installation gives 1.
int usage() {
    std::fputs(
        "usage: zandrel-setup [--from DIR] [--to DIR] [--referral ID] [--site URL]\n"
        "  --from      the built program folder (default: bin/ beside this program)\n"
        "  --to        where to install (default: $XDG_DATA_HOME/zandrel/)\n"
        "  --referral  referral id to record\n"
        "  --site      address of the catalogue site for the web-site menu entry\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const platform::UserDirs dirs = platform::UserDirs::fromEnvironment();
    // The defaults are filled in first and options overwrite them, so a repeated option keeps its
    // last value.
    setup::InstallOptions options{programFolder() + "bin/", setup::defaultInstallFolder(dirs), "",
                                  std::string(names::kDefaultCatalogueAddress)};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Options come in pairs with a value. A lone "--to" has i = 1 and argc = 2, so it ends
        // here.
        if (i + 1 >= argc) {
            return usage();
        }
        // Takes the next word whatever it looks like: "--to --from" sets the target to "--from".
        const std::string value = argv[++i];
        if (option == "--from") {
            options.from = value;
        } else if (option == "--to") {
            options.to = value;
        } else if (option == "--referral") {
            options.referral = value;
        } else if (option == "--site") {
            options.site = value;
        } else {
            // Nothing has been written yet, as installation starts only after the whole command
            // line is read.
            return usage();
        }
    }
    std::error_code ec;
    setup::install(options, dirs, ec);
    if (ec) {
        std::fprintf(stderr, "zandrel-setup: installation failed: %s\n", ec.message().c_str());
        return 1;
    }
    std::printf("Zandrel installed in %s\n", options.to.c_str());
    return 0;
}
