/*
 * Checks process lookup, killing and the ending of descendants against real processes that the
 * tests start. Copies of sleep under made-up names keep the lookups apart from whatever else runs
 * on the machine, and a small shell script supplies a process tree. A forked child first shows the
 * test's own executable, so the tests poll until the new program or the whole tree is there before
 * they assert anything.
 */
#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// startSleeper uses the number as the group id too.
constexpr uid_t kNobody = 65534;

// Starts a copy of sleep under the given file name, as another user when asked to.
pid_t startSleeper(const std::string& program, uid_t user) {
    const pid_t child = fork();
    if (child == 0) {
        // The group changes first: once the user id is given up, the process may no longer change
        // its group.
        if (user != getuid() && (setgid(user) != 0 || setuid(user) != 0)) {
            _exit(126);
        }
        execl(program.c_str(), program.c_str(), "60", nullptr);
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program.
        _exit(127);
    }
    return child;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The executable shows in /proc once exec is done.
void waitForExec(pid_t pid, const std::string& program) {
    // Waits 500 times 10 ms, about 5 s at most, and gives up silently, so callers that depend on
    // the name assert it afterwards.
    for (int i = 0; i < 500 && platform::executableOf(pid) != program; ++i) {
        usleep(10000);
    }
}

}  // namespace

TEST(ProcessTable, FindsTheUsersProcessesByFileNameInAnyCaseAndKillsThem) {
    test::TempXdg xdg;
    chmod(xdg.root().c_str(), 0755);
    const std::string program = xdg.makeFolder("bin") + "/ZanProbe";
    std::filesystem::copy_file("/bin/sleep", program);
    chmod(program.c_str(), 0755);

    const pid_t own = startSleeper(program, getuid());
    waitForExec(own, program);
    ASSERT_EQ(platform::executableOf(own), program);
    std::error_code ec;
    EXPECT_EQ(platform::processesNamed("zanprobe", ec), std::vector<pid_t>{own});
    EXPECT_FALSE(ec);
    // One letter short: a prefix of the name is no match.
    EXPECT_TRUE(platform::processesNamed("ZanProb", ec).empty());

    // A program whose file is gone runs on under its name.
    std::filesystem::remove(program);
    // Linux marks the link in /proc of a removed executable with " (deleted)"; the path is
    // expected without it.
    EXPECT_EQ(platform::executableOf(own), program);
    EXPECT_EQ(platform::processesNamed("ZANPROBE", ec), std::vector<pid_t>{own});

    platform::killProcess(own, ec);
    EXPECT_FALSE(ec);
    int status = 0;
    // A killed child keeps its pid until it is reaped, so only after this can the second kill
    // report ESRCH.
    ASSERT_EQ(waitpid(own, &status, 0), own);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    platform::killProcess(own, ec);
    EXPECT_EQ(ec.value(), ESRCH);
}

TEST(ProcessTable, LeavesOtherUsersProcessesAlone) {
    if (getuid() != 0) {
        GTEST_SKIP() << "starting a process as another user needs root";
    }
    test::TempXdg xdg;
    // mkdtemp opens the folder to its owner alone; the other user must be able to pass through it
    // to start the program.
    chmod(xdg.root().c_str(), 0755);
    const std::string program = xdg.makeFolder("bin") + "/zanprobe-other";
    std::filesystem::copy_file("/bin/sleep", program);
    chmod(program.c_str(), 0755);
    const pid_t theirs = startSleeper(program, kNobody);
    const pid_t own = startSleeper(program, getuid());
    waitForExec(theirs, program);
    waitForExec(own, program);
    ASSERT_EQ(platform::executableOf(theirs), program) << "root reads every process";

    std::error_code ec;
    const auto found = platform::processesNamed("zanprobe-other", ec);
    EXPECT_TRUE(contains(found, own));
    EXPECT_FALSE(contains(found, theirs));
    for (const pid_t pid : {own, theirs}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

namespace {

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool hasEnded(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) {
        return true;
    }
    // The name in parentheses may hold spaces or ")" itself, so the last ")" counts. In "12 (sh) Z
    // 1" it is at 6 and the state at 8.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(ProcessTable, EndsAProgramsDescendantsAndWaitsForThem) {
    // A program with a child that ends when asked and one that will not, the latter's own
    // child among the descendants too.
    const pid_t program = fork();
    if (program == 0) {
        // Three descendants come of this: a sleep, the inner shell and that shell's sleep. An
        // ignored TERM stays ignored across exec, so the inner sleep ignores it as well.
        execl("/bin/sh", "sh", "-c",
              "sleep 60 & sh -c 'trap \"\" TERM; sleep 60 & while :; do wait; done' & wait",
              nullptr);
        _exit(127);
    }
    std::error_code ec;
    std::vector<pid_t> helpers;
    for (int i = 0; i < 500 && helpers.size() < 3; ++i) {
        helpers = platform::descendantsOf(program, ec);
        usleep(10000);
    }
    ASSERT_EQ(helpers.size(), 3u);
    EXPECT_FALSE(ec);
    // Only the inner shell has a child, so whatever the order of the list, its first and last
    // entries can't both have descendants.
    EXPECT_TRUE(platform::descendantsOf(helpers.front(), ec).empty() ||
                platform::descendantsOf(helpers.back(), ec).empty());

    // With the program gone its helpers are orphans of another parent. This process can't reap
    // them, which is why hasEnded accepts a zombie.
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    platform::endAndWait(helpers, std::chrono::milliseconds(300));
    for (const pid_t helper : helpers) {
        EXPECT_TRUE(hasEnded(helper)) << helper;
    }
    platform::endAndWait(helpers, std::chrono::milliseconds(300));  // all gone: returns at once
}
