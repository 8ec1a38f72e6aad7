/*
 * Runs the real zandrel-setup program as a child process inside a temporary set of user folders,
 * then reads back what it left there: copied files, registry values, desktop entries and the icon.
 * One test installs from a prepared folder with explicit options, the other installs twice with
 * the defaults. The read helpers turn a failed lookup into a marker text, so one comparison
 * reports a missing and a wrong value alike.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/names.h"
#include "platform/desktop_entry.h"
#include "platform/registry.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// Opens a new store over the test's config home on each call, after the child process has exited.
// A missing value and a failed read both give "(missing)"; the error code is dropped.
std::string stringValue(const platform::UserDirs& dirs, std::string_view key,
                        std::string_view name) {
    std::error_code ec;
    const auto value = platform::RegistryStore({dirs.configHome})
                           .getValue(std::string(key), std::string(name), ec);
    return value ? value->data : "(missing)";
}

std::string execOf(const std::string& path) {
    std::error_code ec;
    const auto entry = platform::readDesktopEntry(path, ec);
    return entry ? entry->exec : "(missing)";
}

}  // namespace

TEST(Setup, InstallsTheProgramFolderAndLeavesTheRecords) {
    test::TempXdg xdg;
    const platform::UserDirs& dirs = xdg.dirs();
    // The space and the Chinese characters make the path a hard case for the Exec lines checked
    // below. The final slash matters, since file names are appended to it directly.
    const std::string folder = xdg.root() + "/apps/Zandrel 字体/";
    // A built program folder that a run has used: its user state is never copied.
    const std::string built = xdg.makeFolder("built") + "/";
    std::filesystem::copy_file(test::binPath("lumload"), built + "lumload");
    xdg.makeFolder("built/catalogue");
    test::writeFile(built + "catalogue/index.html", "<html></html>");
    xdg.makeFolder("built/donwtmp");
    test::writeFile(built + "vizoze.ini", "[winfrom]\n");
    const test::RunResult result =
        test::runProgram({test::binPath("../zandrel-setup"), "--from", built, "--to", folder,
                          "--referral", "123", "--site", "http://127.0.0.1:9/"});
    ASSERT_EQ(result.status, 0) << result.output;

    EXPECT_TRUE(test::pathExists(folder + "lumload"));
    EXPECT_TRUE(test::pathExists(folder + "catalogue/index.html"));
    EXPECT_FALSE(test::pathExists(folder + "vizoze.ini"));
    EXPECT_FALSE(test::pathExists(folder + "donwtmp"));
    EXPECT_EQ(stringValue(dirs, names::kInstallKey, names::kInstallDirValue), folder);
    EXPECT_EQ(stringValue(dirs, names::kReferralKey, names::kReferralValue), "123");

    // The path contains a space, so the command must stand in double quotes to remain one word;
    // the program name belongs inside them.
    const std::string quoted = "\"" + folder + "lumvane\"";
    const std::string menu = dirs.dataHome + "/applications/Morvena/";
    EXPECT_EQ(execOf(dirs.home + "/Desktop/Zandrel.desktop"), quoted);
    EXPECT_EQ(execOf(menu + "Zandrel.desktop"), quoted);
    EXPECT_EQ(execOf(menu + "Zandrel官网.desktop"), "xdg-open http://127.0.0.1:9/");
    EXPECT_EQ(execOf(menu + "卸载_Tessaly.desktop"), "\"" + folder + "uninstall\"");
    // The next login starts the recovery program, which has never run yet.
    const std::string recovery = "\"" + folder + "lumguard\" AutoRun";
    EXPECT_EQ(execOf(dirs.configHome + "/autostart/kxlumguard.desktop"), recovery);
    EXPECT_EQ(execOf(dirs.configHome + "/autostart/Zandrel已装字体恢复程序.desktop"), recovery);
}

TEST(Setup, ReinstallsOverAnInstallationWithoutAReferral) {
    test::TempXdg xdg;
    const std::string folder = xdg.root() + "/z/";
    // The second pass installs over the files and records of the first and must succeed just the
    // same.
    for (int run = 0; run < 2; ++run) {
        const test::RunResult result =
            test::runProgram({test::binPath("../zandrel-setup"), "--to", folder});
        ASSERT_EQ(result.status, 0) << result.output;
    }
    EXPECT_EQ(stringValue(xdg.dirs(), names::kInstallKey, names::kInstallDirValue), folder);
    // No --referral was given in either run, so no value may exist, not even an empty one.
    EXPECT_EQ(stringValue(xdg.dirs(), names::kReferralKey, names::kReferralValue), "(missing)");
    // The built-in site: the bundled catalogue's own launcher, which hands the browser its
    // key. Every entry shows the program's icon, installed under the user's icon theme.
    const std::string menu = xdg.dirs().dataHome + "/applications/Morvena/";
    EXPECT_EQ(execOf(menu + "Zandrel官网.desktop"), folder + "zandrel-catalogue --browse");
    for (const std::string& entry :
         {xdg.dirs().home + "/Desktop/Zandrel.desktop", menu + "Zandrel.desktop",
          menu + "Zandrel官网.desktop", menu + "卸载_Tessaly.desktop"}) {
        std::error_code ec;
        const auto read = platform::readDesktopEntry(entry, ec);
        // Stops the test here, because the next line dereferences the entry.
        ASSERT_TRUE(read.has_value()) << entry;
        EXPECT_EQ(read->icon, "zandrel") << entry;
    }
    EXPECT_EQ(test::readFile(xdg.dirs().dataHome + "/icons/hicolor/256x256/apps/zandrel.png"),
              test::readFile(test::binPath("zandrel.png")));
    // An option the program doesn't know ends it with status 2, distinct from the 0 of a finished
    // installation.
    EXPECT_EQ(test::runProgram({test::binPath("../zandrel-setup"), "--bogus", "x"}).status, 2);
}
