#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

extern char** environ;

#include "common/files.h"

namespace zandrel::platform {
namespace {

// What the grandchild reports through the pipe: its pid, then an errno if exec failed.
struct StartReport {
    pid_t pid = -1;
    int error = 0;
};

// Runs in the grandchild, after fork: only async-signal-safe calls from here on.
[[noreturn]] void execDetached(char* const* args, int reportFd) {
    const pid_t self = getpid();
    files::writeAll(reportFd, &self, sizeof self);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
    }
    // Everything above the standard streams goes at exec, the report pipe included.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args);
    const int error = errno;
    files::writeAll(reportFd, &error, sizeof error);
    _exit(127);
}

// Our environment with the entries ("NAME=VALUE") in place of any of their names; points
// into the entries and environ, which must outlive it.
std::vector<char*> environmentWith(const std::vector<std::string>& entries) {
    std::vector<char*> envp;
    for (const std::string& entry : entries) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view present(*variable);
        bool replaced = false;
        for (const std::string& entry : entries) {
            const std::string_view name = std::string_view(entry).substr(0, entry.find('=') + 1);
            replaced = replaced || present.rfind(name, 0) == 0;
        }
        if (!replaced) {
            envp.push_back(*variable);
        }
    }
    envp.push_back(nullptr);
    return envp;
}

std::vector<char*> argumentsOf(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

}  // namespace

pid_t startDetached(const std::vector<std::string>& argv, std::error_code& ec) {
    ec.clear();
    if (argv.empty()) {
        ec.assign(EINVAL, std::system_category());
        return -1;
    }
    std::vector<char*> args = argumentsOf(argv);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        ec.assign(errno, std::system_category());
        return -1;
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    const pid_t child = fork();
    if (child < 0) {
        ec.assign(errno, std::system_category());
        return -1;
    }
    if (child == 0) {
        // The middle process only lets go: its child is re-parented to init.
        reportRead.reset();
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execDetached(args.data(), reportWrite.get());
        }
        if (grandchild < 0) {
            const int error = errno;
            const pid_t none = -1;
            files::writeAll(reportWrite.get(), &none, sizeof none);
            files::writeAll(reportWrite.get(), &error, sizeof error);
        }
        _exit(0);
    }
    reportWrite.reset();
    StartReport result;
    const bool gotPid =
        files::readUpTo(reportRead.get(), &result.pid, sizeof result.pid) == sizeof result.pid;
    const bool execFailed =
        files::readUpTo(reportRead.get(), &result.error, sizeof result.error) > 0;
    reportRead.reset();
    files::retryOnInterrupt([child] { return waitpid(child, nullptr, 0); });
    if (!gotPid || execFailed || result.pid < 0) {
        ec.assign(execFailed ? result.error : ECHILD, std::system_category());
        return -1;
    }
    return result.pid;
}

OwnedChild startOwnedChild(const std::vector<std::string>& argv,
                           const std::string& environmentEntry, std::error_code& ec) {
    ec.clear();
    if (argv.empty()) {
        ec.assign(EINVAL, std::system_category());
        return {};
    }
    std::vector<char*> args = argumentsOf(argv);
    const std::vector<std::string> entries = {environmentEntry};
    std::vector<char*> envp = environmentWith(entries);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    UniqueFd output(ends[0]);
    UniqueFd childOutput(ends[1]);
    const UniqueFd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent has other threads.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &standard, nullptr);
        dup2(nothing.get(), STDIN_FILENO);
        dup2(childOutput.get(), STDOUT_FILENO);
        dup2(nothing.get(), STDERR_FILENO);
        close_range(3, ~0U, 0);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (child < 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    return {child, std::move(output)};
}

void endOwnedChild(pid_t pid) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ProgramRun runToEnd(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environmentEntries,
                    const std::string& workingFolder, std::stop_token stop, std::error_code& ec) {
    ec.clear();
    ProgramRun run;
    if (argv.empty()) {
        ec.assign(EINVAL, std::system_category());
        return run;
    }
    std::vector<char*> args = argumentsOf(argv);
    std::vector<char*> envp = environmentWith(environmentEntries);
    int outputEnds[2];
    int errorEnds[2];
    if (pipe2(outputEnds, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return run;
    }
    UniqueFd output(outputEnds[0]);
    UniqueFd childOutput(outputEnds[1]);
    if (pipe2(errorEnds, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return run;
    }
    UniqueFd errors(errorEnds[0]);
    UniqueFd childErrors(errorEnds[1]);
    // Tells the child's exec failure from its exit code: an errno, or nothing at exec.
    int reportEnds[2];
    if (pipe2(reportEnds, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return run;
    }
    UniqueFd reportRead(reportEnds[0]);
    UniqueFd reportWrite(reportEnds[1]);
    const UniqueFd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent has other threads.
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &standard, nullptr);
        sigaction(SIGPIPE, &standard, nullptr);
        dup2(nothing.get(), STDIN_FILENO);
        dup2(childOutput.get(), STDOUT_FILENO);
        dup2(childErrors.get(), STDERR_FILENO);
        // The report pipe stays (close-on-exec) so an exec failure can be told.
        close_range(3, static_cast<unsigned>(reportWrite.get()) - 1, 0);
        close_range(static_cast<unsigned>(reportWrite.get()) + 1, ~0U, 0);
        if (workingFolder.empty() || chdir(workingFolder.c_str()) == 0) {
            execve(args[0], args.data(), envp.data());
        }
        const int error = errno;
        files::writeAll(reportWrite.get(), &error, sizeof error);
        _exit(127);
    }
    if (child < 0) {
        ec = files::lastError();
        return run;
    }
    childOutput.reset();
    childErrors.reset();
    reportWrite.reset();
    int execError = 0;
    if (files::readUpTo(reportRead.get(), &execError, sizeof execError) == sizeof execError) {
        files::retryOnInterrupt([child] { return waitpid(child, nullptr, 0); });
        ec.assign(execError, std::system_category());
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

bool isDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    const std::string key = "TracerPid:";
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stol(line.substr(key.size())) != 0;
        }
    }
    return false;
}

}  // namespace zandrel::platform
