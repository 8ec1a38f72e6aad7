#include "platform/elevated_start.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/files.h"
#include "common/unique_fd.h"
#include "platform/process.h"

namespace zandrel::platform {
namespace {

// pkexec clears the environment; env puts back the display and nothing else.
constexpr const char* kEnvProgram = "/usr/bin/env";
// pkexec's status for a dismissed prompt; env's for a program it cannot find.
constexpr int kDismissedStatus = 126;
constexpr int kNotFoundStatus = 127;
// While the prompt is up its answer is an event; this only bounds the wait for an
// elevator that keeps our descriptor past its exec.
constexpr int kPromptCheckMs = 1000;
// After the answer, env runs for a moment before it starts the program: the name is
// looked at again after 1, 2, 4 ... ms, never more than this apart.
constexpr int kLongestStepMs = 64;

class ElevationCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "elevation"; }
    std::string message(int value) const override {
        switch (static_cast<ElevationError>(value)) {
            case ElevationError::declined:
                return "the request for administrator rights was declined";
            case ElevationError::notGranted:
                return "administrator rights were not granted (not authorised, or no "
                       "authentication agent to ask)";
            case ElevationError::programNotStarted:
                return "the program could not be run with administrator rights";
        }
        return "unknown elevation error";
    }
};

// The kernel's name of a process (also of one that has ended and is not yet reaped): the
// first 15 bytes of its program's file name.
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

// How far the child has got along elevator → env → program, by its name. exec keeps the
// pid, so it is the same child throughout; until its first exec has completed it bears
// the start's own name, not ours (lumvane elevates lumvane).
enum class Stage { elevator, env, program };

Stage stageOf(const std::string& name, const std::string& elevatorName) {
    if (name.empty() || name == kStartingChildName || name == elevatorName) {
        return Stage::elevator;
    }
    return name == baseName(kEnvProgram) ? Stage::env : Stage::program;
}

// What an ended child says, from the name it ended under and its status: whatever a
// program that ran did, it ran.
bool outcome(Stage stage, const siginfo_t& ended, std::error_code& ec) {
    const bool exited = ended.si_code == CLD_EXITED;
    switch (stage) {
        case Stage::program:
            return true;
        case Stage::env:
            ec = exited && ended.si_status == kNotFoundStatus
                     ? std::error_code(ENOENT, std::system_category())
                     : make_error_code(ElevationError::programNotStarted);
            return false;
        case Stage::elevator:
            ec = make_error_code(exited && ended.si_status == kDismissedStatus
                                     ? ElevationError::declined
                                     : ElevationError::notGranted);
            return false;
    }
    return false;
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

const std::error_category& elevationCategory() {
    static const ElevationCategory category;
    return category;
}

std::error_code make_error_code(ElevationError error) {
    return {static_cast<int>(error), elevationCategory()};
}

bool startElevated(const std::string& program, std::error_code& ec) {
    ec.clear();
    const char* configured = std::getenv("ZANDREL_ELEVATOR");
    const std::string elevator =
        configured != nullptr && configured[0] != '\0' ? configured : "/usr/bin/pkexec";
    std::vector<std::string> command = {elevator, kEnvProgram};
    for (std::string& variable : displayVariables()) {
        command.push_back(std::move(variable));
    }
    command.push_back(program);

    // The elevator gets the write end as its descriptor 3. pkexec marks every descriptor
    // above the standard ones close-on-exec once the prompt has been answered, so the read
    // end comes to its end when the elevator starts env or ends: the answer, as an event.
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        ec = files::lastError();
        return false;
    }
    UniqueFd answerRead(answer[0]);
    UniqueFd answerWrite(answer[1]);
    const pid_t child = startChild({.argv = command, .passedDescriptor = answerWrite.get()}, ec);
    answerWrite.reset();
    if (child < 0) {
        return false;
    }
    // Unreaped until the outcome is known, so the pid and its name stay the child's; the
    // descriptor wakes us when it ends (the system call: Debian 12's C library declares
    // pidfd_open without C linkage).
    const UniqueFd childEnd(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    const std::string elevatorName = baseName(elevator);
    int stepMs = 1;
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 &&
            errno != EINTR) {
            ec = files::lastError();
            return false;
        }
        const Stage stage = stageOf(commandName(child), elevatorName);
        if (ended.si_pid == child) {
            files::retryOnInterrupt(
                [&] { return waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED); });
            return outcome(stage, ended, ec);
        }
        if (stage == Stage::program) {
            reapWhenItEnds(child);
            return true;
        }
        pollfd waits[] = {{.fd = answerRead.get(), .events = POLLIN, .revents = 0},
                          {.fd = childEnd.get(), .events = POLLIN, .revents = 0}};
        const bool answered = !answerRead.valid();
        const int ready = poll(waits, 2, answered ? stepMs : kPromptCheckMs);
        if (answered) {
            stepMs = std::min(stepMs * 2, kLongestStepMs);
        } else if (ready > 0 && waits[0].revents != 0) {
            answerRead.reset();
        }
    }
}

}  // namespace zandrel::platform
