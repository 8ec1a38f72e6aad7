#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

namespace zandrel::platform {

// Starts a program without waiting for it: its own session, standard streams on
// /dev/null, no other descriptor of ours, and reaped by init rather than by us, so no
// zombie is left. Returns its pid; on failure -1 with ec holding the errno of the start.
pid_t startDetached(const std::vector<std::string>& argv, std::error_code& ec);

// True when a tracer (a debugger) is attached to this process.
bool isDebuggerPresent();

}  // namespace zandrel::platform
