#pragma once

#include <string>
#include <system_error>

#include "platform/user_dirs.h"

namespace zandrel::setup {

struct InstallOptions {
    std::string from;      // a built program folder
    std::string to;        // where the program folder goes
    std::string referral;  // recorded when not empty
    std::string site;      // the address the web-site entry opens
};

// The per-user program folder when none is asked for.
std::string defaultInstallFolder(const platform::UserDirs& dirs);

// Copies the program folder and leaves the records the programs rely on: the install
// folder and referral id in the registry store, the desktop shortcut, the menu group and
// the recovery program's login entries.
void install(const InstallOptions& options, const platform::UserDirs& dirs, std::error_code& ec);

}  // namespace zandrel::setup
