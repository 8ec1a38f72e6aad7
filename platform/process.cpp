#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

#include "common/files.h"

namespace zandrel::platform {
namespace {

// All the child needs, made before the start: until its exec the child runs on our
// memory, so it may make system calls only.
struct ChildPlan {
    char* const* args = nullptr;
    char* const* environment = nullptr;
    int nothing = -1;  // /dev/null
    int output = -1;
    int errors = -1;
    int passed = -1;
    const char* workingFolder = nullptr;
    bool ownSession = false;
    bool endsWithParent = false;
    pid_t parent = -1;
    volatile int* execError = nullptr;
};

// Runs in the child between vfork and exec. The starting thread waits, with every signal
// blocked, so no handler of ours can run here; the child puts every signal back to its
// default before it lets them through.
[[noreturn]] void runChild(const ChildPlan& plan) {
    prctl(PR_SET_NAME, kStartingChildName);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &standard, nullptr);
        }
    }
    if (plan.endsWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != plan.parent) {
            _exit(127);
        }
    }
    if (plan.ownSession) {
        setsid();
    }
    dup2(plan.nothing, STDIN_FILENO);
    dup2(plan.output, STDOUT_FILENO);
    dup2(plan.errors, STDERR_FILENO);
    unsigned firstClosed = 3;
    if (plan.passed >= 0) {
        if (plan.passed == 3) {
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(plan.passed, 3);
        }
        firstClosed = 4;
    }
    close_range(firstClosed, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.workingFolder == nullptr || chdir(plan.workingFolder) == 0) {
        execve(plan.args[0], plan.args, plan.environment);
    }
    *plan.execError = errno;
    _exit(127);
}

// Our environment with `entry` ("NAME=VALUE") in place of any entry of that name.
std::vector<char*> environmentWith(const std::string& entry) {
    std::vector<char*> variables;
    std::string_view name;
    if (!entry.empty()) {
        name = std::string_view(entry).substr(0, entry.find('=') + 1);
        variables.push_back(const_cast<char*>(entry.c_str()));
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (name.empty() || std::string_view(*variable).rfind(name, 0) != 0) {
            variables.push_back(*variable);
        }
    }
    variables.push_back(nullptr);
    return variables;
}

}  // namespace

pid_t startChild(const ChildStart& start, std::error_code& ec) {
    ec.clear();
    if (start.argv.empty()) {
        ec.assign(EINVAL, std::system_category());
        return -1;
    }
    std::vector<char*> args;
    for (const auto& argument : start.argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<char*> environment = environmentWith(start.environmentEntry);
    const UniqueFd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing.valid()) {
        ec = files::lastError();
        return -1;
    }
    // Written by the child when its exec fails: it shares our memory until then.
    volatile int execError = 0;
    const ChildPlan plan{
        .args = args.data(),
        .environment = environment.data(),
        .nothing = nothing.get(),
        .output = start.standardOutput >= 0 ? start.standardOutput : nothing.get(),
        .errors = start.standardError >= 0 ? start.standardError : nothing.get(),
        .passed = start.passedDescriptor,
        .workingFolder = start.workingFolder.empty() ? nullptr : start.workingFolder.c_str(),
        .ownSession = start.ownSession,
        .endsWithParent = start.endsWithStartingThread,
        .parent = getpid(),
        .execError = &execError};
    // vfork rather than fork: the child borrows our memory until its exec instead of
    // copying the page tables of a process that may hold hundreds of megabytes.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = vfork();
    if (child == 0) {
        runChild(plan);
    }
    const int startError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        ec.assign(startError, std::system_category());
        return -1;
    }
    if (execError != 0) {
        files::retryOnInterrupt([child] { return waitpid(child, nullptr, 0); });
        ec.assign(execError, std::system_category());
        return -1;
    }
    return child;
}

void reapWhenItEnds(pid_t child) {
    try {
        std::thread([child] {
            files::retryOnInterrupt([child] { return waitpid(child, nullptr, 0); });
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the child stays a zombie until init takes it over from us.
    }
}

pid_t startDetached(const std::vector<std::string>& argv, std::error_code& ec) {
    const pid_t child = startChild({.argv = argv, .ownSession = true}, ec);
    if (child > 0) {
        reapWhenItEnds(child);
    }
    return child;
}

OwnedChild startOwnedChild(const std::vector<std::string>& argv,
                           const std::string& environmentEntry, std::error_code& ec) {
    ec.clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return {};
    }
    UniqueFd output(ends[0]);
    const UniqueFd childOutput(ends[1]);
    const pid_t child = startChild({.argv = argv,
                                    .ownSession = true,
                                    .endsWithStartingThread = true,
                                    .environmentEntry = environmentEntry,
                                    .standardOutput = childOutput.get()},
                                   ec);
    if (child < 0) {
        return {};
    }
    return {child, std::move(output)};
}

// Needs the pid of a successful start, as kill takes -1 to mean every process it may signal. The
// wait lasts until the child has really ended, however long it takes over SIGTERM.
void endOwnedChild(pid_t pid) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ProgramRun runToEnd(const std::vector<std::string>& argv, const std::string& environmentEntry,
                    const std::string& workingFolder, std::stop_token stop, std::error_code& ec,
                    UniqueFd passed) {
    ec.clear();
    ProgramRun run;
    int outputEnds[2];
    if (pipe2(outputEnds, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return run;
    }
    UniqueFd output(outputEnds[0]);
    UniqueFd childOutput(outputEnds[1]);
    int errorEnds[2];
    if (pipe2(errorEnds, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return run;
    }
    UniqueFd errors(errorEnds[0]);
    UniqueFd childErrors(errorEnds[1]);
    const pid_t child = startChild({.argv = argv,
                                    .ownSession = true,
                                    .environmentEntry = environmentEntry,
                                    .standardOutput = childOutput.get(),
                                    .standardError = childErrors.get(),
                                    .passedDescriptor = passed.get(),
                                    .workingFolder = workingFolder},
                                   ec);
    childOutput.reset();
    childErrors.reset();
    passed.reset();
    if (child < 0) {
        return run;
    }
    // The child leads its own session: a stop ends it and what it started.
    std::stop_callback ending(stop, [child] { kill(-child, SIGTERM); });
    pollfd ends[2] = {{output.get(), POLLIN, 0}, {errors.get(), POLLIN, 0}};
    std::string* const sinks[2] = {&run.output, &run.errors};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (files::retryOnInterrupt([&] { return poll(ends, 2, -1); }) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            const ssize_t got =
                files::retryOnInterrupt([&] { return read(ends[i].fd, buffer, sizeof buffer); });
            if (got <= 0) {
                ends[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    int status = 0;
    files::retryOnInterrupt([&] { return waitpid(child, &status, 0); });
    run.stopped = stop.stop_requested();
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string findProgram(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return {};
    }
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

void waitForEnd(pid_t pid) {
    const UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!process.valid()) {
        return;  // ended (and reaped) already
    }
    pollfd ended{process.get(), POLLIN, 0};
    files::retryOnInterrupt([&] { return poll(&ended, 1, -1); });
}

bool isDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    const std::string key = "TracerPid:";
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            // The kernel writes 0 when nobody traces: "TracerPid:" followed by a tab and 0 gives
            // false, and by 4321 gives true.
            return std::stol(line.substr(key.size())) != 0;
        }
    }
    return false;
}

}  // namespace zandrel::platform
