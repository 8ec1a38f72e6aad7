/*
 * Tests how .desktop files are quoted, written, read back and deleted. Command lines are built by
 * execCommandLine, stored in a DesktopEntry and written to a file, and the tests look at both the
 * raw lines and the entry read back from them. Each test works in its own TempXdg folder.
 * Throughout, a missing file or group is an ordinary result with ec clear, while a failure of the
 * system is reported in ec.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "common/path_join.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::platform {

// Lets failed comparisons show an entry in readable form. GoogleTest finds it through the
// namespace of DesktopEntry, so it must stay outside the unnamed namespace below.
void PrintTo(const DesktopEntry& entry, std::ostream* out) {
    *out << "{" << entry.name << " | " << entry.exec << " | " << entry.icon << " | "
         << entry.comment << " | " << entry.workingDirectory << " | hidden " << entry.hidden << "}";
}

namespace {

using test::pathExists;
using test::readFile;
using test::writeFile;

// Compares whole lines, so text that merely occurs inside a longer line or another key's value
// does not count.
bool hasLine(const std::string& content, const std::string& wanted) {
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

TEST(DesktopEntryTest, QuotesExecArgumentsOnlyWhereNeeded) {
    const test::TempXdg xdg;
    struct Case {
        std::string argument;
        std::string quoted;
    };
    // An argument is quoted if it holds a blank or a character with a special meaning; non-ASCII
    // letters need no quotes. Inside the quotes a backslash goes before a double quote, backquote,
    // dollar sign or backslash, so $HOME becomes "\$HOME". An empty argument becomes "", or it
    // would vanish from the command line. A percent sign passes through unchanged at this stage.
    const Case cases[] = {
        {"/opt/zandrel/lumvane", "/opt/zandrel/lumvane"},
        {"AutoRun", "AutoRun"},
        {"a=b,c", "a=b,c"},
        {"/opt/字体/卸载_Tessaly", "/opt/字体/卸载_Tessaly"},
        {"", "\"\""},
        {"/opt/x y/lumvane", "\"/opt/x y/lumvane\""},
        {"tab\there", "\"tab\there\""},
        {"two\nlines", "\"two\nlines\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"$HOME", "\"\\$HOME\""},
        {"`id`", "\"\\`id\\`\""},
        {"~/x", "\"~/x\""},
        {"a>b", "\"a>b\""},
        {"a<b", "\"a<b\""},
        {"a|b", "\"a|b\""},
        {"a&b", "\"a&b\""},
        {"a;b", "\"a;b\""},
        {"*.ttf", "\"*.ttf\""},
        {"a?", "\"a?\""},
        {"#1", "\"#1\""},
        {"(x)", "\"(x)\""},
        {"100%", "100%"},
        {"50% off", "\"50% off\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteExecArgument(c.argument), c.quoted) << c.argument;
    }
    EXPECT_EQ(execCommandLine({"/opt/x y/lumvane", "AutoRun"}), "\"/opt/x y/lumvane\" AutoRun");
    EXPECT_EQ(execCommandLine({"lumguard"}), "lumguard");
    EXPECT_EQ(execCommandLine({}), "");
}

TEST(DesktopEntryTest, WritesAndReadsBackEntriesWithUtf8NamesAndTrickyText) {
    const test::TempXdg xdg;
    // Folders that do not exist yet, as for a new menu group.
    const std::string group = joinPath(xdg.dirs().dataHome, "applications/Morvena");
    const DesktopEntry site{"Zandrel官网",
                            execCommandLine({"xdg-open", "https://example.com/?a=1&b=%20"}),
                            "/opt/zandrel/icon.png", "打开官网", ""};
    // Text that would break a line-based format if written raw: blanks at the ends of the name,
    // line breaks and a tab in the comment, and a backslash before "s" that must not come back as
    // a blank.
    const DesktopEntry uninstall{
        " 卸载 Tessaly ", execCommandLine({"/opt/字 体/uninstall", "C:\\x", "$HOME"}),
        "/opt/my icons/u.png", "line one\nline\ttwo\r\\s [Group] key=value # not a comment",
        "/opt/字 体/"};
    // The checks after the loop pick entries by index: 0 is the site and 1 the uninstaller.
    const struct {
        std::string path;
        DesktopEntry entry;
    } cases[] = {{joinPath(group, "Zandrel官网.desktop"), site},
                 {joinPath(group, "卸载_Tessaly.desktop"), uninstall}};
    for (const auto& c : cases) {
        std::error_code ec;
        writeDesktopEntry(c.path, c.entry, ec);
        ASSERT_FALSE(ec) << ec.message();
        const auto read = readDesktopEntry(c.path, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(read.has_value()) << c.path;
        EXPECT_EQ(*read, c.entry) << c.path;
    }

    // The on-disk form other programs read: string escapes on top of the Exec quoting.
    const std::string written = readFile(cases[1].path);
    EXPECT_TRUE(hasLine(written, "[Desktop Entry]"));
    EXPECT_TRUE(hasLine(written, "Type=Application"));
    EXPECT_TRUE(hasLine(written, "Terminal=false"));
    // Blanks at either end are written as \s because readers trim a value; the one in the middle
    // stays as it is.
    EXPECT_TRUE(hasLine(written, "Name=\\s卸载 Tessaly\\s"));
    // Two layers of escaping add up. C:\x is quoted as C:\\x, and the string escapes then double
    // each backslash, giving four in the file. In the same way $HOME turns into \$HOME and then
    // \\$HOME.
    EXPECT_TRUE(hasLine(written, "Exec=\"/opt/字 体/uninstall\" \"C:\\\\\\\\x\" \"\\\\$HOME\""));
    EXPECT_TRUE(hasLine(written, "Path=/opt/字 体/"));
    // A single percent sign in Exec starts a field code such as %U, so the literal one in %20 is
    // doubled on disk.
    EXPECT_TRUE(
        hasLine(readFile(cases[0].path), "Exec=xdg-open \"https://example.com/?a=1&b=%%20\""));
    // Only the two entries: no temporary files left beside them.
    size_t files = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(group)) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

TEST(DesktopEntryTest, ReplacingKeepsTheFileMode) {
    const test::TempXdg xdg;
    const std::string path = joinPath(xdg.dirs().home, "Desktop/Zandrel.desktop");
    std::error_code ec;
    writeDesktopEntry(path, {"Zandrel", "lumvane", "", "", ""}, ec);
    ASSERT_FALSE(ec);
    // Stands for a mode set by someone else after the first write; the second write must carry it
    // over to the new content.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    writeDesktopEntry(path, {"Zandrel", "/opt/zandrel/lumvane", "", "", ""}, ec);
    ASSERT_FALSE(ec);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(readDesktopEntry(path, ec)->exec, "/opt/zandrel/lumvane");
}

TEST(DesktopEntryTest, ReadsOnlyTheDesktopEntryGroup) {
    const test::TempXdg xdg;
    const std::string path = joinPath(xdg.root(), "hand.desktop");
    struct Case {
        std::string content;
        std::optional<DesktopEntry> expected;
    };
    const std::string header = "# made by hand\n\n[Desktop Entry]\n";
    const Case cases[] = {
        {header + "Name=Zandrel\nName[zh_CN]=字体\nExec = lumvane %U\nIcon=z\n"
                  "[Desktop Action New]\nName=Other\nExec=other\n",
         DesktopEntry{"Zandrel", "lumvane %U", "z", "", ""}},
        {"[Other]\nName=x\r\n" + header + "Comment=a\\sb\\\\c\\q\r\nPath=/tmp\n",
         DesktopEntry{"", "", "", "a b\\c\\q", "/tmp"}},
        {header + "Name=off\nHidden=true\n", DesktopEntry{"off", "", "", "", "", true}},
        {header + "Name=off\nX-GNOME-Autostart-enabled=false\n",
         DesktopEntry{"off", "", "", "", "", true}},
        {header + "Name=on\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
         DesktopEntry{"on", "", "", "", ""}},
        {"Name=no group\n", std::nullopt},
        {"[Desktop Action New]\nName=x\n", std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(path, c.content);
        std::error_code ec;
        EXPECT_EQ(readDesktopEntry(path, ec), c.expected) << c.content;
        // A file without the group gives no entry but is still no error, so ec alone does not tell
        // whether an entry was read.
        EXPECT_FALSE(ec);
    }
}

TEST(DesktopEntryTest, DeleteSaysWhetherTheFileWasThere) {
    const test::TempXdg xdg;
    const std::string path =
        joinPath(xdg.dirs().configHome, "autostart/Zandrel已装字体恢复程序.desktop");
    std::error_code ec;
    writeDesktopEntry(path, {"Zandrel已装字体恢复程序", "lumguard", "", "", ""}, ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(deleteDesktopEntry(path, ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(pathExists(path));
    // The second deletion finds nothing and returns false with ec clear. A caller that must tell
    // "was not there" from "could not be deleted" has to look at ec.
    EXPECT_FALSE(deleteDesktopEntry(path, ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(readDesktopEntry(path, ec).has_value());
    EXPECT_FALSE(ec);
}

TEST(DesktopEntryTest, ReportsOsErrors) {
    const test::TempXdg xdg;
    // A file where a folder should be.
    const std::string blocker = joinPath(xdg.root(), "blocker");
    writeFile(blocker, "x");
    const std::string path = joinPath(blocker, "menu/Zandrel.desktop");
    std::error_code ec;
    writeDesktopEntry(path, {"Zandrel", "lumvane", "", "", ""}, ec);
    // A path that leads through a regular file fails with ENOTDIR. Unlike a missing file, this is
    // passed on as an error by writing, reading and deleting alike.
    EXPECT_EQ(ec, std::error_code(ENOTDIR, std::system_category()));
    EXPECT_FALSE(readDesktopEntry(joinPath(blocker, "x.desktop"), ec).has_value());
    EXPECT_EQ(ec, std::error_code(ENOTDIR, std::system_category()));
    EXPECT_FALSE(deleteDesktopEntry(joinPath(blocker, "x.desktop"), ec));
    EXPECT_EQ(ec, std::error_code(ENOTDIR, std::system_category()));
}

}  // namespace
}  // namespace zandrel::platform
