#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zandrel::test {

// A notification area (trayer, an XEmbed tray host) on the test's display for as long as
// the object lives.
class TrayHost {
public:
    TrayHost() {
        // Across the top of the screen, icons from the left: the menu has room to open
        // below right of the pointer.
        const char* argv[] = {"trayer",   "--edge", "top",           "--align", "left",
                              "--height", "32",     "--SetDockType", "false",   nullptr};
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
    }
    ~TrayHost() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace zandrel::test
