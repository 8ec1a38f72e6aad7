#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zandrel::platform {

// The executable a process runs, as /proc/<pid>/exe names it. The kernel's " (deleted)" mark
// is dropped: a program whose file was replaced or removed still runs the same program.
// Empty when it cannot be read (another user's process, a zombie, a kernel thread).
std::string executableOf(pid_t pid);

// The running program's own executable.
std::string ownExecutable();

// The current user's processes whose executable file name equals `name`, compared without
// regard to ASCII case, in ascending pid order.
std::vector<pid_t> processesNamed(std::string_view name, std::error_code& ec);

// Ends the process at once (SIGKILL), without waiting for it.
void killProcess(pid_t pid, std::error_code& ec);

}  // namespace zandrel::platform
