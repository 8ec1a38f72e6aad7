// The installed uninstaller as a user runs it: a real window on a display, clicked through
// the X server (xdotool); its message boxes answered through ZANDREL_MESSAGE_LOG. The test
// runs in a process namespace of its own, so ending the main program reaches only ours.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "common/names.h"
#include "common/unique_fd.h"
#include "platform/desktop_entry.h"
#include "platform/process_table.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "tests/catalogue/apt_fixture.h"
#include "tests/catalogue/running_catalogue.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kConfirmation =
    "确定卸载吗？\n"
    "卸载Zandrel，将会清空Zandrel安装目录下的所有文件和通过Zandrel安装的字体，请问确定继续么？\n";

// Checks the condition until it holds, once each 10 ms for at most 10 s.
bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The first window id in xdotool's output. Its errors come in the same stream: a window
// that goes away during the search is reported, not listed.
std::string firstWindow(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            return line;
        }
    }
    return {};
}

// The places a user sees and clicks: the two buttons' centres in window coordinates.
struct Point {
    int x;
    int y;
};
constexpr Point kConfirm{283 + 62, 304 + 19};
constexpr Point kCancel{422 + 62, 304 + 19};

// The uninstaller started from a folder, as the user's own process.
class Uninstaller {
public:
    explicit Uninstaller(const std::string& program) {
        pid_ = fork();
        if (pid_ == 0) {
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
    }
    ~Uninstaller() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Moves the pointer onto the point of this uninstaller's window (not one of an
    // uninstaller that has just ended) and clicks there.
    bool click(Point point) const {
        std::string window;
        const bool found = waitUntil([&] {
            window = firstWindow(
                test::runProgram({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                  std::to_string(pid_), "--name", "^卸载Zandrel$"})
                    .output);
            return !window.empty();
        });
        return found && test::runProgram({"xdotool", "mousemove", "0", "0", "sleep", "0.2",
                                          "mousemove", "--window", window, std::to_string(point.x),
                                          std::to_string(point.y), "sleep", "0.2", "click", "1"})
                                .status == 0;
    }

    // The exit status once the program has ended by itself; -1 while it runs on.
    int waitForEnd() {
        int status = 0;
        ended_ = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        return ended_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A user's installation made by the setup from a copy of the built program folder.
class Installation {
public:
    Installation() {
        const std::string built = xdg_.makeFolder("built") + "/";
        test::copyProgramFiles(built);
        built_ = built;
    }

    void install(const std::string& folder) {
        const test::RunResult setup =
            test::runProgram({test::binPath("../zandrel-setup"), "--from", built_, "--to", folder,
                              "--referral", "42"});
        ASSERT_EQ(setup.status, 0) << setup.output;
    }

    const test::TempXdg& xdg() const { return xdg_; }
    test::TempXdg& xdg() { return xdg_; }
    const platform::UserDirs& dirs() const { return xdg_.dirs(); }
    const std::string& built() const { return built_; }
    std::string messages() const { return test::readFile(xdg_.root() + "/messages"); }
    std::string desktop() const { return dirs().home + "/Desktop/"; }
    std::string menuGroup() const { return dirs().dataHome + "/applications/Morvena/"; }
    std::string startup() const { return dirs().configHome + "/autostart/"; }

    std::optional<platform::RegistryValue> value(std::string_view key,
                                                 std::string_view name) const {
        std::error_code ec;
        return platform::RegistryStore({dirs().configHome})
            .getValue(std::string(key), std::string(name), ec);
    }

    bool someoneHoldsTheLock() const { return test::singleInstanceLockHeld(dirs()); }

private:
    test::TempXdg xdg_;
    const test::ScopedEnv desktop_{"XDG_DESKTOP_DIR", std::nullopt};
    const test::ScopedEnv messageLog_{"ZANDREL_MESSAGE_LOG", xdg_.root() + "/messages"};
    std::string built_;
};

pid_t startProgram(const std::string& program) {
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    return child;
}

}  // namespace

TEST(Uninstall, RemovesACompleteInstallationAndEndsTheMainProgram) {
    Installation user;
    const std::string folder = user.xdg().root() + "/程序 文件/Zandrel/";
    ASSERT_NO_FATAL_FAILURE(user.install(folder));
    // What a while of use leaves: the recovery program's entries, its notification entry,
    // the main program's own Run value, and fonts in the store, some read-only.
    ASSERT_EQ(test::runProgram({folder + "lumguard"}).status, 0);
    const std::string menuEntry = user.dirs().dataHome + "/applications/Zandrel.desktop";
    platform::DesktopEntry entry{"Zandrel", "\"" + folder + "lumguard\"", "", "", folder, false};
    std::error_code ec;
    platform::writeDesktopEntry(menuEntry, entry, ec);
    platform::RegistryStore({user.dirs().configHome})
        .setValue(std::string(names::kRunKey), std::string(names::kMainRunValue),
                  platform::RegistryValue::text("\"" + folder + "lumvane\" AutoRun"), ec);
    fs::create_directories(folder + "lianshiziti/locked");
    fs::copy_file(test::testData("alpha.ttf"), folder + "lianshiziti/alpha.ttf");
    test::writeFile(folder + "lianshiziti/locked/beta.ttf", "x");
    chmod((folder + "lianshiziti/alpha.ttf").c_str(), 0444);
    chmod((folder + "lianshiziti/locked").c_str(), 0555);
    // The bundled catalogue's accounts and favourites of this user.
    const std::string catalogueData = user.dirs().dataHome + "/zandrel-catalogue";
    fs::create_directories(catalogueData + "/accounts");
    test::writeFile(catalogueData + "/accounts/user", "x");
    ASSERT_TRUE(test::pathExists(user.startup() + "kxlumguard.desktop"));
    ASSERT_TRUE(test::pathExists(user.startup() + "Zandrel已装字体恢复程序.desktop"));
    // Another program's entry in the menu group keeps the group.
    test::writeFile(user.menuGroup() + "other.desktop", "x");

    const pid_t main = startProgram(folder + "lumvane");
    ASSERT_TRUE(waitUntil([&] { return user.someoneHoldsTheLock(); })) << user.messages();
    // A user uninstalls a program that has started, not one whose web engine is still
    // writing its first files into the program folder.
    ASSERT_TRUE(waitUntil([&] { return test::pathExists(folder + "ckres/cookies.sqlite"); }));

    Uninstaller uninstaller(folder + "uninstall");
    ASSERT_TRUE(uninstaller.click(kConfirm));
    EXPECT_EQ(uninstaller.waitForEnd(), 0);
    EXPECT_EQ(user.messages(), kConfirmation);

    int status = 0;
    const bool ended = waitUntil([&] { return waitpid(main, &status, WNOHANG) == main; });
    EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the main program " << (ended ? "ended by itself" : "runs on");
    if (!ended) {
        kill(main, SIGKILL);
        waitpid(main, nullptr, 0);
    }

    EXPECT_FALSE(test::pathExists(folder)) << "the folder, the store and the uninstaller";
    EXPECT_FALSE(test::pathExists(catalogueData));
    EXPECT_TRUE(test::pathExists(user.xdg().root() + "/程序 文件"));
    EXPECT_FALSE(user.value(names::kInstallKey, names::kInstallDirValue));
    EXPECT_FALSE(user.value(names::kRunKey, names::kRecoveryRunValue));
    for (const std::string& shortcut :
         {user.desktop() + "Zandrel.desktop", user.startup() + "Zandrel已装字体恢复程序.desktop",
          user.menuGroup() + "Zandrel.desktop", user.menuGroup() + "Zandrel官网.desktop",
          user.menuGroup() + "卸载_Tessaly.desktop"}) {
        EXPECT_FALSE(test::pathExists(shortcut)) << shortcut;
    }
    // Everything else stays.
    EXPECT_TRUE(test::pathExists(user.menuGroup() + "other.desktop"));
    EXPECT_TRUE(test::pathExists(menuEntry));
    EXPECT_TRUE(user.value(names::kRunKey, names::kMainRunValue));
    EXPECT_TRUE(user.value(names::kReferralKey, names::kReferralValue));
}

TEST(Uninstall, LeavesAnIncompleteInstallationAndOpensItsFolder) {
    Installation user;
    const std::string folder = user.xdg().makeFolder("only") + "/";
    fs::copy_file(user.built() + "uninstall", folder + "uninstall");
    fs::copy_file(user.built() + "lumguard", folder + "lumguard");
    ASSERT_NO_FATAL_FAILURE(user.install(user.xdg().root() + "/elsewhere/"));
    // The desktop's folder handler, as a file manager registers itself.
    const std::string opened = user.xdg().root() + "/opened";
    const std::string handler = user.xdg().root() + "/open-folder.sh";
    test::writeFile(handler, "#!/bin/sh\nprintf '%s' \"$1\" > " + opened + "\n");
    chmod(handler.c_str(), 0755);
    test::writeFile(user.dirs().dataHome + "/applications/folder-handler.desktop",
                    "[Desktop Entry]\nType=Application\nName=Files\nExec=" + handler +
                        " %f\nMimeType=inode/directory;\n");
    test::writeFile(user.dirs().configHome + "/mimeapps.list",
                    "[Default Applications]\ninode/directory=folder-handler.desktop\n");

    Uninstaller uninstaller(folder + "uninstall");
    ASSERT_TRUE(uninstaller.click(kConfirm));
    EXPECT_EQ(uninstaller.waitForEnd(), 0);
    EXPECT_EQ(user.messages(), std::string(kConfirmation) +
                                   "信息:\nZandrel程序已经不完整,请手动删除安装目录下所有文件。\n");
    ASSERT_TRUE(waitUntil([&] { return test::pathExists(opened); }));
    EXPECT_TRUE(fs::equivalent(test::readFile(opened), folder));
    EXPECT_TRUE(test::pathExists(folder + "uninstall"));
    EXPECT_TRUE(test::pathExists(folder + "lumguard"));
    EXPECT_TRUE(user.value(names::kInstallKey, names::kInstallDirValue));
    EXPECT_TRUE(test::pathExists(user.desktop() + "Zandrel.desktop"));
}

TEST(Uninstall, RefusesToRunFromTheDesktopFolder) {
    struct Case {
        const char* what;
        std::string (*desktopSetting)(const Installation&);  // XDG_DESKTOP_DIR
    };
    const Case cases[] = {
        {"spelled in other letter case",
         [](const Installation& u) { return u.dirs().home + "/DESKTOP"; }},
        {"reached through a link",
         [](const Installation& u) {
             const std::string link = u.dirs().home + "/linked-desktop";
             EXPECT_EQ(symlink(u.desktop().c_str(), link.c_str()), 0);
             return link;
         }},
    };
    for (const Case& c : cases) {
        Installation user;
        ASSERT_NO_FATAL_FAILURE(user.install(user.xdg().root() + "/elsewhere/"));
        // The product's files copied onto the desktop itself.
        for (const char* file : {"uninstall", "lumvane", "lumcore.so", "lumload"}) {
            fs::copy_file(user.built() + file, user.desktop() + file);
        }
        test::writeFile(user.dirs().configHome + "/user-dirs.dirs",
                        "XDG_DESKTOP_DIR=\"" + c.desktopSetting(user) + "\"\n");

        Uninstaller uninstaller(user.desktop() + "uninstall");
        ASSERT_TRUE(uninstaller.click(kConfirm)) << c.what;
        ASSERT_TRUE(waitUntil([&] { return user.messages().find("信息:") != std::string::npos; }))
            << c.what;
        EXPECT_EQ(user.messages(), std::string(kConfirmation) +
                                       "信息:\n当前卸载程序存放于桌面，不支持使用此方式卸载，"
                                       "请手动删除Zandrel软件相关文件。\n")
            << c.what;
        // The window stays; cancel closes it.
        ASSERT_TRUE(uninstaller.click(kCancel)) << c.what;
        EXPECT_EQ(uninstaller.waitForEnd(), 0) << c.what;
        for (const char* file : {"uninstall", "lumvane", "Zandrel.desktop"}) {
            EXPECT_TRUE(test::pathExists(user.desktop() + file)) << c.what << ": " << file;
        }
        EXPECT_TRUE(user.value(names::kInstallKey, names::kInstallDirValue)) << c.what;
    }
}

// What a user's folders hold after a while of use and an uninstall: the setup, a font from
// the bundled catalogue's Debian source (fetched into its cache, installed into the store and
// activated as an installation does), the main program with its own catalogue server, then
// the uninstaller. Nothing of the product stays; the standard folders and what other
// programs keep in them do.
TEST(Uninstall, LeavesNothingOfItsOwnInTheUsersFolders) {
    Installation user;
    const platform::UserDirs& dirs = user.dirs();
    test::AptFixture fixture(user.xdg(), test::fixtureSnapshot());
    fs::copy(test::binPath("catalogue"), user.built() + "catalogue", fs::copy_options::recursive);
    const test::RunResult setup =
        test::runProgram({test::binPath("../zandrel-setup"), "--from", user.built()});
    ASSERT_EQ(setup.status, 0) << setup.output;
    const std::string folder = dirs.dataHome + "/zandrel/";
    ASSERT_TRUE(test::pathExists(folder + "lumvane")) << setup.output;

    {
        test::RunningCatalogue server(dirs.dataHome + "/zandrel-catalogue", {},
                                      {"--root", fixture.root()});
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(60);
        const auto archive =
            client.Get("/xiazai/jiazu/debian_fonts-zandrel-cjk_zandrel-test-cjk.zip");
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->status, 200) << archive->body;
        fs::create_directories(folder + "donwtmp");
        test::writeFile(folder + "donwtmp/cjk.zip", archive->body);
    }
    fs::create_directories(folder + "lianshiziti");
    const test::RunResult unpacked = test::runProgram(
        {"bsdtar", "-xf", folder + "donwtmp/cjk.zip", "-C", folder + "lianshiziti"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    fs::remove(folder + "donwtmp/cjk.zip");
    std::string list;
    for (const auto& entry : fs::directory_iterator(folder + "lianshiziti")) {
        list += entry.path().string() + "||";
    }
    test::writeFile(folder + "donwtmp/cjk.kxlis", list);
    ASSERT_EQ(test::runProgram({folder + "lumload", "-vizozedr:cjk.kxlis"}).status, 0);
    ASSERT_NE(test::freshFcFamilies().find("Zandrel Test CJK"), std::string::npos) << list;

    // Other programs' files beside ours.
    const std::vector<std::string> others = {
        dirs.home + "/Desktop/notes.desktop",
        dirs.configHome + "/autostart/other.desktop",
        dirs.configHome + "/other/settings",
        dirs.dataHome + "/applications/other.desktop",
        dirs.dataHome + "/icons/hicolor/256x256/apps/other.png",
        dirs.cacheHome + "/other/cached",
        dirs.runtimeDir + "/other.lock",
    };
    for (const std::string& file : others) {
        fs::create_directories(fs::path(file).parent_path());
        test::writeFile(file, "x");
    }

    const pid_t main = startProgram(folder + "lumvane");
    ASSERT_TRUE(waitUntil([&] { return user.someoneHoldsTheLock(); })) << user.messages();
    ASSERT_TRUE(waitUntil([&] { return test::pathExists(folder + "ckres/cookies.sqlite"); }));
    // Its catalogue server, found while its program file is there to name it.
    std::error_code ec;
    const std::vector<pid_t> servers = platform::processesNamed(names::kCatalogueServer, ec);
    ASSERT_EQ(servers.size(), 1u);
    const UniqueFd server(static_cast<int>(syscall(SYS_pidfd_open, servers.front(), 0)));
    ASSERT_TRUE(server.valid());
    Uninstaller uninstaller(folder + "uninstall");
    ASSERT_TRUE(uninstaller.click(kConfirm));
    EXPECT_EQ(uninstaller.waitForEnd(), 0);
    EXPECT_EQ(user.messages(), kConfirmation);
    waitpid(main, nullptr, 0);
    // The main program's catalogue server ends with it, taking its runtime folder along.
    pollfd ended{server.get(), POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 60000), 1) << "the catalogue server outlived the main program";
    EXPECT_EQ(test::freshFcFamilies().find("Zandrel Test CJK"), std::string::npos);

    // What may stay: the standard folders, the folders and files of other programs (npm's,
    // which the catalogue's Google source runs; the settings service's; fontconfig's cache
    // folder, which fc-list fills too) and the files planted above with their folders.
    std::set<std::string> mayStay = {
        dirs.home + "/Desktop",
        dirs.configHome + "/autostart",
        dirs.dataHome + "/applications",
        dirs.dataHome + "/icons",
        dirs.dataHome + "/icons/hicolor",
        dirs.dataHome + "/icons/hicolor/256x256",
        dirs.dataHome + "/icons/hicolor/256x256/apps",
        dirs.cacheHome + "/fontconfig",
        dirs.cacheHome + "/fontconfig/CACHEDIR.TAG",
    };
    for (const std::string& file : others) {
        mayStay.insert(file);
        mayStay.insert(fs::path(file).parent_path().string());
    }
    std::string left;
    for (const std::string& root :
         {dirs.home, dirs.configHome, dirs.dataHome, dirs.cacheHome, dirs.runtimeDir}) {
        for (auto entry = fs::recursive_directory_iterator(root);
             entry != fs::recursive_directory_iterator(); ++entry) {
            const std::string path = entry->path().string();
            const std::string name = entry->path().filename().string();
            if ((root == dirs.home && name == ".npm") ||
                (root == dirs.runtimeDir && name == "dconf")) {
                entry.disable_recursion_pending();
            } else if (mayStay.count(path) == 0) {
                left += path.substr(user.xdg().root().size()) + "\n";
            }
        }
    }
    EXPECT_EQ(left, "");
    for (const std::string& file : others) {
        EXPECT_TRUE(test::pathExists(file)) << file;
    }
}
