#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

pid_t startDetached(const std::vector<std::string>& argv, std::error_code& ec) {
    ec.clear();
    if (argv.empty()) {
        ec.assign(EINVAL, std::system_category());
        return -1;
    }
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);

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
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    const std::string_view name =
        std::string_view(environmentEntry).substr(0, environmentEntry.find('=') + 1);
    std::vector<char*> envp = {const_cast<char*>(environmentEntry.c_str())};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).rfind(name, 0) != 0) {
            envp.push_back(*variable);
        }
    }
    envp.push_back(nullptr);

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
            return std::stol(line.substr(key.size())) != 0;
        }
    }
    return false;
}

}  // namespace zandrel::platform
