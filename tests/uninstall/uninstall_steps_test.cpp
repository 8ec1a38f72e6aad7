/*
 * Checks the uninstaller's steps one at a time on real files: deleting registry paths and entries,
 * recognising the desktop folder, judging whether an installation is complete, and removing the
 * session fonts. Most tests walk a table of cases and give each case a fresh TempXdg, so nothing
 * left by one can decide the next. They build the state through the platform classes or plain
 * files, run one uninstall function, then look both at what must be gone and at what must have
 * stayed.
 */
#include "uninstall/uninstall_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/names.h"
#include "platform/desktop_entry.h"
#include "platform/session_fonts.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using platform::RegistryValue;

TEST(UninstallSteps, ARegistryPathIsAValueOrElseAKey) {
    const std::string uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::string runKey(names::kRunKey);
    // prepare and gone are plain function pointers, so the lambdas in the table can't capture
    // anything; each gets the store and the path as arguments.
    struct Case {
        const char* what;
        std::string path;
        void (*prepare)(platform::RegistryStore&, const std::string& path);
        bool (*gone)(platform::RegistryStore&, const std::string& path);
    };
    // Splits at the last backslash: "A\\B\\shared" gives the key "A\\B" and the value name
    // "shared". Being static, it can be used by the lambdas without a capture.
    static const auto valueAt = [](const std::string& path) {
        return std::make_pair(path.substr(0, path.rfind('\\')), path.substr(path.rfind('\\') + 1));
    };
    const Case cases[] = {
        {"a value beside others", uninstallKey + "\\shared",
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             const auto [key, name] = valueAt(p);
             r.setValue(key, name, RegistryValue::text("x"), ec);
             // The neighbour under the same key shows that only the named value is deleted, not
             // the key around it.
             r.setValue(key, "other", RegistryValue::text("y"), ec);
         },
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             const auto [key, name] = valueAt(p);
             return !r.getValue(key, name, ec) && r.getValue(key, "other", ec).has_value();
         }},
        {"a key with its values, no such value", std::string(names::kInstallKey),
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             // The value sits inside the key that the path names. The parent key has no value of
             // that name, so the path has to be taken as a key.
             r.setValue(p, std::string(names::kInstallDirValue), RegistryValue::text("/z/"), ec);
         },
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             return !r.keyExists(p, ec);
         }},
        {"a Run value: its autostart entry", runKey + "\\kxlumguard",
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             const auto [key, name] = valueAt(p);
             r.setValue(key, name, RegistryValue::text("\"/z/lumguard\" AutoRun"), ec);
             // A second Run value must outlive the first, so the deletion may not clear the whole
             // Run key.
             r.setValue(key, "Zandrel", RegistryValue::text("/z/lumvane"), ec);
         },
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             const auto [key, name] = valueAt(p);
             return !r.getValue(key, name, ec) && r.getValue(key, "Zandrel", ec).has_value();
         }},
        {"no Run value, but a key of that name", runKey + "\\kxlumguard",
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             // The same path as in the case before, but here its last part is a key with a value
             // inside, so the key itself must go.
             r.setValue(p, "inside", RegistryValue::text("x"), ec);
         },
         [](platform::RegistryStore& r, const std::string& p) {
             std::error_code ec;
             return !r.keyExists(p, ec);
         }},
    };
    for (const Case& c : cases) {
        test::TempXdg xdg;
        // The store works below this case's own configuration folder, and is declared after xdg so
        // that it is destroyed before the folder is removed.
        platform::RegistryStore registry({xdg.dirs().configHome});
        c.prepare(registry, c.path);
        uninstall::deleteRegistryPath(registry, c.path);
        EXPECT_TRUE(c.gone(registry, c.path)) << c.what;
    }
}

TEST(UninstallSteps, TheDesktopIsRecognisedInAnySpellingAndThroughLinks) {
    test::TempXdg xdg;
    // Works because the TempXdg constructor has already made "home".
    const std::string desktop = xdg.makeFolder("home/Desktop");
    const std::string linked = xdg.root() + "/home/linked";
    ASSERT_EQ(symlink(desktop.c_str(), linked.c_str()), 0);
    const std::string other = xdg.makeFolder("home/Zandrel");
    struct Case {
        std::string programFolder;
        std::string desktopFolder;
        bool same;
    };
    // Trailing slashes, letter case and a link on the desktop's side make no difference. A sibling
    // folder and a folder below the desktop are both refused, so a match by prefix would fail
    // here.
    const Case cases[] = {
        {desktop + "/", desktop, true},      {xdg.root() + "/home/DESKTOP/", desktop, true},
        {desktop + "/", linked + "/", true}, {other + "/", desktop, false},
        {desktop + "/sub/", desktop, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uninstall::isDesktopFolder(c.programFolder, c.desktopFolder), c.same)
            << c.programFolder << " vs " << c.desktopFolder;
    }
}

TEST(UninstallSteps, AnyOfTheThreeProgramFilesMakesTheInstallationComplete) {
    // entry is the one thing put beside the uninstaller, made as a folder or as an empty file
    // according to folder.
    struct Case {
        const char* entry;  // null: the folder holds only the uninstaller
        bool folder;
        bool complete;
    };
    // Each of the first three is enough alone, lumload as a folder. "LUMVANE" shows that letter
    // case counts here, unlike in the desktop comparison, and lumguard is not among the files that
    // decide.
    const Case cases[] = {
        {"lumvane", false, true},  {"lumcore.so", false, true}, {"lumload", true, true},
        {"LUMVANE", false, false}, {"lumguard", false, false},  {nullptr, false, false},
    };
    for (const Case& c : cases) {
        test::TempXdg xdg;
        // The slash matters: file names are appended to this string directly.
        const std::string folder = xdg.makeFolder("program") + "/";
        test::writeFile(folder + "uninstall", "");
        if (c.entry != nullptr && c.folder) {
            // makeFolder starts from the root, so the name needs "program/" to land in the folder
            // under test.
            xdg.makeFolder(std::string("program/") + c.entry);
        } else if (c.entry != nullptr) {
            test::writeFile(folder + c.entry, "");
        }
        EXPECT_EQ(uninstall::isCompleteInstallation(folder), c.complete)
            << (c.entry ? c.entry : "only the uninstaller");
    }
}

// The Run value goes whatever the user's switch in the startup settings; a key with
// subkeys is no leaf and stays.
TEST(UninstallSteps, RemovesASwitchedOffRunValueAndKeepsAKeyWithSubkeys) {
    // Two ways for a desktop entry to be switched off; each is tried in a fresh set of folders.
    for (const char* switchOff : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        test::TempXdg xdg;
        platform::RegistryStore registry({xdg.dirs().configHome});
        std::error_code ec;
        registry.setValue(std::string(names::kRunKey), "kxlumguard",
                          RegistryValue::text("\"/z/lumguard\" AutoRun"), ec);
        // A value under the Run key is kept as a desktop file in the autostart folder, named after
        // the value.
        const std::string entry = xdg.dirs().configHome + "/autostart/kxlumguard.desktop";
        // The old text is read before writeFile truncates the file, so the entry keeps its lines
        // and gains the switch at its end.
        test::writeFile(entry, test::readFile(entry) + switchOff);
        uninstall::deleteRegistryEntries(xdg.dirs());
        EXPECT_FALSE(test::pathExists(entry)) << switchOff;
    }
    test::TempXdg xdg;
    platform::RegistryStore registry({xdg.dirs().configHome});
    std::error_code ec;
    const std::string key(names::kInstallKey);
    registry.setValue(key, "lujing", RegistryValue::text("/z/"), ec);
    // This value makes "sub" a subkey of the install key, so the key is no longer a leaf. Both
    // values must then survive, the key's own as well as the one below it.
    registry.setValue(key + "\\sub", "x", RegistryValue::text("y"), ec);
    uninstall::deleteRegistryEntries(xdg.dirs());
    EXPECT_TRUE(registry.getValue(key, "lujing", ec).has_value());
    EXPECT_TRUE(registry.getValue(key + "\\sub", "x", ec).has_value());
}

TEST(UninstallSteps, TheRegistryStoreFileGoesOnlyWhenNothingElseIsInIt) {
    // The first round leaves only the install key in the store; the second adds a referral value
    // that the uninstaller has to keep.
    for (const bool referral : {false, true}) {
        test::TempXdg xdg;
        platform::RegistryStore registry({xdg.dirs().configHome});
        std::error_code ec;
        registry.setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                          RegistryValue::text("/z/"), ec);
        if (referral) {
            registry.setValue(std::string(names::kReferralKey), std::string(names::kReferralValue),
                              RegistryValue::text("42"), ec);
        }
        // A file of another program beside the store, which must stay in both rounds.
        test::writeFile(xdg.dirs().configHome + "/other.conf", "x");
        uninstall::deleteRegistryEntries(xdg.dirs());
        // With referral false the path must be gone, with true it must still be there, so the flag
        // itself is the expected answer.
        EXPECT_EQ(test::pathExists(xdg.dirs().configHome + "/zandrel"), referral) << referral;
        // That the file stays is not enough: the referral must still be readable from it.
        EXPECT_EQ(
            registry
                .getValue(std::string(names::kReferralKey), std::string(names::kReferralValue), ec)
                .has_value(),
            referral);
        EXPECT_TRUE(test::pathExists(xdg.dirs().configHome + "/other.conf"));
    }
}

// The fontconfig file goes, and with it the folders made for it, but only those and only
// when nothing else is in them; nothing else of ours stays in a folder that does.
TEST(UninstallSteps, TakesAwayTheSessionFontTableAndItsFontconfigFile) {
    // before is created ahead of the font table and after once the table has made its folders.
    // staying lists the folders expected to be left, without the files from after.
    struct Case {
        const char* what;
        std::vector<std::string> before;  // folders below the configuration folder
        std::vector<std::string> after;   // files of another program, put there after
        std::vector<std::string> staying;
    };
    // Who made a folder and what is in it now both count. In the third case the table adds conf.d
    // to the user's fontconfig folder, so conf.d goes and fontconfig stays. In the last, conf.d
    // goes, but fonts.conf holds fontconfig in place.
    const Case cases[] = {
        {"made by the table", {}, {}, {}},
        {"the user's own", {"fontconfig/conf.d"}, {}, {"fontconfig/conf.d"}},
        {"the user's fontconfig folder", {"fontconfig"}, {}, {"fontconfig"}},
        {"shared since", {}, {"fontconfig/conf.d/60-other.conf"}, {"fontconfig/conf.d"}},
        {"shared since, above", {}, {"fontconfig/fonts.conf"}, {"fontconfig"}},
    };
    for (const Case& c : cases) {
        test::TempXdg xdg;
        const platform::UserDirs& dirs = xdg.dirs();
        for (const std::string& folder : c.before) {
            std::filesystem::create_directories(dirs.configHome + "/" + folder);
        }
        {
            // The inner block ends the table's life before the uninstall step, which then works
            // from what is on disk.
            platform::SessionFontTable table({dirs.runtimeDir, dirs.configHome, dirs.cacheHome});
            std::error_code ec;
            ASSERT_GT(table.add(test::testData("alpha.ttf"), ec), 0) << ec.message();
            table.makeVisible(ec);
        }
        for (const std::string& file : c.after) {
            // writeFile makes no folders, so this relies on those the table has just created.
            test::writeFile(dirs.configHome + "/" + file, "x");
        }
        const std::string conf = dirs.configHome + "/fontconfig/conf.d/50-zandrel-session.conf";
        ASSERT_TRUE(test::pathExists(conf)) << c.what;
        // Shows that the font really was visible before, without which its absence after the
        // deletion would prove nothing. A new process is asked each time because it reads the
        // configuration afresh.
        ASSERT_NE(test::freshFcFamilies().find("Zandrel Test Alpha"), std::string::npos);
        uninstall::deleteSessionFonts(dirs);
        EXPECT_FALSE(test::pathExists(conf)) << c.what;
        EXPECT_FALSE(test::pathExists(dirs.runtimeDir + "/zandrel")) << c.what;
        EXPECT_EQ(test::freshFcFamilies().find("Zandrel Test Alpha"), std::string::npos);
        // The caches built for the table's folders went with them.
        for (const auto& entry :
             std::filesystem::directory_iterator(dirs.cacheHome + "/fontconfig")) {
            // CACHEDIR.TAG is the marker fontconfig puts in its cache folder, not a cache of
            // fonts, so it may stay.
            EXPECT_EQ(entry.path().filename(), "CACHEDIR.TAG") << c.what;
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dirs.configHome)) {
            // Leaves out the other program's files, so that left holds the remaining folders and
            // anything of ours that was missed. The + 1 drops the slash: "/t/config/fontconfig"
            // becomes "fontconfig".
            if (std::find(c.after.begin(), c.after.end(),
                          entry.path().string().substr(dirs.configHome.size() + 1)) ==
                c.after.end()) {
                left.push_back(entry.path().string().substr(dirs.configHome.size() + 1));
            }
        }
        std::vector<std::string> staying = c.staying;
        // The table names only the deepest folder, but the walk reports its parent too. The parent
        // goes in front, which is also its place in sorted order.
        if (!staying.empty() && staying.front() == "fontconfig/conf.d") {
            staying.insert(staying.begin(), "fontconfig");
        }
        // A directory walk has no fixed order, so the list is sorted before it is compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, staying) << c.what;
    }
}
