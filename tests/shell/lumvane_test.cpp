/*
 * Runs the built lumvane program as a separate process, each time from a fresh private folder, and
 * checks when it keeps running, waits or ends. The tests see it only from outside: through its
 * exit status, the message log and whether the single-instance lock is held. They take the locks
 * themselves where a recovery program is to be imitated. Starts with the AutoRun argument go
 * through fork and must be ended with stop(), while starts by hand run to their end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/names.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

// A program folder holding copies of the built programs and libraries.
class Installation {
public:
    // The trailing slash lets path() join names by plain appending.
    Installation() : folder_(xdg_.makeFolder("program") + "/") { test::copyProgramFiles(folder_); }

    std::string path(const std::string& name) const { return folder_ + name; }
    std::string messages() const { return test::readFile(xdg_.root() + "/messages"); }
    bool someoneHoldsTheLock() const { return test::singleInstanceLockHeld(xdg_.dirs()); }
    const platform::UserDirs& dirs() const { return xdg_.dirs(); }

private:
    // Must stay the first member: the log path and the program folder below are both built from
    // it, and members are initialised in declaration order.
    test::TempXdg xdg_;
    const test::ScopedEnv messageLog_{"ZANDREL_MESSAGE_LOG", xdg_.root() + "/messages"};
    std::string folder_;
};

// Starts the main program as our own child, so the test can end it.
pid_t startMain(const Installation& install) {
    // Built before the fork, so the child does nothing but exec or exit.
    const std::string program = install.path("lumvane");
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), program.c_str(), "AutoRun", nullptr);
        // Reached only when the exec fails. _exit keeps the child from running the test program's
        // exit handlers, and endedHow() then reports status 127.
        _exit(127);
    }
    return child;
}

// Sleeps at most 1000 times 10 ms, so about ten seconds. The condition is asked once more at the
// end, so it must still hold then and should have no side effects.
bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// What a program that should still run says when it has ended after all.
std::string endedHow(pid_t pid, const Installation& install) {
    int status = 0;
    // WNOHANG makes the call return 0 at once while the child runs, so a failure report never
    // blocks.
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return "still running";
    }
    return "ended with status " + std::to_string(WEXITSTATUS(status)) +
           ", messages: " + install.messages();
}

// Returns only when the process has ended and been reaped.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(Lumvane, ASecondStartEndsAtOnceAndAStartAfterTheFirstEndsWorks) {
    Installation install;
    const pid_t first = startMain(install);
    // Without this wait the second start could win the lock from the first.
    ASSERT_TRUE(waitUntil([&] { return install.someoneHoldsTheLock(); }))
        << endedHow(first, install);

    const test::RunResult second = test::runProgram({install.path("lumvane")});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(install.messages(), "");
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first program runs on";

    stop(first);
    // A child forked just before the end may share the lock until it runs its exec.
    EXPECT_TRUE(waitUntil([&] { return !install.someoneHoldsTheLock(); }));
    // Started only once the lock is free, so a lock seen held afterwards is the third program's.
    const pid_t third = startMain(install);
    EXPECT_TRUE(waitUntil([&] { return install.someoneHoldsTheLock(); }))
        << endedHow(third, install);
    stop(third);
}

TEST(Lumvane, EndsWhileTheRecoveryProgramHoldsTheLock) {
    Installation install;
    std::error_code ec;
    // This process stands in for the recovery program and keeps the lock until the test ends.
    auto lock = platform::SingleInstanceLock::acquire(install.dirs().runtimeDir,
                                                      names::kSingleInstanceName, ec);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(test::runProgram({install.path("lumvane")}).status, 0);
}

// At login the recovery program may hold the lock when the main program starts: a start
// at login waits for it, a start by hand still ends.
TEST(Lumvane, AStartAtLoginWaitsForARunningRecovery) {
    Installation install;
    std::error_code ec;
    auto running = platform::SingleInstanceLock::acquire(install.dirs().runtimeDir,
                                                         names::kRecoveryRunningName, ec);
    auto lock = platform::SingleInstanceLock::acquire(install.dirs().runtimeDir,
                                                      names::kSingleInstanceName, ec);
    ASSERT_TRUE(running.has_value() && lock.has_value());
    EXPECT_EQ(test::runProgram({install.path("lumvane")}).status, 0);

    const pid_t atLogin = startMain(install);
    // Half a second gives a program that does not wait the time to end; waitpid returning 0 then
    // shows that it still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(atLogin, nullptr, WNOHANG), 0) << "it waits for the recovery";
    // Both locks belonged to this process, so after the two resets a held lock can only be that of
    // the waiting program.
    lock.reset();
    running.reset();
    EXPECT_TRUE(waitUntil([&] { return install.someoneHoldsTheLock(); }))
        << endedHow(atLogin, install);
    stop(atLogin);
}

TEST(Lumvane, ReportsAMissingHelperLibraryOrExport) {
    struct Case {
        const char* replacement;  // what stands as lumcore.so; null: nothing
        const char* text;
    };
    // The first case leaves no library at all; the second puts one in place that lacks meijuziti.
    const Case cases[] = {
        {nullptr,
         "俘获到异常,代码值为: -1, 描述为: 载入运行时所需要的外部动态链接库文件"
         "\"lumcore.so\"失败!"},
        {ZANDREL_PARTIAL_LUMCORE,
         "俘获到异常,代码值为: -1, 描述为: 在外部动态链接库"
         "\"lumcore.so\"中未找到所需要的输出函数\"meijuziti\"!"},
    };
    for (const Case& c : cases) {
        // A new folder and log for each case, as the whole log is compared below.
        Installation install;
        fs::remove(install.path("lumcore.so"));
        if (c.replacement != nullptr) {
            fs::copy_file(c.replacement, install.path("lumcore.so"));
        }
        const test::RunResult result = test::runProgram({install.path("lumvane")});
        // An exit status keeps only eight bits, so -1 arrives as 255.
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(install.messages(), std::string("运行时异常\n") + c.text + "\n");
        EXPECT_FALSE(install.someoneHoldsTheLock());
    }
}
