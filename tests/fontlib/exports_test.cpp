/*
 * Calls the exports of lumcore.so and compares their text results, mostly inside the test process
 * through the library that LumcoreTest binds. Installs are checked from outside by asking fc-list,
 * so a result text alone is not enough to pass. Where loading itself is the subject, a separate
 * host process loads the library, since a missing support library ends the process that made the
 * call.
 */
#include <filesystem>

#include "common/path_join.h"
#include "tests/fontlib/lumcore_library.h"

namespace zandrel::test {
namespace {

using ExportsTest = LumcoreTest;

TEST_F(ExportsTest, CopiesTextByteForByte) {
    for (const std::string copied : {"", "字体 font", "\xff\xfe not UTF-8"}) {
        EXPECT_EQ(text(lumcore.shuchu(copied.c_str())), copied);
    }
    EXPECT_EQ(text(lumcore.shuchu(nullptr)), "");
}

// Two results are held while a third export runs. With one buffer for all exports, "kept" would be
// overwritten before the comparison.
TEST_F(ExportsTest, KeepsOneResultPerExport) {
    const char* copy = lumcore.shuchu("kept");
    const char* name = lumcore.kxgetzitiname(testData("alpha.ttf").c_str());
    lumcore.meijuziti(xdg.root().c_str());
    EXPECT_STREQ(copy, "kept");
    EXPECT_STREQ(name, "Zandrel Test Alpha");
}

// A new fc-list process reads the font setup afresh on each call, so it sees changes made since
// the last one.
std::string sessionFamilies() {
    return runProgram({"fc-list", ":", "family"}).output;
}

TEST_F(ExportsTest, InstallsAFontIntoTheSessionWithoutADisplay) {
    const struct {
        const char* file;
        const char* family;
        const char* faces;
    } cases[] = {{"alpha.ttf", "Zandrel Test Alpha", "1"},
                 {"pair.ttc", "Zandrel Test TTC Two", "2"},
                 {"gamma.woff2", "Zandrel Test Woff2", "1"}};
    const std::string folder = xdg.makeFolder("fonts");
    for (const auto& [file, family, faces] : cases) {
        const std::string font = joinPath(folder, file);
        copyFile(testData(file), font);
        ASSERT_EQ(sessionFamilies().find(family), std::string::npos) << file;
        // The result is the font's path with the number of faces put straight after it:
        // ".../pair.ttc" with two faces gives ".../pair.ttc2".
        EXPECT_EQ(text(lumcore.zitianzhuang(font.c_str())), font + faces);
        EXPECT_NE(sessionFamilies().find(family), std::string::npos) << file;
    }
}

TEST_F(ExportsTest, ReportsAFontThatCannotBeInstalled) {
    for (const std::string& path :
         {testData("not-a-font.ttf"), testData("missing.ttf"), std::string()}) {
        // The failure text is followed by the path as given, so an empty path leaves the bare
        // text.
        EXPECT_EQ(text(lumcore.zitianzhuang(path.c_str())), "安装失败" + path);
    }
    EXPECT_EQ(text(lumcore.zitianzhuang(nullptr)), "安装失败");
    EXPECT_EQ(sessionFamilies().find("Zandrel"), std::string::npos);
}

TEST_F(ExportsTest, FindsItsSupportLibraryBesideItselfOrEndsTheHost) {
    const std::string alone = xdg.makeFolder("alone");
    const std::string paired = xdg.makeFolder("paired");
    for (const std::string& folder : {alone, paired}) {
        copyFile(binPath("lumcore.so"), joinPath(folder, "lumcore.so"));
    }
    copyFile(binPath("lumcorert.so"), joinPath(paired, "lumcorert.so"));

    const RunResult withSupport =
        runProgram({LUMCORE_HOST, joinPath(paired, "lumcore.so"), "字体"});
    EXPECT_EQ(withSupport.status, 0) << withSupport.output;
    EXPECT_EQ(withSupport.output, "字体\n");

    const RunResult without = runProgram({LUMCORE_HOST, joinPath(alone, "lumcore.so"), "字体"});
    EXPECT_EQ(without.status, 255) << without.output;
    EXPECT_NE(without.output.find("Error"), std::string::npos) << without.output;
    EXPECT_NE(without.output.find("lumcorert.so"), std::string::npos) << without.output;
    // The host prints the text only after shuchu returns, so its absence shows that the process
    // ended inside the call.
    EXPECT_EQ(without.output.find("字体"), std::string::npos) << without.output;
}

// Only lumcore's windows need GTK; a host that reads names must not get it with the library.
TEST_F(ExportsTest, LoadsWithoutGtk) {
    // With --gtk the host asks for GTK with RTLD_NOLOAD, which reports a library already present
    // and loads nothing itself.
    const RunResult host = runProgram({LUMCORE_HOST, binPath("lumcore.so"), "字体", "--gtk"});
    EXPECT_EQ(host.status, 0) << host.output;
    EXPECT_EQ(host.output, "字体\ngtk: no\n");
}

}  // namespace
}  // namespace zandrel::test
