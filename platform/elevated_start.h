#pragma once

#include <string>
#include <system_error>

namespace zandrel::platform {

// Starts a program with administrator rights through the desktop's elevation prompt
// (pkexec, or the program named by $ZANDREL_ELEVATOR) and waits until the prompt has been
// answered: pkexec refuses a caller whose parent has died, so it stays our child until it
// has started the program. The program gets only what it needs to reach the display (no
// home, XDG folders or session bus of the user), so it works in root's own folders and
// leaves nothing of root's in the user's. False with ec set when it was not started (the
// prompt declined included).
bool startElevated(const std::string& program, std::error_code& ec);

}  // namespace zandrel::platform
