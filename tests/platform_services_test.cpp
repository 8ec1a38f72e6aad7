#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

// Whether a child of ours is, or within 5 s becomes, reaped: no longer ours to wait for,
// neither running nor a zombie. Looking does not reap it.
bool isReaped(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return errno == ECHILD;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Page faults this thread takes in writing to every page of `memory` once.
long faultsToWrite(volatile char* memory, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (size_t offset = 0; offset < size; offset += page) {
        memory[offset] = static_cast<char>(memory[offset] + 1);
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    return (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
}

void makeProgram(const std::string& path, const std::string& text) {
    test::writeFile(path, text);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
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
    ASSERT_EQ(dup2(1, kLeaked), kLeaked);
    const std::string out = xdg.root() + "/fds";
    std::error_code ec;
    const pid_t pid = startDetached({"/bin/sh", "-c",
                                     "{ readlink /proc/$$/fd/0; ls /proc/$$/fd; } > " + out +
                                         ".tmp; mv " + out + ".tmp " + out},
                                    ec);
    close(kLeaked);
    ASSERT_GT(pid, 0) << ec.message();
    ASSERT_TRUE(waitForFile(out));
    const std::string listing = test::readFile(out);
    EXPECT_EQ(listing.rfind("/dev/null\n", 0), 0u) << listing;
    EXPECT_EQ(listing.find("\n42\n"), std::string::npos) << listing;
    // Nobody waits for it, and once it has ended nothing of it is left.
    EXPECT_TRUE(isReaped(pid));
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

// Every start shares our memory until the exec instead of copying it: a fork would leave
// each page of a big caller to be copied (or at least faulted in again) at its next write.
TEST(ProcessStart, CopiesNoneOfTheCallersMemory) {
    test::TempXdg xdg;
    const std::string elevator = xdg.root() + "/elevator";
    ASSERT_NO_FATAL_FAILURE(makeProgram(elevator, "#!/bin/sh\nexec 3>&-\nexec \"$@\"\n"));
    const test::ScopedEnv elevatorSetting("ZANDREL_ELEVATOR", elevator);
    const struct {
        const char* name;
        std::function<void()> start;
    } starts[] = {
        {"detached",
         [] {
             std::error_code ec;
             EXPECT_GT(startDetached({"/bin/true"}, ec), 0) << ec.message();
         }},
        {"owned",
         [] {
             std::error_code ec;
             const OwnedChild child = startOwnedChild({"/bin/true"}, "ZANDREL_TEST=1", ec);
             ASSERT_GT(child.pid, 0) << ec.message();
             endOwnedChild(child.pid);
         }},
        {"elevated",
         [] {
             std::error_code ec;
             EXPECT_TRUE(startElevated("/bin/true", ec)) << ec.message();
         }},
    };
    constexpr size_t kSize = 64u << 20;
    void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    madvise(mapped, kSize, MADV_NOHUGEPAGE);
    auto* memory = static_cast<volatile char*>(mapped);
    const long pages = static_cast<long>(kSize / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_GE(faultsToWrite(memory, kSize), pages);  // each page comes in once
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        ASSERT_NO_FATAL_FAILURE(start.start());
        EXPECT_LT(faultsToWrite(memory, kSize), pages / 10);
    }
    munmap(mapped, kSize);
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
    test::writeFile(program, "#!/bin/sh\n/usr/bin/env > '" + seen + ".part'\nmv '" + seen +
                                 ".part' '" + seen + "'\n");
    chmod(elevator.c_str(), 0755);
    chmod(program.c_str(), 0755);
    const test::ScopedEnv elevatorSetting("ZANDREL_ELEVATOR", elevator);
    const test::ScopedEnv display("DISPLAY", ":97");
    const test::ScopedEnv waylandDisplay("WAYLAND_DISPLAY", "wayland-7");

    std::error_code ec;
    EXPECT_TRUE(platform::startElevated(program, ec)) << ec.message();
    for (int i = 0; i < 1000 && !test::pathExists(seen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string environment = test::readFile(seen);
    EXPECT_NE(environment.find("DISPLAY=:97\n"), std::string::npos) << environment;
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
    EXPECT_FALSE(platform::startElevated(program, ec));
}

// What the elevated start tells, against a stand-in for pkexec that answers the prompt as
// each case says. Like pkexec, it lets no descriptor above the standard ones reach the
// program, and its status is 126 for a dismissed prompt and 127 for a refusal; env, which
// it starts, gives 127 for a program it cannot find and 126 for one it cannot run.
struct ElevatedCase {
    const char* name = "";
    std::string programName = "program";
    std::string answer = "";  // what the stand-in does once it has asked
    std::string program = "#!/bin/sh\n: > \"$0.ran\"\n";
    bool programThere = true;
    bool programRunnable = true;
    bool elevatorThere = true;
    bool keepsRunning = false;  // the program waits until the test lets it end
    bool started = true;
    std::error_code error = {};
};

TEST(ElevatedStart, TellsWhatHappened) {
    const ElevatedCase cases[] = {
        {.name = "a program that ends at once"},
        {.name = "a program that ends at once with a status of its own",
         .program = "#!/bin/sh\n: > \"$0.ran\"\nexit 3\n"},
        {.name = "a program that keeps running",
         .program = "#!/bin/sh\necho $$ > \"$0.pid.part\"\nmv \"$0.pid.part\" \"$0.pid\"\n"
                    ": > \"$0.ran\"\nread line < \"$0.fifo\"\n",
         .keepsRunning = true},
        {.name = "a declined prompt",
         .answer = "exit 126\n",
         .started = false,
         .error = ElevationError::declined},
        // As lumvane elevates lumvane: the child's name before its exec is never taken for
        // the program's.
        {.name = "a declined prompt for a program named as the caller",
         .programName = std::filesystem::read_symlink("/proc/self/exe").filename(),
         .answer = "exit 126\n",
         .started = false,
         .error = ElevationError::declined},
        {.name = "a refusal, or no authentication agent",
         .answer = "exit 127\n",
         .started = false,
         .error = ElevationError::notGranted},
        {.name = "a missing program",
         .programThere = false,
         .started = false,
         .error = std::error_code(ENOENT, std::system_category())},
        {.name = "a program that cannot be run",
         .programRunnable = false,
         .started = false,
         .error = ElevationError::programNotStarted},
        {.name = "a missing elevator",
         .elevatorThere = false,
         .started = false,
         .error = std::error_code(ENOENT, std::system_category())},
    };
    for (const ElevatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempXdg xdg;
        const std::string elevator = xdg.root() + "/elevator";
        const std::string program = xdg.root() + "/" + c.programName;
        const std::string asked = xdg.root() + "/asked";
        if (c.elevatorThere) {
            ASSERT_NO_FATAL_FAILURE(makeProgram(
                elevator, "#!/bin/sh\n: > '" + asked + "'\n" + c.answer +
                              "exec 3>&-\nexec /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin "
                              "\"$@\"\n"));
        }
        if (c.programThere) {
            ASSERT_NO_FATAL_FAILURE(makeProgram(program, c.program));
        }
        if (!c.programRunnable) {
            ASSERT_EQ(chmod(program.c_str(), 0644), 0);
        }
        if (c.keepsRunning) {
            ASSERT_EQ(mkfifo((program + ".fifo").c_str(), 0600), 0);
        }
        const test::ScopedEnv elevatorSetting("ZANDREL_ELEVATOR", elevator);

        std::error_code ec;
        EXPECT_EQ(startElevated(program, ec), c.started);
        EXPECT_EQ(ec, c.error) << ec.message();
        EXPECT_EQ(test::pathExists(asked), c.elevatorThere);
        if (!c.started) {
            EXPECT_FALSE(test::pathExists(program + ".ran"));
            continue;
        }
        EXPECT_TRUE(waitForFile(program + ".ran"));
        if (c.keepsRunning) {
            // It still runs (it cannot end before the test lets it); once let go, it is
            // reaped without anyone waiting for it.
            ASSERT_TRUE(waitForFile(program + ".pid"));
            const pid_t pid = std::stoi(test::readFile(program + ".pid"));
            siginfo_t info{};
            EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
            EXPECT_EQ(info.si_pid, 0);
            ASSERT_TRUE(UniqueFd(open((program + ".fifo").c_str(), O_WRONLY | O_CLOEXEC)).valid());
            EXPECT_TRUE(isReaped(pid));
        }
    }
}
