/*
 * Finds processes by walking /proc, reading each one's executable link and status, and kills a
 * process by pid. processesNamed gathers the numeric entries, sorts them and keeps those whose
 * file name and real user match. Processes may end during the walk, so one that can no longer be
 * read is left out instead of failing the search; ec is set there only when /proc cannot be
 * opened.
 */
#include "platform/process_table.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <optional>

#include "common/ascii_case.h"

namespace zandrel::platform {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

std::optional<pid_t> pidFromName(std::string_view name) {
    pid_t pid = 0;
    // The whole name must be a number: "123" gives 123, while "self" and "12a" give nothing.
    // from_chars accepts a minus sign, hence the test for pid <= 0.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

std::string readLink(const std::string& path) {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it and is doubled for another try.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The real user id from /proc/<pid>/status; the process may be gone by now.
std::optional<uid_t> realUserOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = "Uid:";
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            // The line lists several ids with the real one first: after "Uid:", the numbers 1000
            // and 0 give 1000.
            const size_t first = line.find_first_not_of(" \t", key.size());
            uid_t uid = 0;
            if (first != std::string::npos &&
                std::from_chars(line.data() + first, line.data() + line.size(), uid).ec ==
                    std::errc()) {
                return uid;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::string executableOf(pid_t pid) {
    std::string path = readLink("/proc/" + std::to_string(pid) + "/exe");
    if (path.ends_with(kDeletedMark)) {
        path.resize(path.size() - kDeletedMark.size());
    }
    return path;
}

std::string ownExecutable() {
    return executableOf(getpid());
}

std::vector<pid_t> processesNamed(std::string_view name, std::error_code& ec) {
    ec.clear();
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        ec.assign(errno, std::system_category());
        return found;
    }
    std::vector<pid_t> pids;
    while (const dirent* entry = readdir(proc)) {
        if (const auto pid = pidFromName(entry->d_name)) {
            pids.push_back(*pid);
        }
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());

    const uid_t self = getuid();
    for (const pid_t pid : pids) {
        const std::string executable = executableOf(pid);
        // "/usr/bin/app" gives "app". Without a slash, npos + 1 wraps to 0 and the whole text is
        // used.
        const std::string_view fileName =
            std::string_view(executable).substr(executable.rfind('/') + 1);
        // The user is looked up last, so the status file is opened only for processes whose name
        // already matches.
        if (!executable.empty() && equalsIgnoringAsciiCase(fileName, name) &&
            realUserOf(pid) == self) {
            found.push_back(pid);
        }
    }
    return found;
}

void killProcess(pid_t pid, std::error_code& ec) {
    ec.clear();
    // kill takes 0 and negative numbers for process groups or for everything it may signal, so
    // they are turned away.
    if (pid <= 0) {
        ec.assign(EINVAL, std::system_category());
        return;
    }
    if (kill(pid, SIGKILL) != 0) {
        ec.assign(errno, std::system_category());
    }
}

}  // namespace zandrel::platform
