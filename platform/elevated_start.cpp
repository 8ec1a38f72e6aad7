#include "platform/elevated_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "common/files.h"

namespace zandrel::platform {
namespace {

// The kernel's name of a process: the first 15 bytes of its program's file name.
std::string commandName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

std::string baseName(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, 15);
}

// The display as the elevated program must be told of it. A Wayland socket is named
// relative to the user's runtime folder, which the program must not use: its full path
// is handed on instead.
std::vector<std::string> displayVariables() {
    std::vector<std::string> variables;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "LANG", "LC_ALL"}) {
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') {
            variables.push_back(std::string(name) + "=" + value);
        }
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (wayland != nullptr && wayland[0] == '/') {
        variables.push_back(std::string("WAYLAND_DISPLAY=") + wayland);
    } else if (wayland != nullptr && wayland[0] != '\0' && runtime != nullptr &&
               runtime[0] == '/') {
        variables.push_back(std::string("WAYLAND_DISPLAY=") + runtime + "/" + wayland);
    }
    return variables;
}

}  // namespace

bool startElevated(const std::string& program, std::error_code& ec) {
    ec.clear();
    const char* configured = std::getenv("ZANDREL_ELEVATOR");
    const std::string elevator =
        configured != nullptr && configured[0] != '\0' ? configured : "/usr/bin/pkexec";
    // pkexec clears the environment; env puts back the display and nothing else.
    std::vector<std::string> command = {elevator, "/usr/bin/env"};
    for (std::string& variable : displayVariables()) {
        command.push_back(std::move(variable));
    }
    command.push_back(program);
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // Closed by the exec: its end tells that the elevator runs.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    UniqueFd startedRead(started[0]);
    UniqueFd startedWrite(started[1]);
    UniqueFd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent has other threads.
        if (nothing.valid()) {
            dup2(nothing.get(), STDIN_FILENO);
            dup2(nothing.get(), STDOUT_FILENO);
            dup2(nothing.get(), STDERR_FILENO);
        }
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        const int error = errno;
        files::writeAll(startedWrite.get(), &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    startedWrite.reset();
    nothing.reset();
    if (child < 0) {
        ec.assign(forkError, std::system_category());
        return false;
    }
    int execError = 0;
    const ssize_t got = files::retryOnInterrupt(
        [&] { return read(startedRead.get(), &execError, sizeof execError); });
    startedRead.reset();
    if (got > 0) {
        files::retryOnInterrupt([child] { return waitpid(child, nullptr, 0); });
        ec.assign(execError, std::system_category());
        return false;
    }
    // The elevator runs under its own name until the prompt is answered; then it either
    // ends (declined, failed) or becomes the program. Only then may this process go.
    const std::string elevatorName = baseName(elevator);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            ec = std::make_error_code(std::errc::operation_not_permitted);
            return false;
        }
        if (ended < 0 && errno != EINTR) {
            ec.assign(errno, std::system_category());
            return false;
        }
        const std::string name = commandName(child);
        if (!name.empty() && name != elevatorName) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace zandrel::platform
