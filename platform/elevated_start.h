#pragma once

#include <string>
#include <system_error>

namespace zandrel::platform {

// Starts a program with administrator rights through the desktop's elevation prompt
// (pkexec, or the program named by $ZANDREL_ELEVATOR), passing on the display so that the
// program can show its windows. Not waited for. False with ec set when it cannot start.
bool startElevated(const std::string& program, std::error_code& ec);

}  // namespace zandrel::platform
