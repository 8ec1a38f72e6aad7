/*
 * Calls the functions exported by lumcore through the fixture and checks the C strings they
 * return. The tests either turn a result into a std::string at once with text, or hold on to the
 * bare pointer across other calls to see which of them leave it alone. Fonts come from the test
 * data, and fc-list, run as a program of its own, shows what an installation did to the session.
 * The last two tests load the library in a separate host program, because a missing support
 * library ends the process that loaded it.
 */
#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include "common/path_join.h"
#include "tests/fontlib/lumcore_library.h"

namespace zandrel::test {
namespace {

using ExportsTest = LumcoreTest;

TEST_F(ExportsTest, CopiesTextByteForByte) {
    for (const std::string copied : {"", "字体 font", "\xff\xfe not UTF-8"}) {
        EXPECT_EQ(text(lumcore.shuchu(copied.c_str())), copied);
    }
    // A null pointer is taken like empty text.
    EXPECT_EQ(text(lumcore.shuchu(nullptr)), "");
}

TEST_F(ExportsTest, KeepsOneResultPerExport) {
    // The bare pointers are kept on purpose. If the exports shared one buffer, the calls after the
    // first would overwrite its text, and the comparisons below would find the wrong words.
    const char* copy = lumcore.shuchu("kept");
    const char* name = lumcore.kxgetzitiname(testData("alpha.ttf").c_str());
    lumcore.meijuziti(xdg.root().c_str());
    EXPECT_STREQ(copy, "kept");
    EXPECT_STREQ(name, "Zandrel Test Alpha");
}

// A result stays valid while another thread reads a name of its own.
TEST_F(ExportsTest, KeepsEachThreadsResult) {
    const char* alpha = lumcore.kxgetzitiname(testData("alpha.ttf").c_str());
    std::string other;
    // The text is copied inside the thread, while that thread and its result still exist. Joining
    // at once makes "other" ready to read in the next line.
    std::thread([&] { other = text(lumcore.kxgetzitiname(testData("beta.ttf").c_str())); }).join();
    EXPECT_EQ(other, "Zandrel Test Beta");
    EXPECT_STREQ(alpha, "Zandrel Test Alpha");
}

// Readers on several threads at once, each checking every result it gets while the others
// keep calling.
TEST_F(ExportsTest, ReadsNamesOnSeveralThreadsAtOnce) {
    const std::pair<std::string, std::string> fonts[] = {
        {testData("alpha.ttf"), "Zandrel Test Alpha"},
        {testData("beta.ttf"), "Zandrel Test Beta"},
        {testData("cjk.ttf"), "赞德测试黑"},
        {testData("epsilon.fon"), "Zandrel Test FON"},
        {testData("gamma.woff2"), "Zandrel Test Woff2"},
    };
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::atomic<int> wrong{0};
    // Holds every reader back until all eight have started, so that their calls really overlap.
    std::latch start(kThreads);
    std::vector<std::jthread> readers;
    for (int t = 0; t < kThreads; ++t) {
        // "t" is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined before the test returns.
        readers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kCalls; ++i) {
                // The threads are shifted against each other: thread 0 begins with alpha, thread 1
                // with beta, and thread 5 is back at alpha. Different fonts are therefore read at
                // the same time, and a mixed-up result shows.
                const auto& [font, faceName] = fonts[static_cast<size_t>(t + i) % std::size(fonts)];
                if (text(lumcore.kxgetzitiname(font.c_str())) != faceName) {
                    ++wrong;
                }
            }
        });
    }
    readers.clear();  // joins
    EXPECT_EQ(wrong, 0);
}

// The list comes from a new process, so it shows what other programs of the session see and not
// just what lumcore holds in its own memory.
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
        // The family must be absent beforehand, or finding it afterwards would prove nothing about
        // the call.
        ASSERT_EQ(sessionFamilies().find(family), std::string::npos) << file;
        // The result is the path with the number of faces directly behind it, without a separator:
        // "pair.ttc" ends as "pair.ttc2".
        EXPECT_EQ(text(lumcore.zitianzhuang(font.c_str())), font + faces);
        EXPECT_NE(sessionFamilies().find(family), std::string::npos) << file;
    }
}

TEST_F(ExportsTest, ReportsAFontThatCannotBeInstalled) {
    for (const std::string& path :
         {testData("not-a-font.ttf"), testData("missing.ttf"), std::string()}) {
        // The failure text is followed by the path as it was given, so an empty path, like the
        // null pointer below, leaves the bare text.
        EXPECT_EQ(text(lumcore.zitianzhuang(path.c_str())), "安装失败" + path);
    }
    EXPECT_EQ(text(lumcore.zitianzhuang(nullptr)), "安装失败");
    EXPECT_EQ(sessionFamilies().find("Zandrel"), std::string::npos);
}

TEST_F(ExportsTest, FindsItsSupportLibraryBesideItselfOrEndsTheHost) {
    // Two folders that differ only in the support library, so that its presence alone decides
    // between the two outcomes.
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
    // The host prints the text it gets back from the library. Its absence shows that the process
    // ended before the call returned.
    EXPECT_EQ(without.output.find("字体"), std::string::npos) << without.output;
}

// Only lumcore's windows need GTK; a host that reads names must not get it with the library.
TEST_F(ExportsTest, LoadsWithoutGtk) {
    // With "--gtk" the host prints a second line that says whether GTK is in the process.
    const RunResult host = runProgram({LUMCORE_HOST, binPath("lumcore.so"), "字体", "--gtk"});
    EXPECT_EQ(host.status, 0) << host.output;
    EXPECT_EQ(host.output, "字体\ngtk: no\n");
}

}  // namespace
}  // namespace zandrel::test
