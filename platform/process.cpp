#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

extern char** environ;

namespace zandrel::platform {
namespace {

// What the grandchild reports through the pipe: its pid, then an errno if exec failed.
struct StartReport {
    pid_t pid = -1;
    int error = 0;
};

void writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

// Runs in the grandchild, after fork: only async-signal-safe calls from here on.
[[noreturn]] void execDetached(char* const* args, int reportFd) {
    const pid_t self = getpid();
    writeAll(reportFd, &self, sizeof self);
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
    writeAll(reportFd, &error, sizeof error);
    _exit(127);
}

size_t readAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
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
    const pid_t child = fork();
    if (child < 0) {
        ec.assign(errno, std::system_category());
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (child == 0) {
        // The middle process only lets go: its child is re-parented to init.
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execDetached(args.data(), report[1]);
        }
        if (grandchild < 0) {
            const int error = errno;
            const pid_t none = -1;
            writeAll(report[1], &none, sizeof none);
            writeAll(report[1], &error, sizeof error);
        }
        _exit(0);
    }
    close(report[1]);
    StartReport result;
    const bool gotPid = readAll(report[0], &result.pid, sizeof result.pid) == sizeof result.pid;
    const bool execFailed = readAll(report[0], &result.error, sizeof result.error) > 0;
    close(report[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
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

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        ec.assign(errno, std::system_category());
        return {};
    }
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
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
        dup2(nothing, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        close_range(3, ~0U, 0);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    const int forkError = errno;
    close(output[1]);
    if (nothing >= 0) {
        close(nothing);
    }
    if (child < 0) {
        close(output[0]);
        ec.assign(forkError, std::system_category());
        return {};
    }
    return {child, output[0]};
}

void endOwnedChild(pid_t pid) {
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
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
