#include "platform/session_fonts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/path_join.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::platform {
namespace {

using test::TempXdg;

// The clock the table's stamps come from. time() reads the coarse clock, which lags it by up
// to a tick: just after a second begins it still gives the second before.
time_t realtimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// Tables made from the same temporary folders work on the same files, which is how tests get a
// second table for one session.
SessionFontRoots rootsOf(const TempXdg& xdg) {
    return {xdg.dirs().runtimeDir, xdg.dirs().configHome, xdg.dirs().cacheHome};
}

std::string tableFolder(const TempXdg& xdg) {
    return joinPath(xdg.dirs().runtimeDir, "zandrel/fonts");
}

// What a fresh fc-list shows from the table: linked files by the path they link to, unwrapped
// copies by their own path.
std::set<std::string> listedFromTable(const TempXdg& xdg) {
    // With the trailing slash a folder whose name merely begins like the table's does not match.
    const std::string prefix = tableFolder(xdg) + "/";
    std::set<std::string> listed;
    std::istringstream lines(test::freshFcList());
    std::string line;
    while (std::getline(lines, line)) {
        // fc-list writes "<path>: " for each face.
        while (!line.empty() && (line.back() == ' ' || line.back() == ':')) {
            line.pop_back();
        }
        // The listing also contains fonts from other folders, which are skipped.
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(line, ec);
        // read_symlink fails on a plain file, which marks an unwrapped copy. The set joins the
        // lines of several faces: pair.ttc has two faces but gives one path.
        listed.insert(ec ? line : target.string());
    }
    return listed;
}

// Every file in the table folder, whatever fontconfig makes of it.
std::vector<std::string> tableEntries(const TempXdg& xdg) {
    std::vector<std::string> entries;
    std::error_code ec;
    // With the error code a missing table folder ends the loop at once and gives an empty list
    // instead of an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(tableFolder(xdg), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory()) {
            entries.push_back(it->path().string());
        }
    }
    return entries;
}

// Copies of one test font under distinct names: each is a file of its own to the table.
std::vector<std::string> fontCopies(const TempXdg& xdg, const std::string& folderName, int count) {
    const std::string folder = xdg.makeFolder(folderName);
    std::vector<std::string> copies;
    for (int i = 0; i < count; ++i) {
        copies.push_back(joinPath(folder, "copy-" + std::to_string(i) + ".ttf"));
        std::filesystem::copy_file(test::testData("alpha.ttf"), copies.back());
    }
    return copies;
}

// The fontconfig cache files of the user's cache folder, by name, with what tells a rewrite.
std::map<std::string, std::pair<ino_t, std::int64_t>> cacheFiles(const TempXdg& xdg) {
    std::map<std::string, std::pair<ino_t, std::int64_t>> files;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(joinPath(xdg.dirs().cacheHome, "fontconfig"), ec)) {
        struct stat info {};
        if (entry.path().extension() != ".TAG" && stat(entry.path().c_str(), &info) == 0) {
            files[entry.path().string()] = {
                info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
        }
    }
    return files;
}

// The fonts held by the caches written since the snapshot: what fontconfig scanned. fc-cat
// lists a font as "<file>" <index> "<pattern>", a folder as "<name>" 0 ".dir".
int fontsInNewCaches(const TempXdg& xdg,
                     const std::map<std::string, std::pair<ino_t, std::int64_t>>& before) {
    int fonts = 0;
    for (const auto& [path, identity] : cacheFiles(xdg)) {
        const auto old = before.find(path);
        if (old != before.end() && old->second == identity) {
            continue;
        }
        std::istringstream lines(test::runProgram({"fc-cat", path}).output);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t nameEnd =
                line.empty() || line[0] != '"' ? std::string::npos : line.find('"', 1);
            const bool folder =
                line.size() >= 6 && line.compare(line.size() - 6, 6, "\".dir\"") == 0;
            fonts += nameEnd != std::string::npos && !folder ? 1 : 0;
        }
    }
    return fonts;
}

size_t tableFolders(const TempXdg& xdg) {
    size_t folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tableFolder(xdg))) {
        folders += entry.is_directory() ? 1 : 0;
    }
    return folders;
}

// The ASSERT leaves only this helper. Callers therefore wrap the call in ASSERT_NO_FATAL_FAILURE,
// which also ends the test itself.
void makeVisible(SessionFontTable& table) {
    std::error_code ec;
    table.makeVisible(ec);
    ASSERT_FALSE(ec) << ec.message();
}

struct FaceCase {
    const char* file;
    int faces;
    int error;  // errno expected in the error code, 0 for none
};

class AddCase : public testing::TestWithParam<FaceCase> {};

TEST_P(AddCase, CountsFacesAndShowsOnlyFonts) {
    const TempXdg xdg;
    SessionFontTable table(rootsOf(xdg));
    const std::string font = test::testData(GetParam().file);
    std::error_code ec;
    // A file that is no font gives 0 without an error, while a missing file gives 0 with ENOENT. A
    // caller can tell the two apart only by the error code.
    EXPECT_EQ(table.add(font, ec), GetParam().faces);
    EXPECT_EQ(ec.value(), GetParam().error);
    if (GetParam().error != 0) {
        EXPECT_EQ(ec.category(), std::system_category());
    }
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    if (GetParam().faces == 0) {
        EXPECT_TRUE(tableEntries(xdg).empty());
        EXPECT_TRUE(listedFromTable(xdg).empty());
        // The refused file never got a reference, so there is nothing to remove.
        EXPECT_FALSE(table.remove(font, ec));
        return;
    }
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font});
    EXPECT_TRUE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(tableEntries(xdg).empty());
    EXPECT_TRUE(listedFromTable(xdg).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, AddCase,
                         testing::Values(FaceCase{"alpha.ttf", 1, 0}, FaceCase{"pair.ttc", 2, 0},
                                         FaceCase{"not-a-font.ttf", 0, 0},
                                         FaceCase{"missing.ttf", 0, ENOENT}));

TEST(SessionFontTable, RemoveDropsOneReferenceAtATime) {
    const TempXdg xdg;
    SessionFontTable table(rootsOf(xdg));
    const std::string font = test::testData("alpha.ttf");
    std::error_code ec;
    ASSERT_EQ(table.add(font, ec), 1);
    // The return value is again the number of faces, not the number of references, which is now 2.
    ASSERT_EQ(table.add(font, ec), 1);
    EXPECT_TRUE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    // One of two references is left, so the font is still shown.
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font});
    EXPECT_TRUE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(listedFromTable(xdg).empty());
    // The count does not go below zero: a third removal returns false and reports no error.
    EXPECT_FALSE(table.remove(font, ec));
    EXPECT_FALSE(ec);
}

TEST(SessionFontTable, ReferencesAreSharedBetweenProcesses) {
    const TempXdg xdg;
    const std::string font = test::testData("beta.ttf");
    constexpr int kChildren = 4;
    constexpr int kAddsEach = 5;
    // Children add at the same time; every reference must survive the race.
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SessionFontTable table(rootsOf(xdg));
            std::error_code ec;
            int added = 0;
            for (int n = 0; n < kAddsEach; ++n) {
                // beta.ttf has one face, so the sum reaches 5 only if every single add succeeded,
                // even if a later call cleared the error code.
                added += table.add(font, ec);
            }
            table.makeVisible(ec);
            // The exit status is the only result that reaches the parent, and _exit keeps the
            // child from running the parent's cleanup.
            _exit(added == kAddsEach && !ec ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The children that added the font have ended, yet it is still listed: references belong to
    // the session's table, not to the process that added them.
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font});

    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    // Four children with five adds each make 20 references. The loop takes away 19, so the font
    // must still be listed afterwards, and the removal after that is the twentieth. A reference
    // lost in the race would make a removal fail too early.
    for (int n = 1; n < kChildren * kAddsEach; ++n) {
        ASSERT_TRUE(table.remove(font, ec)) << n;
    }
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font});
    EXPECT_TRUE(table.remove(font, ec));
    EXPECT_FALSE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(listedFromTable(xdg).empty());
}

struct WoffCase {
    const char* file;
    const char* family;
};

class WoffAdd : public testing::TestWithParam<WoffCase> {};

TEST_P(WoffAdd, TableHoldsThePlainFont) {
    const TempXdg xdg;
    SessionFontTable table(rootsOf(xdg));
    const std::string font = test::testData(GetParam().file);
    std::error_code ec;
    ASSERT_EQ(table.add(font, ec), 1);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    const std::set<std::string> listed = listedFromTable(xdg);
    ASSERT_EQ(listed.size(), 1u);
    // The listing gives the file's own path, because an unwrapped copy is not a link.
    const std::string copy = *listed.begin();
    EXPECT_EQ(std::filesystem::path(copy).extension(), ".ttf");
    // The copy starts with the version number of a TrueType font rather than a WOFF signature. The
    // length is given because the text begins with a zero byte.
    EXPECT_EQ(test::readFile(copy).substr(0, 4), std::string("\0\1\0\0", 4));
    // fc-query reads exactly this file, so the family name comes from the copy and not from
    // another installed font.
    const test::RunResult family = test::runProgram({"fc-query", "-f", "%{family}", copy});
    EXPECT_EQ(family.output, GetParam().family);

    EXPECT_TRUE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    // The copy belongs to the table, so it must disappear with the last reference.
    EXPECT_FALSE(test::pathExists(copy));
    EXPECT_TRUE(listedFromTable(xdg).empty());
}

INSTANTIATE_TEST_SUITE_P(Flavours, WoffAdd,
                         testing::Values(WoffCase{"gamma.woff2", "Zandrel Test Woff2"},
                                         WoffCase{"delta.woff", "Zandrel Test Woff"}));

// A table that an earlier version filled, whose references are files of their own ("<count>\n
// <entry>\n<path>"), outlives an update within the session: its counts go on from there.
TEST(SessionFontTable, CountsOnFromReferenceFilesOfAnEarlierTable) {
    const TempXdg xdg;
    const std::string font = test::testData("alpha.ttf");
    const std::string refs = joinPath(xdg.dirs().runtimeDir, "zandrel/refs");
    std::error_code ec;
    {
        SessionFontTable table(rootsOf(xdg));
        ASSERT_EQ(table.add(font, ec), 1);
        ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    }
    std::vector<std::string> references;
    for (const auto& entry : std::filesystem::directory_iterator(refs)) {
        if (entry.is_symlink()) {
            references.push_back(entry.path().string());
        }
    }
    const std::vector<std::string> entries = tableEntries(xdg);
    ASSERT_EQ(references.size(), 1u);
    ASSERT_EQ(entries.size(), 1u);
    std::filesystem::remove(references[0]);
    test::writeFile(references[0],
                    "2\n" + std::filesystem::path(entries[0]).filename().string() + "\n" + font);

    SessionFontTable table(rootsOf(xdg));
    ASSERT_EQ(table.add(font, ec), 1);
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(table.remove(font, ec)) << n;
        ASSERT_NO_FATAL_FAILURE(makeVisible(table));
        EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font}) << n;
    }
    EXPECT_TRUE(table.remove(font, ec));
    EXPECT_FALSE(table.remove(font, ec));
    EXPECT_FALSE(ec);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(listedFromTable(xdg).empty());
    EXPECT_TRUE(tableEntries(xdg).empty());
}

// Running programs look again only when a folder's second is later than their last look;
// caches are valid for an exact time.
TEST(SessionFontTable, EveryChangeGetsTheNextSecondAndATimeOfItsOwn) {
    const TempXdg xdg;
    SessionFontTable table(rootsOf(xdg));
    const std::string font = test::testData("alpha.ttf");
    std::error_code ec;
    // The same file in and out: each step changes the same table folder, in quick succession.
    const std::vector<bool> steps = {true, false, true, false, true};
    std::string entryFolder;
    timespec previous{};
    for (const bool add : steps) {
        const time_t before = realtimeSeconds();
        if (add) {
            ASSERT_EQ(table.add(font, ec), 1);
        } else {
            ASSERT_TRUE(table.remove(font, ec));
        }
        ASSERT_NO_FATAL_FAILURE(makeVisible(table));
        const time_t after = realtimeSeconds();
        if (entryFolder.empty()) {
            const std::vector<std::string> entries = tableEntries(xdg);
            ASSERT_EQ(entries.size(), 1u);
            entryFolder = std::filesystem::path(entries[0]).parent_path();
        }
        struct stat tableInfo {};
        struct stat folderInfo {};
        ASSERT_EQ(stat(tableFolder(xdg).c_str(), &tableInfo), 0);
        ASSERT_EQ(stat(entryFolder.c_str(), &folderInfo), 0);
        const timespec stamp = tableInfo.st_mtim;
        EXPECT_EQ(folderInfo.st_mtim.tv_sec, stamp.tv_sec);
        EXPECT_EQ(folderInfo.st_mtim.tv_nsec, stamp.tv_nsec);
        EXPECT_GT(stamp.tv_sec, before);
        EXPECT_LE(stamp.tv_sec, after + 1);
        EXPECT_TRUE(stamp.tv_sec > previous.tv_sec ||
                    (stamp.tv_sec == previous.tv_sec && stamp.tv_nsec > previous.tv_nsec));
        previous = stamp;
        EXPECT_EQ(listedFromTable(xdg),
                  add ? std::set<std::string>{font} : std::set<std::string>{});
    }
}

// A table of many fonts gets one more: fontconfig scans that font, not a share of the others.
TEST(SessionFontTable, AddingOneFontScansOnlyThatFont) {
    const TempXdg xdg;
    const std::vector<std::string> fonts = fontCopies(xdg, "many", 121);
    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    for (size_t i = 0; i + 1 < fonts.size(); ++i) {
        ASSERT_EQ(table.add(fonts[i], ec), 1) << ec.message();
    }
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    const auto before = cacheFiles(xdg);
    ASSERT_EQ(table.add(fonts.back(), ec), 1);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_EQ(fontsInNewCaches(xdg, before), 1);
    EXPECT_EQ(listedFromTable(xdg).size(), fonts.size());
}

// Fonts added one at a time, by processes at the same time: each goes into a small run of its
// own, runs merge as they pile up, and not one is lost on the way.
TEST(SessionFontTable, RunsOfSingleAdditionsMergeAndLoseNothing) {
    const TempXdg xdg;
    constexpr int kChildren = 4;
    constexpr int kFontsEach = 12;
    const std::vector<std::string> fonts = fontCopies(xdg, "singles", kChildren * kFontsEach);
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool good = true;
            for (int i = 0; i < kFontsEach; ++i) {
                SessionFontTable table(rootsOf(xdg));
                std::error_code ec;
                good =
                    table.add(fonts[static_cast<size_t>(child * kFontsEach + i)], ec) == 1 && good;
                table.makeVisible(ec);
                good = !ec && good;
            }
            _exit(good ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>(fonts.begin(), fonts.end()));
    EXPECT_EQ(tableEntries(xdg).size(), fonts.size());
    // 48 single additions leave runs of at most three per size class: 1-3, 4-15, 16-63.
    EXPECT_LE(tableFolders(xdg), 9u);

    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    for (const std::string& font : fonts) {
        EXPECT_TRUE(table.remove(font, ec)) << font;
    }
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(tableEntries(xdg).empty());
    EXPECT_TRUE(listedFromTable(xdg).empty());
    // The next change takes one emptied run again (folders <run>-<part>) and the rest away.
    ASSERT_EQ(table.add(fonts.front(), ec), 1);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    std::set<std::string> runs;
    for (const auto& folder : std::filesystem::directory_iterator(tableFolder(xdg))) {
        const std::string name = folder.path().filename().string();
        runs.insert(name.substr(0, name.find('-')));
    }
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{fonts.front()});
}

// A whole list at once: what add() would do file by file, and every folder it fills has a
// cache that new processes take as it is.
TEST(SessionFontTable, AddAllCountsLikeAddAndLeavesValidCaches) {
    const TempXdg xdg;
    std::vector<std::string> files = fontCopies(xdg, "batch", 40);
    const std::string alpha = test::testData("alpha.ttf");
    const std::string woff = test::testData("gamma.woff2");
    files.insert(files.end(), {alpha, alpha, test::testData("not-a-font.ttf"),
                               test::testData("missing.ttf"), woff});
    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    EXPECT_EQ(table.addAll(files, ec), 43u);
    EXPECT_EQ(ec, std::error_code(ENOENT, std::system_category()));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    // A fresh process that found a cache out of date would scan the folder and write it anew.
    const auto caches = cacheFiles(xdg);
    const std::set<std::string> listed = listedFromTable(xdg);
    EXPECT_EQ(cacheFiles(xdg), caches);
    EXPECT_EQ(listed.size(), 42u);
    EXPECT_EQ(listed.count(alpha), 1u);
    EXPECT_EQ(tableEntries(xdg).size(), 42u);
    // The file named twice holds two references.
    EXPECT_TRUE(table.remove(alpha, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_EQ(listedFromTable(xdg).count(alpha), 1u);
    EXPECT_TRUE(table.remove(alpha, ec));
    EXPECT_FALSE(table.remove(alpha, ec));
}

// An installation's fonts, read where they wait and linked to the store folder once they are
// there: a fresh process lists them all while they wait; then those in place are listed from
// the store, the fonts named without a stand-in as always, and those that did not arrive (or
// all, when the installation ends without answers) leave the table; every cache is valid for
// a fresh process.
struct StandInCase {
    const char* name;
    std::vector<bool> answers;  // for the three waiting fonts and the one without a stand-in
    std::vector<int> listed;    // the waiting fonts listed from the store
};

class StandInAdd : public testing::TestWithParam<StandInCase> {};

TEST_P(StandInAdd, ReadsWhereTheyWaitAndListsWhatArrived) {
    const TempXdg xdg;
    const std::string store = xdg.makeFolder("store");
    const std::vector<std::string> waiting = fontCopies(xdg, "store/.waiting", 3);
    const std::string alpha = test::testData("alpha.ttf");
    std::vector<std::string> files;
    for (const std::string& path : waiting) {
        files.push_back(joinPath(store, std::filesystem::path(path).filename().string()));
    }
    files.push_back(alpha);
    StandIns standIns{{waiting[0], waiting[1], waiting[2], ""}, {}};
    const time_t began = realtimeSeconds();
    bool scannedFirst = false;
    bool visibleFirst = false;
    bool published = false;
    standIns.inPlace = [&] {
        // Every font has been read by now: the caches hold them before any has arrived, and
        // a new process lists them from there without a scan of its own.
        scannedFirst = fontsInNewCaches(xdg, {}) == 4;
        // Published too: every folder of the table has its cache, the table's own included,
        // and the table's time is a later second than the addition's start, which is what
        // tells running programs.
        struct stat table {};
        published = stat(tableFolder(xdg).c_str(), &table) == 0 && table.st_mtim.tv_sec > began &&
                    cacheFiles(xdg).size() == tableFolders(xdg) + 1;
        const auto built = cacheFiles(xdg);
        visibleFirst = listedFromTable(xdg).size() == 4 && cacheFiles(xdg) == built;
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (GetParam().answers.size() > i && GetParam().answers[i]) {
                std::filesystem::rename(waiting[i], files[i]);
            }
        }
        return GetParam().answers;
    };
    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    EXPECT_EQ(table.addAll(files, ec, &standIns), GetParam().listed.size() + 1);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(scannedFirst);
    EXPECT_TRUE(visibleFirst);
    EXPECT_TRUE(published);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    const auto caches = cacheFiles(xdg);
    std::set<std::string> listed;
    for (const std::string& entry : tableEntries(xdg)) {
        listed.insert(std::filesystem::canonical(entry).string());
    }
    std::set<std::string> expected = {alpha};
    for (const int i : GetParam().listed) {
        expected.insert(files[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listedFromTable(xdg).size(), expected.size());
    EXPECT_EQ(cacheFiles(xdg), caches);
    // Each font that arrived holds one reference, the others none.
    for (size_t i = 0; i < waiting.size(); ++i) {
        const bool arrived = expected.count(files[i]) > 0;
        EXPECT_EQ(table.remove(files[i], ec), arrived) << i;
        EXPECT_FALSE(table.remove(files[i], ec)) << i;
    }
    EXPECT_EQ(tableEntries(xdg).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    SessionFontTable, StandInAdd,
    testing::Values(StandInCase{"AllArrive", {true, true, true, true}, {0, 1, 2}},
                    StandInCase{"OneStaysBehind", {true, false, true, true}, {0, 2}},
                    StandInCase{"NoAnswers", {}, {}}),
    [](const testing::TestParamInfo<StandInCase>& param) { return param.param.name; });

// A file whose path is long, by both ways in: its one reference, and then two, leave with it.
TEST(SessionFontTable, LongPathLeavesWithItsReferences) {
    const TempXdg xdg;
    std::string name;
    for (int i = 0; i < 6; ++i) {
        name += std::string(60, static_cast<char>('a' + i)) + "/";
    }
    const std::string folder = joinPath(xdg.makeFolder("long"), name);
    std::filesystem::create_directories(folder);
    const std::string font = joinPath(folder, "Long.ttf");
    std::filesystem::copy_file(test::testData("alpha.ttf"), font);
    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    ASSERT_EQ(table.addAll({font}, ec), 1u);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font});
    EXPECT_TRUE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(tableEntries(xdg).empty());

    ASSERT_EQ(table.addAll({font, font}, ec), 2u);
    EXPECT_TRUE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_EQ(tableEntries(xdg).size(), 1u);
    EXPECT_TRUE(table.remove(font, ec));
    EXPECT_FALSE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(tableEntries(xdg).empty());
}

TEST(SessionFontTable, FolderWithBlankAndChineseName) {
    const TempXdg xdg;
    const std::string folder = xdg.makeFolder("我的 字体");
    const std::string font = joinPath(folder, "Alpha 中.TTF");
    std::filesystem::copy_file(test::testData("alpha.ttf"), font);
    SessionFontTable table(rootsOf(xdg));
    std::error_code ec;
    ASSERT_EQ(table.add(font, ec), 1);
    // A relative name is the same file, so it shares the reference count.
    const auto cwd = std::filesystem::current_path();
    // The relative name is resolved against the current directory of the process, which is set
    // back right after the call so that later steps do not depend on it.
    std::filesystem::current_path(folder);
    EXPECT_EQ(table.add("./Alpha 中.TTF", ec), 1);
    std::filesystem::current_path(cwd);
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_EQ(listedFromTable(xdg), std::set<std::string>{font});
    const std::vector<std::string> entries = tableEntries(xdg);
    ASSERT_EQ(entries.size(), 1u);
    // The file is called .TTF, but its entry in the table gets the extension in small letters.
    EXPECT_EQ(std::filesystem::path(entries[0]).extension(), ".ttf");

    // The reference taken through the relative name is given back through the absolute one. Two
    // removals succeed and the third finds nothing, so both names share one count.
    EXPECT_TRUE(table.remove(font, ec));
    EXPECT_TRUE(table.remove(font, ec));
    EXPECT_FALSE(table.remove(font, ec));
    ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    EXPECT_TRUE(listedFromTable(xdg).empty());
}

TEST(SessionFontTable, FontconfigFileAndCachesBelongToTheUser) {
    const TempXdg xdg;
    const std::string conf =
        joinPath(xdg.dirs().configHome, "fontconfig/conf.d/50-zandrel-session.conf");
    const std::string listing = "<dir>" + tableFolder(xdg) + "</dir>";
    std::error_code ec;
    {
        SessionFontTable table(rootsOf(xdg));
        ASSERT_EQ(table.add(test::testData("cjk.ttf"), ec), 1);
        ASSERT_NO_FATAL_FAILURE(makeVisible(table));
    }
    EXPECT_NE(test::readFile(conf).find(listing), std::string::npos);
    // New processes find valid caches of the table in the user's cache folder.
    const std::string cacheFolder = joinPath(xdg.dirs().cacheHome, "fontconfig") + "/";
    const std::string entryFolder = std::filesystem::path(tableEntries(xdg).at(0)).parent_path();
    for (const std::string& folder : {tableFolder(xdg), entryFolder}) {
        const test::RunResult cat = test::runProgram({"fc-cat", "-v", folder});
        EXPECT_NE(cat.output.find(cacheFolder), std::string::npos) << cat.output;
    }

    // A file that differs is written again.
    test::writeFile(conf, "<fontconfig/>\n");
    SessionFontTable table(rootsOf(xdg));
    EXPECT_TRUE(table.remove(test::testData("cjk.ttf"), ec));
    EXPECT_NE(test::readFile(conf).find(listing), std::string::npos);
}

TEST(SessionFontTable, OsErrorsCarryTheErrno) {
    const TempXdg xdg;
    // A plain file in place of the runtime folder makes every path below it fail with ENOTDIR.
    const std::string notAFolder = joinPath(xdg.root(), "plain-file");
    test::writeFile(notAFolder, "x");
    SessionFontTable table({notAFolder, xdg.dirs().configHome, xdg.dirs().cacheHome});
    std::error_code ec;
    EXPECT_EQ(table.add(test::testData("alpha.ttf"), ec), 0);
    EXPECT_EQ(ec, std::error_code(ENOTDIR, std::system_category()));
    // False comes with an error here, unlike the false for a font that was never added.
    EXPECT_FALSE(table.remove(test::testData("alpha.ttf"), ec));
    EXPECT_EQ(ec, std::error_code(ENOTDIR, std::system_category()));
}

}  // namespace
}  // namespace zandrel::platform
