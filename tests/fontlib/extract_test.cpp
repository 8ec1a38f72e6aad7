/*
 * Runs archives through lumcore's extraction and checks the returned path and what lies on the
 * disk afterwards. Each test places an archive in the downloads folder, extracts it and compares
 * the complete listing of that folder, so unwanted files show up just as missing ones do. A
 * success returns the path of the new folder, a failure only the fixed failure text. Where several
 * archives run in one test, the folder is cleared between them, because the listing would
 * otherwise mix their results.
 */
#include <sys/stat.h>

#include <filesystem>

#include "common/path_join.h"
#include "tests/fontlib/lumcore_library.h"

namespace zandrel::test {
namespace {

constexpr char kFailed[] = "解压失败";

// Holds the downloads folder and the steps the tests share: place copies an archive in, extract
// unpacks it, and contents or faceName looks at the result.
class ExtractTest : public LumcoreTest {
protected:
    // The archive of the test data, copied under the given name into a folder of its own.
    std::string place(const std::string& archive, const std::string& name) const {
        const std::string path = joinPath(folder, name);
        copyFile(testData("archives/" + archive), path);
        return path;
    }

    std::string extract(const std::string& archive) const {
        return text(lumcore.jieya(archive.c_str(), "测试字体"));
    }

    std::string faceName(const std::string& relative) const {
        // Reading the face name from an extracted font shows that its data came out usable, which
        // the bare existence of the file would not.
        return text(lumcore.kxgetzitiname(joinPath(folder, relative).c_str()));
    }

    // Everything below the folder, relative to it, in byte order.
    std::vector<std::string> contents() const {
        // The iterator gives no fixed order, hence the sort. It lists links but does not go into
        // folders behind them.
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // Cuts the folder and the slash after it, so "downloads/cjk/x" becomes "cjk/x".
            found.push_back(entry.path().string().substr(folder.size() + 1));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Initialised from the inherited xdg, which exists by then because base classes are built
    // before the members of the derived class.
    const std::string folder = xdg.makeFolder("downloads");
};

TEST_F(ExtractTest, ExtractsIntoTheArchivesNameWithoutEveryZip) {
    // Each ".zip" goes, in any mix of cases and also in the middle: "my.Zip.fonts.zip" loses two
    // of them and leaves "my.fonts".
    const struct {
        const char* storedAs;
        const char* folderName;
    } cases[] = {{"fonts.zip", "fonts"},
                 {"pack.zip.zip", "pack"},
                 {"Pack.ZIP", "Pack"},
                 {"my.Zip.fonts.zip", "my.fonts"}};
    for (const auto& [storedAs, folderName] : cases) {
        const std::string archive = place("fonts.zip", storedAs);
        const std::string destination = joinPath(folder, folderName);
        EXPECT_EQ(extract(archive), destination) << storedAs;
        EXPECT_EQ(faceName(std::string(folderName) + "/a.ttf"), "DejaVu Serif") << storedAs;
        EXPECT_EQ(faceName(std::string(folderName) + "/sub/b.ttf"), "DejaVu Sans Mono") << storedAs;
        EXPECT_EQ(readFile(joinPath(destination, "readme.txt")).size(), 146u) << storedAs;
        // Folder and archive are removed so that the next name starts from an empty folder.
        std::filesystem::remove_all(destination);
        std::filesystem::remove(archive);
    }
}

TEST_F(ExtractTest, KeepsNamesOutsideAsciiWhateverTheLocale) {
    EXPECT_EQ(extract(place("cjk.zip", "cjk.zip")), joinPath(folder, "cjk"));
    // The archive itself is still there after the extraction. It sorts between the folder and the
    // folder's entries because "." comes before "/" in byte order.
    EXPECT_EQ(contents(), (std::vector<std::string>{"cjk", "cjk.zip", "cjk/日本語",
                                                    "cjk/日本語/美咲ゴシック.ttf"}));
}

// Names without a UTF-8 mark in code page 936, as Chinese Windows writes them, and "|".
TEST_F(ExtractTest, ReadsUnmarkedNamesAsCodePage936) {
    const struct {
        const char* archive;
        std::vector<std::string> contents;
    } cases[] = {
        {"infozip-cp936.zip", {"infozip-cp936", "infozip-cp936/微软字体.ttf"}},
        // "\" between folders, and as the trail byte of 運 and 錦.
        {"infozip-cp936-backslash.zip",
         {"infozip-cp936-backslash", "infozip-cp936-backslash/字体",
          "infozip-cp936-backslash/字体/運.ttf", "infozip-cp936-backslash/錦繡.ttf"}},
        {"bsdtar-cp936.zip",
         {"bsdtar-cp936", "bsdtar-cp936/字体", "bsdtar-cp936/字体/b.otf",
          "bsdtar-cp936/字体/中文.ttf"}},
        {"bars.zip",
         {"bars", "bars/a｜b.ttf", "bars/x｜", "bars/x｜/proc", "bars/x｜/proc/self",
          "bars/x｜/proc/self/cwd", "bars/x｜/proc/self/cwd/outside.ttf"}},
    };
    for (const auto& c : cases) {
        const std::string archive = joinPath(folder, c.archive);
        copyFile(testData(std::string("corpus/") + c.archive), archive);
        EXPECT_NE(extract(archive), kFailed) << c.archive;
        // The archive goes before the listing, so the expected lists hold nothing but what was
        // extracted.
        std::filesystem::remove(archive);
        EXPECT_EQ(contents(), c.contents) << c.archive;
        // The listing starts from this folder, so it has to be made again for the next archive.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
}

TEST_F(ExtractTest, AnEmptyArchiveGivesAnEmptyFolder) {
    // An archive without entries is a success: the folder is made and its path returned, not the
    // failure text.
    EXPECT_EQ(extract(place("empty.zip", "empty.zip")), joinPath(folder, "empty"));
    EXPECT_TRUE(std::filesystem::is_empty(joinPath(folder, "empty")));
}

TEST_F(ExtractTest, SkipsLinks) {
    EXPECT_EQ(extract(place("symlink.zip", "symlink.zip")), joinPath(folder, "symlink"));
    // Only the link is left out. The font beside it is still extracted, and the call counts as a
    // success.
    EXPECT_EQ(contents(), (std::vector<std::string>{"symlink", "symlink.zip", "symlink/font.ttf"}));
}

TEST_F(ExtractTest, WritesNothingOutsideAndNothingAtAllForATraversingArchive) {
    // The archive lies one level deeper than usual, so an entry that climbs out of its destination
    // by a step or two would still land below "downloads", where contents sees it.
    const std::string inner = xdg.makeFolder("downloads/inner");
    const std::string archive = joinPath(inner, "traversal.zip");
    copyFile(testData("archives/traversal.zip"), archive);
    EXPECT_EQ(extract(archive), kFailed);
    // Not even the destination folder "inner/traversal" may exist, so one bad entry stops the
    // whole archive and not just itself.
    EXPECT_EQ(contents(), (std::vector<std::string>{"inner", "inner/traversal.zip"}));
    EXPECT_FALSE(pathExists("/abs/y.ttf"));
}

TEST_F(ExtractTest, ReportsFailureAndLeavesNothing) {
    // This is a good archive under another name, so the failure below can come only from the name.
    place("fonts.zip", "fonts.bin");
    const std::string cases[] = {
        place("not-a-zip.zip", "not-a-zip.zip"),  // an HTML page
        joinPath(folder, "missing.zip"),
        joinPath(folder, "fonts.bin"),  // no ".zip" to drop: the folder would be the archive
        place("fonts.zip", ".ZIP"),     // nothing left of the name
        place("fonts.zip", "..zip"),    // would be the archive's own folder
        place("fonts.zip", "...Zip"),   // would be the folder above it
        "",
    };
    for (const std::string& archive : cases) {
        EXPECT_EQ(extract(archive), kFailed) << archive;
    }
    // The listing holds just the archives placed above: no destination folder is left from any of
    // the failed calls, and "missing.zip" was not created.
    EXPECT_EQ(contents(),
              (std::vector<std::string>{"...Zip", "..zip", ".ZIP", "fonts.bin", "not-a-zip.zip"}));
    // Null for both arguments is answered like any other failure.
    EXPECT_EQ(text(lumcore.jieya(nullptr, nullptr)), kFailed);
}

}  // namespace
}  // namespace zandrel::test
