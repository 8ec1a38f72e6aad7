#pragma once

#include <sys/types.h>

#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/unique_fd.h"

namespace zandrel::platform {

// How a child is started. Every start of the product goes through startChild: it shares
// our memory until the exec (so a start from a big process copies none of it), gives the
// child signals as at a fresh start, standard input and errors on /dev/null and no
// descriptor of ours but the ones named here.
struct ChildStart {
    std::vector<std::string> argv = {};  // argv[0] is the program's path
    bool ownSession = false;
    // SIGTERM from the kernel when the thread that starts it ends.
    bool endsWithStartingThread = false;
    // "NAME=VALUE" in place of any entry of that name in our environment; empty: ours.
    std::string environmentEntry = {};
    int standardOutput = -1;         // -1: /dev/null
    int standardError = -1;          // -1: /dev/null
    int passedDescriptor = -1;       // becomes the child's descriptor 3; -1: none
    std::string workingFolder = {};  // empty: ours
};
// Returns the child's pid; on failure -1 with ec holding the errno of the start (an exec
// that failed included, the child then reaped).
pid_t startChild(const ChildStart& start, std::error_code& ec);
// The kernel's name of a child of startChild until its exec has completed (the start
// returns a moment before), so that a watcher never takes our own name, which it would
// otherwise inherit, for that of the program it becomes.
inline constexpr char kStartingChildName[] = "zandrel-start";

// Reaps a child of startChild whenever it ends, on a thread of its own, so that nothing
// waits for it and no zombie is left.
void reapWhenItEnds(pid_t child);

// Starts a program without waiting for it: its own session and reaped by us when it
// ends (reapWhenItEnds). Returns its pid; on failure -1 with ec holding the errno of the
// start.
pid_t startDetached(const std::vector<std::string>& argv, std::error_code& ec);

// A child that ends with us: its own session, SIGTERM from the kernel when the thread that
// started it ends (so start it from the main thread). Its environment is ours with
// `environmentEntry` ("NAME=VALUE") in place of any entry of that name; its standard
// output comes back as a pipe.
struct OwnedChild {
    pid_t pid = -1;   // -1 when it could not start (ec holds the errno)
    UniqueFd output;  // the read end of its standard output
};
OwnedChild startOwnedChild(const std::vector<std::string>& argv,
                           const std::string& environmentEntry, std::error_code& ec);
// Ends a child of startOwnedChild with SIGTERM and reaps it.
void endOwnedChild(pid_t pid);

// A program started by startChild and run to its end from a worker thread: its standard
// output and errors collected, its own session (so a stop ends the program and whatever it
// started), `environmentEntry` as startChild takes it, started in workingFolder (ours when
// empty). A stop sends SIGTERM to its session and waits for it.
// A passed descriptor becomes the program's descriptor 3 and is closed here once it started.
struct ProgramRun {
    int exitStatus = -1;  // its exit code; -1 when it did not start or a signal ended it
    bool stopped = false;
    std::string output;
    std::string errors;
};
ProgramRun runToEnd(const std::vector<std::string>& argv, const std::string& environmentEntry,
                    const std::string& workingFolder, std::stop_token stop, std::error_code& ec,
                    UniqueFd passed = {});

// The executable file that a shell would run for the name, looked up in $PATH; empty
// when there is none.
std::string findProgram(std::string_view name);

// Waits until a process that need not be our child has ended, taking no CPU meanwhile (a
// pidfd). Returns at once when it has ended already. The pid must be one just seen running
// (in /proc, say): a pid of a process long gone may stand for another by now. For a child of
// our own, runToEnd waits without that risk.
void waitForEnd(pid_t pid);

// True when a tracer (a debugger) is attached to this process.
bool isDebuggerPresent();

}  // namespace zandrel::platform
