/*
 * Runs Settings against a temporary program folder and user folders, and builds the tray menu from
 * text definitions. A write goes in through handleXiepeizhi and is then looked for in three
 * places: the answer of handleGetpeizhi, the lines of vizoze.ini, and the autostart entry under
 * the config folder. Most settings behaviour sits in one table of cases run by a single loop,
 * while path quoting and file ownership have tests of their own. The menu tests compare the
 * popup's items with a fixed list and feed build() definitions it has to refuse.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

#include "app/shell/settings.h"
#include "app/shell/tray_menu.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::shell;

namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

// A newline at the end of the text adds no empty last line, and an empty text gives no lines at
// all.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Returns the whole line, key included, so callers compare the quoting too; an entry without such
// a line gives empty text, which matches no expected value.
std::string execLine(const std::string& entry) {
    for (const std::string& line : linesOf(test::readFile(entry))) {
        if (line.rfind("Exec=", 0) == 0) {
            return line;
        }
    }
    return "";
}

// The file keeps all 20000 characters; only the answer is cut, to the first 10239.
const std::string kLong(20000, 'x');
const std::string kLongCut(10239, 'x');

// An empty startsAtLogin means the row makes no claim about the autostart entry.
struct Case {
    const char* name;
    std::string fileBefore;  // empty: no settings file
    Writes writes;
    std::string answer;                    // what getpeizhi then reports
    std::vector<std::string> linesInFile;  // each must be a line of the file afterwards
    std::vector<std::string> linesNotInFile;
    std::optional<bool> startsAtLogin;  // whether the autostart entry exists afterwards
};

// The [winfrom] section exists but lacks showico, so a write has to add the key there and keep the
// lines around it.
const std::string kHandWritten =
    "; written by hand\n[other]\nk=v\n\n; ours\n[winfrom]\n; the page's own\nzidingyi=abc\n";

// The answer reports the file's showico under the name rwlico: writing guanbifs=1 also stores
// showico=1, so rwlico=1 comes back. In the "flags compare exactly" row GUANBIFS is still reported
// as guanbifs, yet it does not bring showico=1 with it.
const Case kCases[] = {
    {"fresh installation", "", {}, "rwlico=|guanbifs=|kaijiqidon=", {}, {}, false},
    {"hiding to the tray also keeps the icon",
     "",
     {{"guanbifs", "1"}},
     "rwlico=1|guanbifs=1|kaijiqidon=",
     {"[winfrom]", "guanbifs=1", "showico=1"},
     {},
     false},
    {"ending on close leaves the icon alone",
     "",
     {{"guanbifs", "0"}},
     "rwlico=|guanbifs=0|kaijiqidon=",
     {"guanbifs=0"},
     {"showico=1"},
     std::nullopt},
    {"start at login on",
     "",
     {{"kaijiqidon", "1"}},
     "rwlico=|guanbifs=|kaijiqidon=1",
     {},
     {},
     true},
    {"start at login off",
     "",
     {{"kaijiqidon", "1"}, {"kaijiqidon", "0"}},
     "rwlico=|guanbifs=|kaijiqidon=0",
     {},
     {},
     false},
    {"any other value leaves start at login as it was",
     "",
     {{"kaijiqidon", "1"}, {"kaijiqidon", "2"}},
     "rwlico=|guanbifs=|kaijiqidon=2",
     {"kaijiqidon=2"},
     {},
     true},
    {"flags compare exactly",
     "",
     {{"kaijiqidon", "true"}, {"GUANBIFS", "1"}},
     "rwlico=|guanbifs=1|kaijiqidon=true",
     {},
     {"showico=1"},
     false},
    {"an unknown key is stored",
     "",
     {{"zidingyi", "abc"}},
     "rwlico=|guanbifs=|kaijiqidon=",
     {"zidingyi=abc"},
     {},
     std::nullopt},
    {"a value that is no text arrives empty",
     "[winfrom]\nshowico=1\n",
     {{"showico", ""}},
     "rwlico=|guanbifs=|kaijiqidon=",
     {"showico="},
     {"showico=1"},
     std::nullopt},
    {"long values come back cut",
     "",
     {{"guanbifs", kLong}},
     "rwlico=|guanbifs=" + kLongCut + "|kaijiqidon=",
     {"guanbifs=" + kLong},
     {},
     std::nullopt},
    {"comments, sections and other keys survive",
     kHandWritten,
     {{"showico", "1"}},
     "rwlico=1|guanbifs=|kaijiqidon=",
     {"; written by hand", "[other]", "k=v", "; ours", "; the page's own", "zidingyi=abc",
      "showico=1"},
     {},
     std::nullopt},
    {"a line break cannot start a line of its own",
     "",
     {{"zidingyi", "a\nshowico=1"}, {"x\nguanbifs", "1"}},
     "rwlico=|guanbifs=|kaijiqidon=",
     {"zidingyi=a"},
     {"showico=1", "guanbifs=1"},
     std::nullopt},
    {"a key the file cannot hold is not written",
     "",
     {{"a=b", "1"}, {"[winfrom]", "1"}, {";x", "1"}, {"", "1"}},
     "rwlico=|guanbifs=|kaijiqidon=",
     {},
     {"a=b=1", "[winfrom]=1", ";x=1", "=1"},
     std::nullopt},
};

}  // namespace

TEST(Settings, WritesReportsAndSwitchesStartAtLogin) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempXdg xdg;
        const std::string program = xdg.makeFolder("program") + "/";
        const std::string file = program + "vizoze.ini";
        if (!c.fileBefore.empty()) {
            test::writeFile(file, c.fileBefore);
        }
        Settings settings(program, xdg.dirs());
        // One Settings object takes the writes in order, so a later value meets the state the
        // earlier one left: kaijiqidon 1 then 2 keeps the entry, 1 then 0 removes it.
        for (const auto& [key, value] : c.writes) {
            settings.handleXiepeizhi(key, value);
        }

        EXPECT_EQ(settings.handleGetpeizhi(), c.answer);

        // A missing file counts as no lines, so rows that only rule lines out also hold when
        // nothing was written.
        const std::vector<std::string> lines =
            test::pathExists(file) ? linesOf(test::readFile(file)) : std::vector<std::string>{};
        if (c.writes.empty()) {
            EXPECT_FALSE(test::pathExists(file)) << "reading writes nothing";
        }
        for (const std::string& line : c.linesInFile) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        // Whole lines are compared: "=1" is not found inside "guanbifs=1".
        for (const std::string& line : c.linesNotInFile) {
            EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }

        const std::string entry = xdg.dirs().configHome + "/autostart/Zandrel.desktop";
        // An empty optional equals neither true nor false, so such rows skip both branches;
        // testing !c.startsAtLogin instead would wrongly catch them.
        if (c.startsAtLogin == true) {
            EXPECT_EQ(execLine(entry), "Exec=\"" + program + "lumvane\" AutoRun");
        } else if (c.startsAtLogin == false) {
            EXPECT_FALSE(test::pathExists(entry));
        }
    }
}

TEST(Settings, StartAtLoginAlwaysQuotesTheProgramPath) {
    // Exec quoting escapes a quote and a dollar; the file format then doubles backslashes.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"with blank", "with blank"},
        {"a\"b$c", "a\\\\\"b\\\\$c"},
    };
    // For a"b$c the first step gives a\"b\$c and the second a\\"b\\$c. The root is expected
    // unchanged, so it must hold no character that needs escaping.
    for (const auto& [folder, written] : cases) {
        test::TempXdg xdg;
        const std::string program = xdg.makeFolder(folder) + "/";
        Settings settings(program, xdg.dirs());
        settings.handleXiepeizhi("kaijiqidon", "1");
        EXPECT_EQ(execLine(xdg.dirs().configHome + "/autostart/Zandrel.desktop"),
                  "Exec=\"" + xdg.root() + "/" + written + "/lumvane\" AutoRun");
    }
}

// A copy started with administrator rights over another user's program folder leaves its
// settings file to that user, whose own program goes on writing it.
TEST(Settings, AnElevatedCopyLeavesTheSettingsFileToTheFoldersOwner) {
    // Giving a folder to another user takes root, so an ordinary run skips.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, as the tests run in CI";
    }
    test::TempXdg xdg;
    const std::string program = xdg.makeFolder("program") + "/";
    constexpr uid_t kOther = 65534;  // nobody
    ASSERT_EQ(chown(program.c_str(), kOther, kOther), 0);
    // No settings file exists yet, so this write creates it; without a change of owner it would
    // belong to root.
    Settings(program, xdg.dirs()).handleXiepeizhi("guanbifs", "1");
    struct stat info {};
    ASSERT_EQ(stat((program + "vizoze.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_gid, kOther);
}

TEST(TrayMenu, PopupHoldsTheFourCommandsInOrder) {
    rg_TuoPanCaiChanLei menu;
    ASSERT_TRUE(menu.build());
    std::vector<std::pair<std::string, int>> items;
    for (const forms::TrayMenuItem& item : menu.popup()) {
        items.emplace_back(item.text, item.command);
    }
    // The order is part of the check, and it does not follow the command numbers: 20004 comes
    // before 20003.
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"显示窗口", 20001},
                                                               {"软件设置", 20002},
                                                               {"Zandrel官网", 20004},
                                                               {"关闭软件", 20003}}));
}

TEST(TrayMenu, ADefinitionThatDescribesNoMenuBuildsNothing) {
    // A complete item is eleven lines: the first is 0 for a top item or 1 for a popup item, the
    // fourth the command id.
    const std::string item = "0\nA\nA\n1\n\n\n0\n0\n0\n0\n0";
    const std::string cases[] = {
        "",
        "2\n" + item,                          // unknown format version
        "1\n" + item + "\n1\nB",               // a cut item
        "1\n1\nB\nB\n2\n\n\n0\n0\n0\n0\n0",    // a popup item without a top item
        "1\n0\nA\nA\nten\n\n\n0\n0\n0\n0\n0",  // not a command id
    };
    // The cut case puts a complete item before the broken one, so build() also has to fail after a
    // good start.
    for (const std::string& definition : cases) {
        rg_TuoPanCaiChanLei menu;
        EXPECT_FALSE(menu.build(definition)) << definition;
        EXPECT_TRUE(menu.popup().empty());
    }
}
