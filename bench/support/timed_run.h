#pragma once

// Runs a program as a whole process and times it, for the benchmarks.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace zandrel::bench {

struct TimedRun {
    double seconds = 0;
    int status = -1;  // exit status, or -1 when it did not end normally
    std::chrono::steady_clock::time_point started;  // just before the program's start
};

// Runs argv with the current environment, its standard output into the file given and its
// standard error into /dev/null, and waits for it.
inline TimedRun timedRun(std::vector<std::string> argv, const std::string& output = "/dev/null") {
    std::vector<char*> pointers;
    for (std::string& part : argv) {
        pointers.push_back(part.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    TimedRun result;
    const auto start = std::chrono::steady_clock::now();
    result.started = start;
    pid_t child = -1;
    if (posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

}  // namespace zandrel::bench
