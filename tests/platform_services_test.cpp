/*
 * Checks the platform services against real processes, files and environment variables. Children
 * are forked or started to see what another process would see: whether a lock is taken, which
 * descriptors are inherited, whether a tracer is noticed. Started programs report through files,
 * which the tests poll for with a time limit. Settings and user folders are replaced for one test
 * at a time by scoped objects.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/names.h"
#include "platform/elevated_start.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/special_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::platform;

namespace {

// Whether another process can take the lock right now.
bool otherProcessCanLock(const std::string& runtimeDir) {
    // The attempt is made in a child because the question is what a second process would get. The
    // child leaves with _exit so that it neither runs the parent's exit handlers nor flushes its
    // copied buffers.
    const pid_t child = fork();
    if (child == 0) {
        std::error_code ec;
        auto lock = SingleInstanceLock::acquire(runtimeDir, names::kSingleInstanceName, ec);
        _exit(lock ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that died from a signal counts as "cannot lock", like one that exited with 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool waitForFile(const std::string& path) {
    // Up to 500 rounds of 10 ms, about five seconds. The check after the loop still counts a file
    // that appeared during the last sleep.
    for (int i = 0; i < 500 && !test::pathExists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return test::pathExists(path);
}

}  // namespace

TEST(SingleInstance, OneHolderAtATime) {
    test::TempXdg xdg;
    const std::string runtime = xdg.dirs().runtimeDir;
    std::error_code ec;
    auto lock = SingleInstanceLock::acquire(runtime, names::kSingleInstanceName, ec);
    ASSERT_TRUE(lock.has_value()) << ec.message();
    EXPECT_TRUE(test::pathExists(runtime + "/禁止重复运行程序"));
    // Asked once while the lock is held and once after release(), so the second answer shows that
    // releasing is enough while the holder lives on.
    EXPECT_FALSE(otherProcessCanLock(runtime));
    lock->release();
    EXPECT_TRUE(otherProcessCanLock(runtime));
}

TEST(SingleInstance, FallsBackToTmpAndReportsErrors) {
    // Without a runtime folder the user id becomes part of the name, "/tmp/x-1000" for user 1000,
    // because /tmp is shared by all users.
    EXPECT_EQ(SingleInstanceLock::lockPath("", "x"), "/tmp/x-" + std::to_string(getuid()));
    std::error_code ec;
    auto lock = SingleInstanceLock::acquire("/nonexistent-runtime", "x", ec);
    EXPECT_FALSE(lock.has_value());
    EXPECT_EQ(ec.value(), ENOENT);
}

TEST(StartDetached, LeavesNoZombieAndNoInheritedDescriptor) {
    test::TempXdg xdg;
    constexpr int kLeaked = 42;  // not close-on-exec: must still not reach the child
    // dup2 leaves close-on-exec off on the new descriptor, so it would survive an exec unless
    // startDetached deals with it.
    ASSERT_EQ(dup2(1, kLeaked), kLeaked);
    const std::string out = xdg.root() + "/fds";
    std::error_code ec;
    // The shell reports its own standard input first and then its open descriptors. It writes to a
    // .tmp file and renames it, so the polling test cannot read a half-written list.
    const pid_t pid = startDetached({"/bin/sh", "-c",
                                     "{ readlink /proc/$$/fd/0; ls /proc/$$/fd; } > " + out +
                                         ".tmp; mv " + out + ".tmp " + out},
                                    ec);
    close(kLeaked);
    ASSERT_GT(pid, 0) << ec.message();
    ASSERT_TRUE(waitForFile(out));
    const std::string listing = test::readFile(out);
    EXPECT_EQ(listing.rfind("/dev/null\n", 0), 0u) << listing;
    // ls writes one number per line, and the first line is the target of standard input, so each
    // number has a line break on both sides.
    EXPECT_EQ(listing.find("\n42\n"), std::string::npos) << listing;
    // Not our child: nothing for us to reap, and it was never ours to wait for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetached, ReportsTheStartError) {
    std::error_code ec;
    // The failed exec of a detached program must still reach the caller as an error code. An empty
    // command is refused with EINVAL.
    EXPECT_EQ(startDetached({"/nonexistent/program"}, ec), -1);
    EXPECT_EQ(ec.value(), ENOENT);
    EXPECT_EQ(startDetached({}, ec), -1);
    EXPECT_EQ(ec.value(), EINVAL);
}

TEST(DebuggerDetection, SeesATracer) {
    EXPECT_FALSE(isDebuggerPresent());
    const pid_t child = fork();
    if (child == 0) {
        // Makes the parent the tracer. The SIGSTOP then halts the child, so the parent's first
        // waitpid returns for the stop and the second for the exit.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        _exit(isDebuggerPresent() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The last argument is the signal to deliver; zero drops the SIGSTOP, so the child runs on to
    // its check.
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpecialFolders, FollowTheUsersFolders) {
    test::TempXdg xdg;
    const UserDirs& dirs = xdg.dirs();
    // With the variable unset and no user-dirs.dirs written yet, the desktop falls back to the
    // Desktop folder in the home folder.
    const test::ScopedEnv desktop("XDG_DESKTOP_DIR", std::nullopt);
    EXPECT_EQ(SpecialFolders::forUser(dirs).desktop, dirs.home + "/Desktop");
    test::writeFile(dirs.configHome + "/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    // Asked again because the first answer came before the file existed. "$HOME" in the file must
    // become the home folder.
    const SpecialFolders folders = SpecialFolders::forUser(dirs);
    EXPECT_EQ(folders.desktop, dirs.home + "/桌面");
    EXPECT_EQ(folders.startup, dirs.configHome + "/autostart");
    EXPECT_EQ(folders.startMenu, dirs.dataHome + "/applications");
}

TEST(UserDirs, ComeFromTheEnvironment) {
    test::TempXdg xdg;
    const UserDirs dirs = UserDirs::fromEnvironment();
    EXPECT_EQ(dirs.configHome, xdg.dirs().configHome);
    EXPECT_EQ(dirs.runtimeDir, xdg.dirs().runtimeDir);
    // The XDG base directory rules say that relative paths are to be ignored, so the default below
    // the home folder is expected. The runtime folder has no such default and stays empty.
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", "relative/ignored");
    const test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", std::nullopt);
    const UserDirs fallback = UserDirs::fromEnvironment();
    EXPECT_EQ(fallback.configHome, xdg.dirs().home + "/.config");
    EXPECT_EQ(fallback.runtimeDir, "");
}

// A stand-in for pkexec that behaves as it does: it refuses a caller whose parent has died
// while the prompt was up, and resets the environment.
TEST(ElevatedStart, KeepsTheElevatorsParentAliveAndHandsOnOnlyTheDisplay) {
    test::TempXdg xdg;
    // Written by the program on success or by the elevator when it refuses, so a refusal shows up
    // in the failure output.
    const std::string seen = xdg.root() + "/environment";
    const std::string elevator = xdg.root() + "/elevator";
    const std::string program = xdg.root() + "/program";
    test::writeFile(elevator,
                    "#!/bin/sh\n"
                    "sleep 0.3\n"
                    "parent=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$$/status)\n"
                    "if [ \"$parent\" = 1 ] || ! kill -0 \"$parent\" 2>/dev/null; then\n"
                    "  echo 'Refusing to render service to dead parents.' > '" +
                        seen +
                        "'\n"
                        "  exit 127\n"
                        "fi\n"
                        "exec /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin \"$@\"\n");
    // Written under another name and then moved, so the loop below finds the file only when it is
    // complete.
    test::writeFile(program, "#!/bin/sh\n/usr/bin/env > '" + seen + ".part'\nmv '" + seen +
                                 ".part' '" + seen + "'\n");
    chmod(elevator.c_str(), 0755);
    chmod(program.c_str(), 0755);
    const test::ScopedEnv elevatorSetting("ZANDREL_ELEVATOR", elevator);
    const test::ScopedEnv display("DISPLAY", ":97");
    const test::ScopedEnv waylandDisplay("WAYLAND_DISPLAY", "wayland-7");

    std::error_code ec;
    EXPECT_TRUE(platform::startElevated(program, ec)) << ec.message();
    // Up to 1000 rounds of 10 ms, about ten seconds, as the program may still be running when
    // startElevated returns.
    for (int i = 0; i < 1000 && !test::pathExists(seen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string environment = test::readFile(seen);
    // The elevator clears the environment, so the display settings can only have come along on the
    // command line.
    EXPECT_NE(environment.find("DISPLAY=:97\n"), std::string::npos) << environment;
    // A Wayland display given by name is looked up in XDG_RUNTIME_DIR, which is not handed on, so
    // the full socket path is expected.
    EXPECT_NE(environment.find("WAYLAND_DISPLAY=" + xdg.dirs().runtimeDir + "/wayland-7\n"),
              std::string::npos)
        << environment;
    EXPECT_NE(environment.find("HOME=/root\n"), std::string::npos) << environment;
    // Nothing that leads into the user's folders.
    for (const char* name : {"XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                             "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="}) {
        EXPECT_EQ(environment.find(name), std::string::npos) << name << "\n" << environment;
    }

    // A declined prompt is a failed start.
    test::writeFile(elevator, "#!/bin/sh\nsleep 0.1\nexit 126\n");
    // The elevator starts properly and exits with 126 only after 0.1 seconds, so a false result
    // requires waiting for its exit status.
    EXPECT_FALSE(platform::startElevated(program, ec));
    // Collects children that have already ended; waitpid gives 0 when the rest still run and -1
    // when none are left.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}
