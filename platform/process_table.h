#pragma once

#include <sys/types.h>

#include <chrono>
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

// The processes whose parent is pid, and theirs in turn, as /proc shows them now; those that
// have ended (zombies not yet reaped) are left out.
std::vector<pid_t> descendantsOf(pid_t pid, std::error_code& ec);

// Asks each process to end (SIGTERM), as the session's end would, and waits until all have
// ended; one still running after `patience` is killed. Processes already gone are passed by.
void endAndWait(const std::vector<pid_t>& pids, std::chrono::milliseconds patience);

}  // namespace zandrel::platform
