#pragma once

#include <sys/types.h>

#include <stop_token>
#include <string>
#include <string_view>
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

// A program run to its end from a worker thread: standard input on /dev/null, its
// standard output and errors collected, no other descriptor of ours, its own session (so
// a stop ends the program and whatever it started), signals as at a fresh start. The
// environment is ours with `environmentEntries` ("NAME=VALUE") in place of entries of
// their names; it starts in workingFolder (ours when empty). A stop sends SIGTERM to its
// session and waits for it.
struct ProgramRun {
    int exitStatus = -1;  // its exit code; -1 when it did not start or a signal ended it
    bool stopped = false;
    std::string output;
    std::string errors;
};
ProgramRun runToEnd(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environmentEntries,
                    const std::string& workingFolder, std::stop_token stop, std::error_code& ec);

// The executable file that a shell would run for the name, looked up in $PATH; empty
// when there is none.
std::string findProgram(std::string_view name);

// True when a tracer (a debugger) is attached to this process.
bool isDebuggerPresent();

}  // namespace zandrel::platform
