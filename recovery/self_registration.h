#pragma once

#include <string>
#include <system_error>

#include "platform/user_dirs.h"

namespace zandrel::recovery {

// The Run value's command: the quoted executable and "AutoRun".
std::string runCommandFor(const std::string& executable);

// Writes both entries that start the program at the next login: the Run value kxlumguard
// and the Startup shortcut. Each is written whatever became of the other; ec holds the
// first failure.
void registerForNextLogin(const platform::UserDirs& dirs, const std::string& executable,
                          std::error_code& ec);

}  // namespace zandrel::recovery
