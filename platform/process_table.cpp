#include "platform/process_table.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <optional>

#include "common/ascii_case.h"
#include "common/files.h"
#include "common/unique_fd.h"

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

std::vector<pid_t> allPids(std::error_code& ec) {
    ec.clear();
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        ec.assign(errno, std::system_category());
        return pids;
    }
    while (const dirent* entry = readdir(proc)) {
        if (const auto pid = pidFromName(entry->d_name)) {
            pids.push_back(*pid);
        }
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The parent from /proc/<pid>/stat, for a process that still runs (not a zombie): the
// fields after the command, whose name may hold spaces and parentheses, so they are found
// after the last ')'.
std::optional<pid_t> runningParentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) {
        return std::nullopt;
    }
    const char state = stat[close + 2];
    pid_t parent = 0;
    const char* start = stat.data() + close + 4;  // ") S " then the parent
    if (state == 'Z' || state == 'X' ||
        std::from_chars(start, stat.data() + stat.size(), parent).ec != std::errc()) {
        return std::nullopt;
    }
    return parent;
}

bool signalProcess(int process, int signal) {
    return syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
}

// Waits until the process behind the pidfd has ended, for at most `limit` (-1: no bound).
bool waitForEndOf(int process, int limit) {
    pollfd ended{process, POLLIN, 0};
    return files::retryOnInterrupt([&] { return poll(&ended, 1, limit); }) == 1;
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
    std::vector<pid_t> found;
    const std::vector<pid_t> pids = allPids(ec);
    const uid_t self = getuid();
    for (const pid_t pid : pids) {
        const std::string executable = executableOf(pid);
        const std::string_view fileName =
            std::string_view(executable).substr(executable.rfind('/') + 1);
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

std::vector<pid_t> descendantsOf(pid_t pid, std::error_code& ec) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
    for (const pid_t other : allPids(ec)) {
        if (const auto parent = runningParentOf(other)) {
            parents.emplace_back(other, *parent);
        }
    }
    std::vector<pid_t> found;
    std::vector<pid_t> generation = {pid};
    while (!generation.empty()) {
        std::vector<pid_t> next;
        for (const auto& [child, parent] : parents) {
            if (std::find(generation.begin(), generation.end(), parent) != generation.end()) {
                next.push_back(child);
            }
        }
        found.insert(found.end(), next.begin(), next.end());
        generation = std::move(next);
    }
    return found;
}

void endAndWait(const std::vector<pid_t>& pids, std::chrono::milliseconds patience) {
    // Through pidfds, opened before any signal: a pid that ends meanwhile may name another
    // process by the time it is signalled.
    std::vector<UniqueFd> processes;
    for (const pid_t pid : pids) {
        UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        if (process.valid() && signalProcess(process.get(), SIGTERM)) {
            processes.push_back(std::move(process));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (const UniqueFd& process : processes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!waitForEndOf(process.get(), static_cast<int>(std::max<long long>(left.count(), 0))) &&
            signalProcess(process.get(), SIGKILL)) {
            waitForEndOf(process.get(), -1);
        }
    }
}

}  // namespace zandrel::platform
