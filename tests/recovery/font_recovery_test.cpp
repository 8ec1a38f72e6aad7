/*
 * Checks how the recovery code finds the font store and lists its files. The install directory is
 * read from a registry store kept in a private config folder and turned into the store's path.
 * That folder is then walked file by file, and runs of slashes in paths are shortened by a fixed
 * rule. Each step is tested alone, with real folders and links where the file system matters.
 */
#include "recovery/font_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "common/names.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using platform::RegistryType;
using platform::RegistryValue;

TEST(RecoveryStore, TheStoreFolderComesFromTheInstallDirectoryValue) {
    test::TempXdg xdg;
    const test::ScopedEnv root("ZANDREL_RECOVERY_ROOT", "/srv/字体");
    struct Case {
        const char* what;
        std::optional<RegistryValue> value;
        std::string store;
    };
    // A missing trailing slash is added. Known %NAME% parts of an expandable string are replaced
    // and unknown ones stay as written. A number or a missing value leaves just the relative
    // folder name.
    const Case cases[] = {
        {"string", RegistryValue::text("/opt/Zandrel/"), "/opt/Zandrel/lianshiziti"},
        {"string without its trailing slash", RegistryValue::text("/opt/Zandrel"),
         "/opt/Zandrel/lianshiziti"},
        {"expandable string",
         RegistryValue{RegistryType::ExpandString, "%ZANDREL_RECOVERY_ROOT%/Z/%UNSET_NAME%/", 0},
         "/srv/字体/Z/%UNSET_NAME%/lianshiziti"},
        {"number", RegistryValue{RegistryType::DWord, "", 7}, "lianshiziti"},
        {"missing", std::nullopt, "lianshiziti"},
    };
    for (const Case& c : cases) {
        platform::RegistryStore registry({xdg.dirs().configHome});
        std::error_code ec;
        // The cases share one config folder, so without this the "missing" case would find the
        // value of the case before it.
        registry.deleteKey(std::string(names::kInstallKey), ec);
        if (c.value) {
            registry.setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                              *c.value, ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        EXPECT_EQ(recovery::storeFolderOf(recovery::readInstallDirectory(registry)), c.store)
            << c.what;
    }
}

TEST(RecoveryStore, ListsEveryFileDepthFirstWithoutFollowingLinks) {
    test::TempXdg xdg;
    const std::string store = xdg.makeFolder("store");
    xdg.makeFolder("store/sub");
    xdg.makeFolder("store/sub/deep");
    xdg.makeFolder("store/empty");
    for (const char* file : {"a.ttf", "notes.txt", "sub/b.otf", "sub/deep/c.ttc", "sub/d.ttf"}) {
        test::writeFile(store + "/" + file, "x");
    }
    // The link leads back to the store, so following it would never end. It is expected in the
    // list as a single entry.
    ASSERT_EQ(symlink(store.c_str(), (store + "/loop").c_str()), 0);

    const std::vector<std::string> files = recovery::listStoreFiles(store);
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    const std::string p = store + "/";
    EXPECT_EQ(sorted,
              (std::vector<std::string>{p + "a.ttf", p + "loop", p + "notes.txt", p + "sub/b.otf",
                                        p + "sub/d.ttf", p + "sub/deep/c.ttc"}));
    // Depth first: the files below a folder sit together, where the folder was listed.
    for (const std::string& folder : {p + "sub/", p + "sub/deep/"}) {
        // Counts the files below the folder and asks that as many entries in a row, from the first
        // one on, lie there. For "sub/" that is three neighbours, the one from "sub/deep/" among
        // them.
        const auto inside = [&](const std::string& f) { return f.rfind(folder, 0) == 0; };
        const auto first = std::find_if(files.begin(), files.end(), inside);
        const auto count = std::count_if(files.begin(), files.end(), inside);
        EXPECT_TRUE(std::all_of(first, first + count, inside)) << folder;
    }
    EXPECT_TRUE(recovery::listStoreFiles(store + "/missing").empty());
}

TEST(RecoveryStore, SeparatorRunsAreHalvedRoundingUp) {
    // A run of n slashes becomes (n + 1) / 2 in whole numbers: 2 gives 1, 3 and 4 give 2, 5 gives
    // 3. Single slashes stay.
    const std::map<std::string, std::string> cases = {
        {"/opt/Z/lianshiziti/a.ttf", "/opt/Z/lianshiziti/a.ttf"},
        {"/opt//Z/a.ttf", "/opt/Z/a.ttf"},
        {"/opt///Z/a.ttf", "/opt//Z/a.ttf"},
        {"/opt////Z/a.ttf", "/opt//Z/a.ttf"},
        {"/opt/////Z/a.ttf", "/opt///Z/a.ttf"},
        {"a.ttf", "a.ttf"},
    };
    for (const auto& [path, normalised] : cases) {
        EXPECT_EQ(recovery::normaliseSeparators(path), normalised) << path;
    }
}
