#pragma once

// lumvane in the benchmark's own process (its start-up object and main window): private XDG
// folders, a program folder of the build's deliverables, and what the view's benchmarks read.
// Needs ZANDREL_BIN_DIR.

#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/small_fonts.h"
#include "common/path_join.h"
#include "common/tree_delete.h"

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
    ~LumvaneFolders() { deleteTree(root); }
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

// Resident memory of this process's WebKit web processes, in MiB: all of them, or only the
// youngest, the one the last navigation went to (the engine may start one per navigation,
// and the one it leaves may take a while to end).
inline double webProcessMib(bool youngestOnly = false) {
    namespace fs = std::filesystem;
    double kib = 0;
    unsigned long long youngest = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        std::string name;
        long parent = -1;
        long rss = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) {
                name = line.substr(6);
            } else if (line.rfind("PPid:", 0) == 0) {
                parent = std::atol(line.c_str() + 5);
            } else if (line.rfind("VmRSS:", 0) == 0) {
                rss = std::atol(line.c_str() + 6);
            }
        }
        if (parent != getpid() || name.find("WebKitWebProces") != 0) {
            continue;
        }
        if (!youngestOnly) {
            kib += static_cast<double>(rss);
            continue;
        }
        // The start time is the 22nd field of stat, the 20th after the name's ")".
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 20 && fields >> field; ++i) {
        }
        const unsigned long long started = std::strtoull(field.c_str(), nullptr, 10);
        if (started >= youngest) {
            youngest = started;
            kib = static_cast<double>(rss);
        }
    }
    return kib / 1024;
}

}  // namespace zandrel::bench
