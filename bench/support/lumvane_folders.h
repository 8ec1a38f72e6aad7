#pragma once

// lumvane in the benchmark's own process (its start-up object and main window): private XDG
// folders, a program folder of the build's deliverables, and what the view's benchmarks read.
// Needs ZANDREL_BIN_DIR.

#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/small_fonts.h"
#include "common/path_join.h"
#include "common/tree_delete.h"
#include "platform/process_table.h"

namespace zandrel::bench {

// Private XDG folders, and a program folder whose deliverables are those of the build and
// whose store holds count links to small system fonts.
struct LumvaneFolders {
    std::string root;
    std::string program;
    std::string store;

    explicit LumvaneFolders(int count) {
        namespace fs = std::filesystem;
        const auto makeFolder = [](const std::string& path) {
            fs::create_directories(path);
            return path;
        };
        std::string pattern = "/tmp/zandrel-bench-XXXXXX";
        root = mkdtemp(pattern.data());
        for (const auto& [variable, name] : {std::pair{"HOME", "home"},
                                             {"XDG_CONFIG_HOME", "config"},
                                             {"XDG_DATA_HOME", "data"},
                                             {"XDG_CACHE_HOME", "cache"},
                                             {"XDG_RUNTIME_DIR", "runtime"}}) {
            setenv(variable, makeFolder(joinPath(root, name)).c_str(), 1);
        }
        fs::permissions(joinPath(root, "runtime"), fs::perms::owner_all);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        program = makeFolder(joinPath(root, "program")) + "/";
        for (const auto& entry : fs::directory_iterator(ZANDREL_BIN_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "donwtmp" || name == "lianshiziti" || name == "vizoze.ini") {
                continue;
            }
            fs::create_symlink(entry.path(), program + entry.path().filename().string());
        }
        makeFolder(program + "donwtmp");
        store = makeFolder(program + "lianshiziti");
        const std::vector<std::string> sources =
            count > 0 ? smallSystemFonts() : std::vector<std::string>{};
        for (int i = 0; i < count; ++i) {
            const std::string& source = sources[static_cast<size_t>(i) % sources.size()];
            fs::copy_file(
                source,
                joinPath(store, std::to_string(i) + "-" + fs::path(source).filename().string()),
                fs::copy_options::create_hard_links);
        }
    }
    // Deletes the folders once nothing this process started writes there any more.
    ~LumvaneFolders();
    LumvaneFolders(const LumvaneFolders&) = delete;
    LumvaneFolders& operator=(const LumvaneFolders&) = delete;
};

// Lets the main loop work for a while.
inline void pumpFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// A process as /proc/PID/stat gives it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;  // its first 15 characters
    char state = '?';
    unsigned long long started = 0;  // clock ticks after boot
    double residentMib = 0;
};

inline std::vector<ProcessEntry> processes() {
    namespace fs = std::filesystem;
    std::vector<ProcessEntry> found;
    const double pageMib = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        std::ifstream statFile(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;  // ended meanwhile
        }
        // After the name: the state, the parent, ..., the start time (the 20th) and the
        // resident pages (the 22nd).
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> values;
        for (std::string field; values.size() < 22 && fields >> field;) {
            values.push_back(field);
        }
        if (values.size() < 22) {
            continue;
        }
        ProcessEntry process;
        process.pid = std::atoi(pid.c_str());
        process.name = stat.substr(open + 1, close - open - 1);
        process.state = values[0][0];
        process.parent = std::atoi(values[1].c_str());
        process.started = std::strtoull(values[19].c_str(), nullptr, 10);
        process.residentMib = std::strtod(values[21].c_str(), nullptr) * pageMib;
        found.push_back(std::move(process));
    }
    return found;
}

// Resident memory of this process's WebKit web processes, in MiB: all of them, or only the
// youngest, the one the last navigation went to (the engine may start one per navigation,
// and the one it leaves may take a while to end).
inline double webProcessMib(bool youngestOnly = false) {
    double mib = 0;
    unsigned long long youngest = 0;
    for (const ProcessEntry& process : processes()) {
        if (process.parent != getpid() || process.name.find("WebKitWebProces") != 0) {
            continue;
        }
        if (!youngestOnly) {
            mib += process.residentMib;
        } else if (process.started >= youngest) {
            youngest = process.started;
            mib = process.residentMib;
        }
    }
    return mib;
}

// Ends what this process started and what those started in turn (the web engine's helpers,
// the catalogue server and the programs it runs), and waits until each has ended: until
// then they write into the folders (the engine's data, npm's logs), also after these are
// deleted. Each is asked to end as the session's end would ask it.
inline void endDescendants() {
    std::error_code ec;
    for (std::vector<pid_t> living = platform::descendantsOf(getpid(), ec); !living.empty();
         living = platform::descendantsOf(getpid(), ec)) {
        platform::endAndWait(living, std::chrono::minutes(1));
    }
}

inline LumvaneFolders::~LumvaneFolders() {
    endDescendants();
    deleteTree(root);
}

// Prints the load average after the rounds, deletes the folders and ends the process at
// once: the window's teardown waits for nothing that is measured.
[[noreturn]] inline void endBenchmark(std::unique_ptr<LumvaneFolders> folders, int status) {
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fflush(stdout);
    folders.reset();
    _exit(status);
}

}  // namespace zandrel::bench
