#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/unique_fd.h"

namespace zandrel::platform {

// Starts a program without waiting for it: its own session, standard streams on
// /dev/null, no other descriptor of ours, and reaped by init rather than by us, so no
// zombie is left. Returns its pid; on failure -1 with ec holding the errno of the start.
pid_t startDetached(const std::vector<std::string>& argv, std::error_code& ec);

// A child that ends with us: its own session, SIGTERM from the kernel when the thread that
// started it ends (so start it from the main thread), signals as at a fresh start,
// standard input and errors on /dev/null and no other descriptor of ours. Its environment
// is ours with `environmentEntry` ("NAME=VALUE") in place of any entry of that name; its
// standard output comes back as a pipe.
struct OwnedChild {
    pid_t pid = -1;   // -1 when it could not start (ec holds the errno)
    UniqueFd output;  // the read end of its standard output
};
OwnedChild startOwnedChild(const std::vector<std::string>& argv,
                           const std::string& environmentEntry, std::error_code& ec);
// Ends a child of startOwnedChild with SIGTERM and reaps it.
void endOwnedChild(pid_t pid);

// Waits until a process that need not be our child has ended, taking no CPU meanwhile (a
// pidfd). Returns at once when it has ended already. The pid must be one we know runs, such
// as startDetached's answer: a pid of a process long gone may stand for another by now.
void waitForEnd(pid_t pid);

// True when a tracer (a debugger) is attached to this process.
bool isDebuggerPresent();

}  // namespace zandrel::platform
