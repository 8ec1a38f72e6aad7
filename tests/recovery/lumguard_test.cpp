#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/names.h"
#include "common/tree_delete.h"
#include "platform/desktop_entry.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

// An installation made by the setup from a copy of the built program folder, with a font
// store of two fonts (one in a subfolder) and a text file.
class Installation {
public:
    Installation() {
        const std::string built = xdg_.makeFolder("built") + "/";
        test::copyProgramFiles(built);
        // The blank and the Chinese characters put quoting and encoding of paths to the test in
        // every run. The trailing slash lets the members below append file names directly.
        folder_ = xdg_.root() + "/安装 目录/";
        const test::RunResult setup =
            test::runProgram({test::binPath("../zandrel-setup"), "--from", built, "--to", folder_});
        // The ASSERT macros return from the function and so cannot be used in a constructor. A
        // failed setup is recorded with its output, and construction goes on.
        EXPECT_EQ(setup.status, 0) << setup.output;
        // Creates the whole chain at once, because copy_file does not create folders.
        fs::create_directories(folder_ + "lianshiziti/sub/deeper");
        fs::copy_file(test::testData("alpha.ttf"), folder_ + "lianshiziti/alpha.ttf");
        fs::copy_file(test::testData("beta.ttf"), folder_ + "lianshiziti/sub/deeper/beta.ttf");
        // The store now holds three files but only two fonts. The tests expect a count of 3, so
        // this file is counted as well.
        test::writeFile(folder_ + "lianshiziti/sub/说明.txt", "not a font");
    }

    const test::TempXdg& xdg() const { return xdg_; }
    const platform::UserDirs& dirs() const { return xdg_.dirs(); }
    const std::string& folder() const { return folder_; }
    std::string lumguard() const { return folder_ + "lumguard"; }
    std::string log() const { return xdg_.root() + "/notifications"; }

    // Runs lumguard on a private session bus with a notification service there.
    test::RunResult runWithNotifications(const std::string& argument = {}) const {
        std::vector<std::string> command = {"dbus-run-session",          "--",  "/usr/bin/python3",
                                            ZANDREL_NOTIFICATION_SERVER, log(), lumguard()};
        // An empty string in the list would be passed on as an argument of its own, so it is left
        // out.
        if (!argument.empty()) {
            command.push_back(argument);
        }
        return test::runProgram(command);
    }
    // The notifications the service got, without the sender's pid.
    std::string notifications() const {
        // The log is not cleared between runs. After two runs that each report, the text holds two
        // blocks.
        std::istringstream lines(test::readFile(log()));
        std::string kept;
        std::string line;
        while (std::getline(lines, line)) {
            // The pid changes from run to run and would spoil an exact comparison. Searching from
            // position 0 backwards matches only at the start of the line.
            if (line.rfind("hint:sender-pid=", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }

    std::string runValue() const {
        std::error_code ec;
        const auto value =
            platform::RegistryStore({dirs().configHome})
                .getValue(std::string(names::kRunKey), std::string(names::kRecoveryRunValue), ec);
        return value ? value->data : "(missing)";
    }
    std::string entryExec(const std::string& path) const {
        std::error_code ec;
        const auto entry = platform::readDesktopEntry(path, ec);
        return entry ? entry->exec : "(missing)";
    }
    std::string startupShortcut() const {
        return dirs().configHome + "/autostart/Zandrel已装字体恢复程序.desktop";
    }
    std::string runEntry() const { return dirs().configHome + "/autostart/kxlumguard.desktop"; }
    std::string menuEntry() const { return dirs().dataHome + "/applications/Zandrel.desktop"; }
    // What the user does by hand to the entries that start the program at login.
    void removeLoginEntries() const {
        ASSERT_TRUE(fs::remove(runEntry()));
        ASSERT_TRUE(fs::remove(startupShortcut()));
    }

    // What logging out does to the session's fonts: the runtime folder goes.
    void logOut() const {
        deleteTree(dirs().runtimeDir);
        // The folder comes back empty and open to its owner only, as a new login would provide it.
        // The configuration and the font store are untouched, so the next run has something to
        // restore from.
        fs::create_directory(dirs().runtimeDir);
        fs::permissions(dirs().runtimeDir, fs::perms::owner_all);
    }

private:
    test::TempXdg xdg_;
    // The toolkit's accessibility services would outlive the private bus and hold on to
    // the output of the run.
    const test::ScopedEnv noAtBridge_{"NO_AT_BRIDGE", "1"};
    std::string folder_;
};

// One block as the log shows it, without the pid line that notifications() drops. The closing "--"
// line ends the block, so blocks can simply be joined to expect several notifications.
std::string notificationOf(const std::string& text) {
    return "app_name=Zandrel\napp_icon=\nsummary=" + text +
           "\nbody=\nactions=\nexpire_timeout=-1\nhint:desktop-entry=Zandrel\n"
           "hint:sound-name=message-new-instant\n--\n";
}

// The arguments of an Exec line as a session's launcher takes them apart: separated by
// spaces, double quotes around an argument, a backslash in them keeping the next character.
std::vector<std::string> execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (c == ' ' && !quoted) {
            if (inArgument) {
                arguments.push_back(current);
            }
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

bool listed(const std::string& family) {
    // A substring search: the family counts as listed wherever its name occurs in the output.
    return test::freshFcFamilies().find(family) != std::string::npos;
}

}  // namespace

TEST(Lumguard, RestoresEveryStoreFileAfterALogoutAndReportsTheCount) {
    Installation install;
    const test::RunResult first = install.runWithNotifications();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(install.notifications(), notificationOf("成功恢复：3 款字体"));
    EXPECT_TRUE(listed("Zandrel Test Alpha"));
    EXPECT_TRUE(listed("Zandrel Test Beta"));

    // The notification's desktop entry starts the program from its folder.
    std::error_code ec;
    const auto entry = platform::readDesktopEntry(install.menuEntry(), ec);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "Zandrel");
    EXPECT_EQ(entry->exec, platform::quoteExecArgument(install.lumguard()));
    EXPECT_EQ(entry->workingDirectory, install.folder());

    install.logOut();
    // Shows that the logout really took the fonts away. Otherwise the checks after the second run
    // could pass on what the first one left.
    ASSERT_FALSE(listed("Zandrel Test Alpha"));
    const test::RunResult second = install.runWithNotifications();
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(install.notifications(),
              notificationOf("成功恢复：3 款字体") + notificationOf("成功恢复：3 款字体"));
    EXPECT_TRUE(listed("Zandrel Test Alpha"));
    EXPECT_TRUE(listed("Zandrel Test Beta"));
}

// A fresh user's next login after the setup: lumguard has never run, yet the session's
// autostart entries start it, and the store's fonts come back.
TEST(Lumguard, TheFirstLoginAfterTheSetupStartsItAndRestoresTheStore) {
    Installation install;
    for (const std::string& path : {install.runEntry(), install.startupShortcut()}) {
        std::error_code ec;
        const auto entry = platform::readDesktopEntry(path, ec);
        ASSERT_TRUE(entry.has_value()) << path << ": " << ec.message();
        EXPECT_FALSE(entry->hidden) << path;
        const std::vector<std::string> arguments = execArguments(entry->exec);
        EXPECT_EQ(arguments, (std::vector<std::string>{install.lumguard(), "AutoRun"})) << path;
        ASSERT_FALSE(arguments.empty()) << path;

        install.logOut();
        ASSERT_FALSE(listed("Zandrel Test Alpha"));
        std::vector<std::string> command = {"dbus-run-session", "--"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const test::RunResult login = test::runProgram(command);
        ASSERT_EQ(login.status, 0) << path << ": " << login.output;
        EXPECT_TRUE(listed("Zandrel Test Alpha")) << path;
        EXPECT_TRUE(listed("Zandrel Test Beta")) << path;
    }
}

TEST(Lumguard, RegistersItselfAgainOnEveryRunEvenWithoutANotificationService) {
    Installation install;
    const std::string quoted = "\"" + install.lumguard() + "\"";
    for (int run = 0; run < 2; ++run) {
        // The user removes both entries by hand (the setup's at first, then the program's).
        ASSERT_NO_FATAL_FAILURE(install.removeLoginEntries());
        // A session bus where no notification service answers.
        const test::RunResult result =
            test::runProgram({"dbus-run-session", "--", install.lumguard()});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(install.runValue(), quoted + " AutoRun");
        EXPECT_EQ(install.entryExec(install.startupShortcut()), quoted + " AutoRun");
        EXPECT_TRUE(listed("Zandrel Test Beta"));
        EXPECT_FALSE(test::pathExists(install.menuEntry())) << "no service, no notification";
        install.logOut();
    }
}

TEST(Lumguard, DoesNothingWhileTheMainProgramHoldsTheLock) {
    Installation install;
    std::error_code ec;
    auto lock = platform::SingleInstanceLock::acquire(install.dirs().runtimeDir,
                                                      names::kSingleInstanceName, ec);
    ASSERT_TRUE(lock.has_value()) << ec.message();
    ASSERT_NO_FATAL_FAILURE(install.removeLoginEntries());
    const test::RunResult result = install.runWithNotifications();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(install.notifications(), "");
    EXPECT_EQ(install.runValue(), "(missing)");
    EXPECT_FALSE(test::pathExists(install.startupShortcut()));
    EXPECT_FALSE(listed("Zandrel Test Alpha"));
}

// The session starts every entry at once: the main program may hold the lock already, and
// both recovery entries start.
TEST(Lumguard, AtLoginRestoresBesideTheMainProgramAndOnceForBothEntries) {
    Installation install;
    std::error_code ec;
    auto lock = platform::SingleInstanceLock::acquire(install.dirs().runtimeDir,
                                                      names::kSingleInstanceName, ec);
    ASSERT_TRUE(lock.has_value()) << ec.message();
    // With AutoRun the held lock does not stop the restoring, unlike in the run without an
    // argument in the test above.
    const test::RunResult login = install.runWithNotifications("AutoRun");
    ASSERT_EQ(login.status, 0) << login.output;
    EXPECT_EQ(install.notifications(), notificationOf("成功恢复：3 款字体"));
    EXPECT_TRUE(listed("Zandrel Test Alpha"));
    EXPECT_TRUE(listed("Zandrel Test Beta"));

    // The other entry of the same login finds the store restored.
    EXPECT_EQ(install.runWithNotifications("AutoRun").status, 0);
    // Still a single block, so the second start reported nothing.
    EXPECT_EQ(install.notifications(), notificationOf("成功恢复：3 款字体"));
    // And while one recovery runs, another does nothing.
    install.logOut();
    // Must come after the logout, which empties the folder the lock is taken in.
    auto running = platform::SingleInstanceLock::acquire(install.dirs().runtimeDir,
                                                         names::kRecoveryRunningName, ec);
    ASSERT_TRUE(running.has_value()) << ec.message();
    // With the main program's lock released, only the recovery lock is left as a reason for doing
    // nothing.
    lock.reset();
    EXPECT_EQ(install.runWithNotifications("AutoRun").status, 0);
    EXPECT_FALSE(listed("Zandrel Test Alpha"));
}

// The user's switch in the desktop's startup settings outlives the next registration.
TEST(Lumguard, KeepsTheUsersSwitchOffOfItsEntries) {
    Installation install;
    const std::string runEntry = install.runEntry();
    ASSERT_EQ(test::runProgram({"dbus-run-session", "--", install.lumguard()}).status, 0);
    test::writeFile(runEntry, test::readFile(runEntry) + "X-GNOME-Autostart-enabled=false\n");
    test::writeFile(install.startupShortcut(),
                    test::readFile(install.startupShortcut()) + "Hidden=true\n");
    install.logOut();
    ASSERT_EQ(test::runProgram({"dbus-run-session", "--", install.lumguard()}).status, 0);
    EXPECT_NE(test::readFile(runEntry).find("X-GNOME-Autostart-enabled=false"), std::string::npos);
    EXPECT_NE(test::readFile(install.startupShortcut()).find("Hidden=true"), std::string::npos);
    EXPECT_NE(test::readFile(runEntry).find(install.lumguard()), std::string::npos);
}

TEST(Lumguard, FindsTheStoreThroughEveryFormOfTheInstallDirectoryValue) {
    struct Case {
        const char* what;
        platform::RegistryType type;  // of the value written
        bool written;
        // A function, because the value depends on the folder of an Installation that is only made
        // inside the loop.
        std::string (*value)(const Installation&);
    };
    const Case cases[] = {
        {"expandable string", platform::RegistryType::ExpandString, true,
         [](const Installation&) { return std::string("%ZANDREL_GUARD_ROOT%/安装 目录/"); }},
        {"string without the trailing slash", platform::RegistryType::String, true,
         [](const Installation& i) { return i.folder().substr(0, i.folder().size() - 1); }},
        // The store is then found relative to the current directory.
        {"missing value", platform::RegistryType::String, false,
         [](const Installation& i) {
             // This case works through its side effect: the program inherits the current
             // directory. The returned text is not used, as written is false.
             EXPECT_EQ(chdir(i.folder().c_str()), 0);
             return std::string();
         }},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (const Case& c : cases) {
        Installation install;
        // Expanding the first case's value with this variable gives the root followed by "/安装
        // 目录/", which is exactly folder(). The program inherits the variable, so it must stay set
        // during the run.
        const test::ScopedEnv guardRoot("ZANDREL_GUARD_ROOT", install.xdg().root());
        platform::RegistryStore registry({install.dirs().configHome});
        std::error_code ec;
        // Whatever the setup stored under the key goes first, so that the missing value is really
        // missing.
        registry.deleteKey(std::string(names::kInstallKey), ec);
        const std::string value = c.value(install);
        if (c.written) {
            registry.setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                              {c.type, value, 0}, ec);
        }
        const test::RunResult result = install.runWithNotifications();
        // Goes back before the installation is destroyed and before the next case starts,
        // whichever case ran.
        ASSERT_EQ(chdir(cwd), 0);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(install.notifications(), notificationOf("成功恢复：3 款字体")) << c.what;
        EXPECT_TRUE(listed("Zandrel Test Alpha")) << c.what;
    }
}
