/*
 * Tests a store of keys and typed values that lives in files below the configuration folder:
 * ordinary keys in zandrel/registry, values of the Run key as autostart desktop entries. Each test
 * works on its own temporary folders and reaches the files both through the store and directly, to
 * check what is really on disk. Store objects made for the same folder share nothing but these
 * files, which the tests use to check persistence and writing from several processes. A missing
 * key or value is an ordinary result without an error, while failures of the system come back in
 * the error code.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "common/names.h"
#include "common/path_join.h"
#include "platform/desktop_entry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::platform {

// The test framework finds this function through the namespace of its argument, so it must stay
// outside the unnamed namespace below. Failed comparisons then print the fields of a value instead
// of its raw bytes.
void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << "{type " << static_cast<int>(value.type) << ", data \"" << value.data << "\", number "
         << value.number << "}";
}

namespace {

using test::pathExists;
using test::readFile;
using test::writeFile;

const std::string kRun(names::kRunKey);

RegistryStore storeOf(const test::TempXdg& xdg) {
    return RegistryStore({xdg.dirs().configHome});
}

// The name of a run value is the file name of its entry, in the spelling it was first written
// with.
std::string autostartPath(const test::TempXdg& xdg, const std::string& name) {
    return joinPath(xdg.dirs().configHome, "autostart/" + name + ".desktop");
}

// Returns the matching lines in file order, so comparing the result checks their number and order
// too.
std::vector<std::string> linesStartingWith(const std::string& content, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

TEST(RegistryTest, KeysAndValueNamesIgnoreAsciiCase) {
    struct Case {
        std::string writeKey;
        std::string writeName;
        std::string readKey;
        std::string readName;
        bool keyFound;
        bool valueFound;
    };
    // Only ASCII letters are folded: VIZOZE finds vizoze, but ä does not find Ä, and İ is no i. In
    // the second case a trailing and a doubled backslash make no difference to the key. In the
    // last one, writing below Sub makes the parent key exist, but the value is not found there.
    const Case cases[] = {
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vizoze", "lujing",
         "Software\\microsoft\\WINDOWS\\currentversion\\uninstall\\VIZOZE", "LuJing", true, true},
        {"Software\\Zandrel\\", "名字", "software\\\\zandrel", "名字", true, true},
        {"Software\\Zandrel", "Ä", "Software\\Zandrel", "ä", true, false},
        {"Software\\Schrift", "x", "Software\\SCHRİFT", "x", false, false},
        {"Software\\Zandrel", "x", "Software\\Zandrel2", "x", false, false},
        {"Software\\Zandrel\\Sub", "x", "Software\\Zandrel", "x", true, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that keys written by an earlier case cannot be found by a
        // later one.
        const test::TempXdg xdg;
        RegistryStore store = storeOf(xdg);
        std::error_code ec;
        store.setValue(c.writeKey, c.writeName, RegistryValue::text("data"), ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(store.keyExists(c.readKey, ec), c.keyFound) << c.readKey;
        EXPECT_EQ(store.getValue(c.readKey, c.readName, ec).has_value(), c.valueFound)
            << c.readKey << " / " << c.readName;
        EXPECT_FALSE(ec);
    }
}

TEST(RegistryTest, TheFirstSpellingOfKeysAndNamesIsKept) {
    const test::TempXdg xdg;
    RegistryStore store = storeOf(xdg);
    std::error_code ec;
    store.setValue("Software\\Zandrel", "Lujing", RegistryValue::text("/old/"), ec);
    // Same key and same name in other letters: the data changes from /old/ to /new/, but both
    // spellings stay as first written.
    store.setValue("SOFTWARE\\ZANDREL", "LUJING", RegistryValue::text("/new/"), ec);
    // The existing part of the path keeps its spelling and only Sub is new, so the file gets
    // [Software\Zandrel\Sub].
    store.setValue("SOFTWARE\\ZANDREL\\Sub", "x", RegistryValue::text(""), ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(store.valueNames("software\\zandrel", ec), std::vector<std::string>{"Lujing"});
    EXPECT_EQ(store.getValue("software\\zandrel", "lujing", ec), RegistryValue::text("/new/"));
    // Lookups ignore case, so the spelling of the keys is checked in the file itself.
    const std::string file = readFile(joinPath(xdg.dirs().configHome, "zandrel/registry"));
    EXPECT_EQ(linesStartingWith(file, "["),
              (std::vector<std::string>{"[Software\\Zandrel]", "[Software\\Zandrel\\Sub]"}));
}

TEST(RegistryTest, EveryTypeRoundTrips) {
    const test::TempXdg xdg;
    // The key contains characters that have a meaning in the file, such as the brackets around key
    // lines.
    const std::string key = "Software\\Zandrel\\类型 [test]=%41";
    struct Case {
        std::string name;
        RegistryValue value;
    };
    // Names and data must come back byte for byte: %41 must not turn into the letter A, a line
    // break must not start a new entry, and the blank at the end must stay. The explicit lengths 7
    // and 3 keep the zero bytes, at which a string built from a plain literal would end.
    const Case cases[] = {
        {"lujing", RegistryValue::text("/opt/字体 管理/")},
        {"empty", RegistryValue::text("")},
        {"", RegistryValue::text("the default value")},
        {"tricky", RegistryValue::text("a=b\n[Section]\r\n#x %41 %zz \\ \t\x7f end ")},
        {"name=with[brackets]#\n%41", RegistryValue::text("x")},
        {"[looks like a key]", RegistryValue::text("y")},
        {"expand", {RegistryType::ExpandString, "$HOME/字体\n%PATH%", 0}},
        {"zero", {RegistryType::DWord, "", 0}},
        {"max", {RegistryType::DWord, "", 0xffffffffu}},
        {"dword", {RegistryType::DWord, "", 0x1234abcdu}},
        {"bytes", {RegistryType::Binary, std::string("\0\x01\xff\n=[\0", 7), 0}},
        {"no bytes", {RegistryType::Binary, "", 0}},
        {"text with zero", RegistryValue::text(std::string("a\0b", 3))},
    };
    std::error_code ec;
    {
        RegistryStore writer = storeOf(xdg);
        for (const auto& c : cases) {
            writer.setValue(key, c.name, c.value, ec);
            ASSERT_FALSE(ec) << c.name << ": " << ec.message();
        }
    }
    // A fresh store object reads only what the file holds.
    const RegistryStore reader = storeOf(xdg);
    for (const auto& c : cases) {
        EXPECT_EQ(reader.getValue(key, c.name, ec), c.value) << c.name;
        EXPECT_FALSE(ec);
    }
    // Equal counts show that no two names fell together and that no data was read as an additional
    // value.
    EXPECT_EQ(reader.valueNames(key, ec).size(), std::size(cases));

    // Another type under the same name replaces the value.
    RegistryStore store = storeOf(xdg);
    // The name differs in case from the one written first, yet no second value appears beside it.
    // Nothing of the old text may remain: the comparison expects empty data and the number 7.
    store.setValue(key, "LUJING", {RegistryType::DWord, "", 7}, ec);
    EXPECT_EQ(store.getValue(key, "lujing", ec), (RegistryValue{RegistryType::DWord, "", 7}));
}

TEST(RegistryTest, DeletingValuesAndKeys) {
    const test::TempXdg xdg;
    RegistryStore store = storeOf(xdg);
    std::error_code ec;
    // A store that was never written is empty, not broken.
    EXPECT_FALSE(store.getValue("Software\\Vendor\\App", "x", ec).has_value());
    EXPECT_FALSE(store.keyExists("Software\\Vendor\\App", ec));
    EXPECT_TRUE(store.valueNames("Software\\Vendor\\App", ec).empty());
    EXPECT_FALSE(store.deleteValue("Software\\Vendor\\App", "x", ec));
    EXPECT_FALSE(store.deleteKey("Software\\Vendor\\App", ec));
    EXPECT_FALSE(ec);

    store.setValue("Software\\Vendor\\App", "a", RegistryValue::text("1"), ec);
    store.setValue("Software\\Vendor\\App", "b", RegistryValue::text("2"), ec);
    store.setValue("Software\\Vendor\\App\\Sub\\Deeper", "c", RegistryValue::text("3"), ec);
    // AppX begins with the same letters as App but is its sibling, not a key below it. Deleting
    // App must not take it along.
    store.setValue("Software\\Vendor\\AppX", "d", RegistryValue::text("4"), ec);
    ASSERT_FALSE(ec);

    struct Step {
        bool deleteWholeKey;
        std::string key;
        std::string name;
        // The expected return value, which is true only when something was really deleted.
        bool result;
    };
    // The order matters. The first step deletes the value a through another spelling, and the
    // second finds it gone. The fifth deletes App with the value b and everything below it, and
    // the sixth finds no key any more. Missing values and keys give false without an error.
    const Step steps[] = {
        {false, "SOFTWARE\\VENDOR\\APP", "A", true},
        {false, "Software\\Vendor\\App", "a", false},
        {false, "Software\\Vendor\\Missing", "b", false},
        {true, "Software\\Vendor\\App\\Missing", "", false},
        {true, "software\\vendor\\app", "", true},
        {true, "Software\\Vendor\\App", "", false},
    };
    for (const auto& step : steps) {
        const bool result = step.deleteWholeKey ? store.deleteKey(step.key, ec)
                                                : store.deleteValue(step.key, step.name, ec);
        EXPECT_EQ(result, step.result) << step.key << " / " << step.name;
        EXPECT_FALSE(ec);
    }
    EXPECT_FALSE(store.keyExists("Software\\Vendor\\App", ec));
    EXPECT_FALSE(store.keyExists("Software\\Vendor\\App\\Sub", ec));
    EXPECT_FALSE(store.getValue("Software\\Vendor\\App\\Sub\\Deeper", "c", ec).has_value());
    EXPECT_EQ(store.getValue("Software\\Vendor\\AppX", "d", ec), RegistryValue::text("4"));
    // Nothing was ever written to this key itself; it exists because AppX is still below it.
    EXPECT_TRUE(store.keyExists("Software\\Vendor", ec));
    // A key whose last value went stays, as an empty key.
    store.deleteValue("Software\\Vendor\\AppX", "d", ec);
    EXPECT_TRUE(store.keyExists("Software\\Vendor\\AppX", ec));
    EXPECT_FALSE(ec);
}

TEST(RegistryTest, RunValuesAreAutostartEntries) {
    const test::TempXdg xdg;
    RegistryStore store = storeOf(xdg);
    const std::string command = "\"/opt/x y/lumvane\" AutoRun";
    const std::string runKeyUpper = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    std::error_code ec;
    EXPECT_FALSE(store.keyExists(kRun, ec));

    // The key is written in another spelling than kRun and must still be recognised as the Run
    // key, or the value would end up in the registry file.
    store.setValue(runKeyUpper, "Zandrel", RegistryValue::text(command), ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string file = autostartPath(xdg, "Zandrel");
    ASSERT_TRUE(pathExists(file));
    EXPECT_EQ(linesStartingWith(readFile(file), "Exec"),
              std::vector<std::string>{"Exec=\"/opt/x y/lumvane\" AutoRun"});
    EXPECT_EQ(store.getValue(kRun, "zandrel", ec), RegistryValue::text(command));
    EXPECT_TRUE(store.keyExists("software\\microsoft\\windows\\currentversion\\run", ec));
    // The autostart entry is the only place of the value; the registry file has not even been
    // created.
    EXPECT_FALSE(pathExists(joinPath(xdg.dirs().configHome, "zandrel/registry")));

    // Commands with characters the desktop entry must escape come back unchanged.
    const std::string tricky = "\"/opt/100%/lum\\\\vane\" -x\t%u";
    store.setValue(kRun, "kxlumguard", RegistryValue::text(tricky), ec);
    EXPECT_EQ(store.getValue(kRun, "KXLUMGUARD", ec), RegistryValue::text(tricky));
    EXPECT_EQ(store.valueNames(kRun, ec), (std::vector<std::string>{"Zandrel", "kxlumguard"}));
    // Only strings run at logon.
    store.setValue(kRun, "number", {RegistryType::DWord, "", 1}, ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);

    // ec still holds the error of the refused number, so the check below passes only if a
    // successful call clears it.
    EXPECT_TRUE(
        store.deleteValue("software\\microsoft\\windows\\currentversion\\run", "ZANDREL", ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(pathExists(file));
    // Deleting again finds nothing, which is false but no error.
    EXPECT_FALSE(store.deleteValue(kRun, "Zandrel", ec));
    EXPECT_FALSE(store.getValue(kRun, "Zandrel", ec).has_value());
    EXPECT_FALSE(ec);
}

// An entry the user switched off is a value that does not start, as a disabled startup
// entry of Windows: not read, kept switched off when written, removed when deleted
// (unless it masks a system-wide entry of that name).
TEST(RegistryTest, HiddenOrDisabledAutostartEntriesAreNotRunValues) {
    const test::TempXdg xdg;
    RegistryStore store = storeOf(xdg);
    const std::string system = xdg.makeFolder("system");
    // Replaces the system-wide folders, so that autostart entries installed on the machine cannot
    // influence the result.
    const test::ScopedEnv systemDirs("XDG_CONFIG_DIRS", system);
    writeFile(xdg.makeFolder("system/autostart") + "/Masking.desktop", "[Desktop Entry]\nExec=x\n");
    struct Case {
        std::string name;
        std::string extraLine;
        // Whether the store reads the entry as a value, both before and after it is written again.
        bool present;
        // Whether deleteValue reports success and the file is gone afterwards.
        bool deletable;
    };
    // Deleting the user's Masking.desktop would bring the system-wide entry of that name back into
    // force. That is why deleting it returns false and the file stays, while the other
    // switched-off entries are removed.
    const Case cases[] = {
        {"Visible", "", true, true},
        {"Hidden", "Hidden=true\n", false, true},
        {"Disabled", "X-GNOME-Autostart-enabled=false\n", false, true},
        {"Masking", "Hidden=true\n", false, false},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        writeDesktopEntry(autostartPath(xdg, c.name), {c.name, "other-program --x", "", "", ""},
                          ec);
        ASSERT_FALSE(ec);
        writeFile(autostartPath(xdg, c.name), readFile(autostartPath(xdg, c.name)) + c.extraLine);
    }
    std::error_code ec;
    EXPECT_EQ(store.valueNames(kRun, ec), std::vector<std::string>{"Visible"});
    for (const auto& c : cases) {
        EXPECT_EQ(store.getValue(kRun, c.name, ec).has_value(), c.present) << c.name;
        // Writing changes the command but must not switch the entry on: a hidden value is as
        // absent after this call as before it.
        store.setValue(kRun, c.name, RegistryValue::text("new-program"), ec);
        EXPECT_EQ(store.getValue(kRun, c.name, ec).has_value(), c.present) << c.name;
        EXPECT_NE(readFile(autostartPath(xdg, c.name)).find("new-program"), std::string::npos);
        // An empty text is found in any file, so the check would say nothing for the visible
        // entry.
        if (!c.extraLine.empty()) {
            EXPECT_NE(readFile(autostartPath(xdg, c.name)).find(c.extraLine), std::string::npos)
                << c.name;
        }
        EXPECT_EQ(store.deleteValue(kRun, c.name, ec), c.deletable) << c.name;
        EXPECT_EQ(pathExists(autostartPath(xdg, c.name)), !c.deletable) << c.name;
        EXPECT_FALSE(ec);
    }
}

TEST(RegistryTest, ReportsOsErrors) {
    const test::TempXdg xdg;
    // A file where the store's folder should be.
    writeFile(joinPath(xdg.dirs().configHome, "zandrel"), "");
    RegistryStore store = storeOf(xdg);
    // Error codes are equal only if number and category both match, so the comparisons below check
    // the category too.
    const std::error_code notFolder(ENOTDIR, std::system_category());
    std::error_code ec;
    store.setValue("Software\\Zandrel", "x", RegistryValue::text("y"), ec);
    EXPECT_EQ(ec, notFolder);
    EXPECT_FALSE(store.getValue("Software\\Zandrel", "x", ec).has_value());
    // Reading must report the failure as well. Otherwise a store that cannot be read would look
    // like one that was never written, which gives the same empty result without an error.
    EXPECT_EQ(ec, notFolder);
    EXPECT_FALSE(store.deleteKey("Software\\Zandrel", ec));
    EXPECT_EQ(ec, notFolder);
}

TEST(RegistryTest, ConcurrentWritersLoseNothing) {
    const test::TempXdg xdg;
    constexpr int kPerWriter = 200;
    // The spellings differ only in case, so both writers fill one and the same key.
    const std::string keys[] = {"Software\\Zandrel\\Load", "SOFTWARE\\ZANDREL\\LOAD"};
    // Both children wait on the pipe so that they write at the same time.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The read below ends when no process holds the writing end any more. A child that
            // kept its own copy open would wait for itself.
            close(start[1]);
            char byte = 0;
            // Nothing is ever written to the pipe; the read returns 0 once the parent closes its
            // end.
            [[maybe_unused]] const ssize_t ignored = read(start[0], &byte, 1);
            RegistryStore store = storeOf(xdg);
            bool ok = true;
            for (int i = 0; i < kPerWriter; ++i) {
                std::error_code ec;
                store.setValue(keys[writer], "w" + std::to_string(writer) + "-" + std::to_string(i),
                               {RegistryType::DWord, "", static_cast<std::uint32_t>(i)}, ec);
                ok = ok && !ec;
            }
            // Leaves without running the destructors and exit handlers copied from the parent. The
            // exit status carries the result, because failures recorded in a child would not reach
            // the parent's test report.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    // Closes the last writing end, which releases both children at once.
    close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const RegistryStore store = storeOf(xdg);
    std::error_code ec;
    // Two writers with 200 names each, w0-0 to w1-199, must give 400 values.
    EXPECT_EQ(store.valueNames(keys[0], ec).size(), 2u * kPerWriter);
    std::vector<std::string> lost;
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kPerWriter; ++i) {
            const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
            const RegistryValue expected{RegistryType::DWord, "", static_cast<std::uint32_t>(i)};
            // Reads each value through the other writer's spelling: those of writer 0 through
            // keys[1]. A missing value differs from the expected one too, so lost and damaged
            // values are both caught.
            if (store.getValue(keys[1 - writer], name, ec) != expected) {
                // Collected first, so that many losses give one failure message instead of
                // hundreds.
                lost.push_back(name);
            }
        }
    }
    EXPECT_EQ(lost.size(), 0u) << "first lost: " << (lost.empty() ? "" : lost.front());
}

}  // namespace
}  // namespace zandrel::platform
