/*
 * Gives a test its own folder tree and environment, runs programs in it, and reads back what they
 * leave in files, in fontconfig's lists and in the kernel's lock table. The constructor points the
 * process's environment at the new folders, and runProgram hands that environment on, so a TempXdg
 * has to exist before the programs that should use it are started.
 */
#include "tests/support/temp_xdg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/names.h"
#include "common/path_join.h"
#include "common/tree_delete.h"
#include "platform/single_instance.h"

extern char** environ;

namespace zandrel::test {

TempXdg::TempXdg() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
        "/zandrel-test-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // makeFolder builds on root_, so this comes before the first folder.
    root_ = pattern;
    dirs_.home = makeFolder("home");
    dirs_.configHome = makeFolder("config");
    dirs_.dataHome = makeFolder("data");
    dirs_.cacheHome = makeFolder("cache");
    dirs_.runtimeDir = makeFolder("runtime");
    // makeFolder creates with 0755, but a runtime folder must be open to its owner alone.
    chmod(dirs_.runtimeDir.c_str(), 0700);
    setenv("HOME", dirs_.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dirs_.configHome.c_str(), 1);
    setenv("XDG_DATA_HOME", dirs_.dataHome.c_str(), 1);
    setenv("XDG_CACHE_HOME", dirs_.cacheHome.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dirs_.runtimeDir.c_str(), 1);
    // A test must never reach the real session's display or services.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TempXdg::~TempXdg() {
    deleteTree(root_);
}

// Creates only the last part of the name: "program/lumload" needs "program" to be there already.
std::string TempXdg::makeFolder(const std::string& name) const {
    const std::string path = joinPath(root_, name);
    mkdir(path.c_str(), 0755);
    return path;
}

RunResult runProgram(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    // Close-on-exec shuts the child's own copies of both pipe ends; the duplicates made as 1 and 2
    // stay open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = -1;
    const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the read loop below would never see the end of the
    // output.
    close(pipeEnds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t count = 0;
    // Output is drained before waiting: a child that fills the pipe blocks until someone reads,
    // and would never exit.
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<size_t>(count));
    }
    close(pipeEnds[0]);
    // Nothing was started, so there is no child to wait for and status stays -1.
    if (failed != 0) {
        result.output += "spawn failed";
        return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exit code of 3 gives 3; an end by SIGTERM, signal 15, gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string freshFcList() {
    return runProgram({"fc-list", ":", "file"}).output;
}

std::string freshFcFamilies() {
    return runProgram({"fc-list", ":", "family"}).output;
}

bool singleInstanceLockHeld(const platform::UserDirs& dirs) {
    struct stat info {};
    const std::string lock =
        platform::SingleInstanceLock::lockPath(dirs.runtimeDir, names::kSingleInstanceName);
    if (stat(lock.c_str(), &info) != 0) {
        return false;
    }
    // /proc/locks names the file as major:minor:inode, the device numbers in hex.
    char file[64];
    // Device 8:1 with inode 1234 gives " 08:01:1234 ". The spaces at both ends keep a longer inode
    // number from matching.
    std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::istringstream locks(readFile("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") != std::string::npos && line.find(file) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A file that can't be opened reads as empty text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool pathExists(const std::string& path) {
    // lstat does not follow links, so a dangling link counts as existing.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string testData(const std::string& name) {
    return joinPath(ZANDREL_TEST_DATA_DIR, name);
}

std::string binPath(const std::string& name) {
    return joinPath(ZANDREL_BIN_DIR, name);
}

void copyProgramFiles(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(ZANDREL_BIN_DIR)) {
        if (entry.is_regular_file()) {
            std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
        }
    }
    // Without options, copy takes the files directly in the folder but does not go down into
    // subfolders.
    std::filesystem::copy(binPath(std::string(names::kWebProcessFolder)),
                          folder + std::string(names::kWebProcessFolder));
}

}  // namespace zandrel::test
