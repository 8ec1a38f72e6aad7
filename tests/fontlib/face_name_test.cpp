#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/path_join.h"
#include "fontlib/face_name.h"
#include "fontlib/font_tags.h"
#include "fontlib/freetype_names.h"
#include "fontlib/sfnt_names.h"
#include "fontlib/type1_names.h"
#include "fontlib/woff_names.h"
#include "tests/fontlib/lumcore_library.h"
#include "tests/support/scoped_env.h"

namespace zandrel::test {
namespace {

constexpr char kWqyMicroHei[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// An empty faceName stands for a file that yields no name, whether it is broken, missing or no
// font at all.
struct NameCase {
    const char* file;
    const char* faceName;
};

// Each names-*.ttf holds the name its step of the order picks and those of all later steps.
const NameCase kNameCases[] = {
    {"cjk.ttf", "赞德测试黑"},  // zh-CN before zh-TW and en-US
    {"names-sg.ttf", "赞德新加坡"},
    {"names-hk.ttf", "贊德香港"},
    {"names-mo.ttf", "贊德澳門"},
    {"names-tw.ttf", "贊德臺灣"},
    {"names-us.ttf", "Zandrel Names US"},
    {"names-english.ttf", "Zandrel Names GB"},
    {"names-first.ttf", "Zandrel Noms"},  // first Windows record, before the Mac one
    {"names-mac.ttf", "Zandrel Tëst Mac"},
    {"names-typographic.ttf", "Zandrel Typographic"},  // FreeType's family name
    {"alpha.ttf", "Zandrel Test Alpha"},
    {"pair.ttc", "Zandrel Test TTC One"},
    {"gamma.woff2", "Zandrel Test Woff2"},
    {"delta.woff", "Zandrel Test Woff"},
    {"epsilon.fon", "Zandrel Test FON"},
    {"zeta.eot", "赞德测试EOT"},
    {"not-a-font.ttf", ""},
    {"truncated.ttf", ""},
    {"make_test_fonts.py", ""},
    {"missing.ttf", ""},
};

using FaceNameTest = LumcoreTest;

TEST_F(FaceNameTest, ReadsTheFaceNameOfEachKindOfFile) {
    for (const auto& [file, faceName] : kNameCases) {
        EXPECT_EQ(text(lumcore.kxgetzitiname(testData(file).c_str())), faceName) << file;
    }
    EXPECT_EQ(text(lumcore.kxgetzitiname("")), "");
    EXPECT_EQ(text(lumcore.kxgetzitiname(nullptr)), "");
}

// The folder has a blank and the path has multi-byte characters, so a path that is split or
// converted on the way would not be found.
TEST_F(FaceNameTest, ReadsAPathWithChineseCharacters) {
    const std::string folder = xdg.makeFolder("字体 目录");
    const std::string font = joinPath(folder, "测试字体.ttf");
    copyFile(testData("cjk.ttf"), font);
    EXPECT_EQ(text(lumcore.kxgetzitiname(font.c_str())), "赞德测试黑");
}

TEST_F(FaceNameTest, LooksUpBareNamesInTheSystemFontsFolder) {
    const std::string fonts = xdg.makeFolder("system-fonts");
    xdg.makeFolder("system-fonts/truetype");
    xdg.makeFolder("system-fonts/truetype/zandrel");
    xdg.makeFolder("system-fonts/a");
    xdg.makeFolder("system-fonts/a/b");
    xdg.makeFolder("system-fonts/a/b/c");
    copyFile(testData("alpha.ttf"), joinPath(fonts, "alpha.ttf"));
    copyFile(testData("cjk.ttf"), joinPath(fonts, "truetype/zandrel/shared.ttf"));
    copyFile(testData("names-tw.ttf"), joinPath(fonts, "a/b/c/shared.ttf"));  // deeper
    // The fixture has already loaded the library at this point, so the variable has to be looked
    // at when a name is searched, not once at load time.
    const test::ScopedEnv systemFonts("ZANDREL_SYSTEM_FONTS_DIR", fonts);

    // Both shared.ttf files match by name. The one in truetype/zandrel is two folders down and the
    // one in a/b/c three, so a walk in plain name order would meet a/b/c first and give the
    // names-tw.ttf name instead.
    const NameCase cases[] = {
        {"alpha.ttf", "Zandrel Test Alpha"},
        {"shared.ttf", "赞德测试黑"},  // the shallowest of two
        {"truetype/zandrel/shared.ttf", "赞德测试黑"},
        {"absent.ttf", ""},
    };
    for (const auto& [name, faceName] : cases) {
        EXPECT_EQ(text(lumcore.kxgetzitiname(name)), faceName) << name;
    }
}

TEST_F(FaceNameTest, ReadsTheChineseNameOfTheSystemsWqyMicroHei) {
    struct stat info {};
    if (stat(kWqyMicroHei, &info) != 0) {
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    }
    // No test folder is named here, so the bare file name below has to be found among the
    // machine's own fonts.
    const test::ScopedEnv systemFonts("ZANDREL_SYSTEM_FONTS_DIR", std::nullopt);
    EXPECT_EQ(text(lumcore.kxgetzitiname(kWqyMicroHei)), "文泉驿微米黑");
    EXPECT_EQ(text(lumcore.kxgetzitiname("wqy-microhei.ttc")), "文泉驿微米黑");
}

TEST_F(FaceNameTest, LeavesTheSessionFontsAsTheyWere) {
    // The broken and missing files of the table are read as well, so the failing paths are also
    // checked for leftovers.
    for (const auto& nameCase : kNameCases) {
        lumcore.kxgetzitiname(testData(nameCase.file).c_str());
    }
    EXPECT_TRUE(std::filesystem::is_empty(xdg.dirs().runtimeDir));
    EXPECT_TRUE(std::filesystem::is_empty(xdg.dirs().configHome));
    EXPECT_EQ(runProgram({"fc-list", ":", "family"}).output.find("Zandrel"), std::string::npos);
}

// The kinds the reader reads itself and FreeType reads too: TrueType/OpenType fonts and
// collections, WOFF, WOFF2, Windows font libraries, Type 1 fonts.
bool readByBoth(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    const std::uint32_t tag = fontlib::be32(bytes.data());
    return fontlib::isSfntVersion(tag) || tag == fontlib::fontTag("ttcf") ||
           tag == fontlib::kWoffTag || tag == fontlib::kWoff2Tag ||
           fontlib::be16(bytes.data()) == 0x4D5A || fontlib::isType1(fontlib::MemorySource(bytes));
}

// The name from the bytes is FreeType's (which reads the same records in the same order)
// wherever FreeType finds one, and the file, when there is one, gives the same.
void expectSameNames(const std::string& label, const fontlib::ByteSource* file,
                     std::span<const std::uint8_t> bytes) {
    const fontlib::MemorySource memory(bytes);
    const std::string name = fontlib::faceNameOf(memory);
    if (readByBoth(bytes)) {
        const std::string freetype = fontlib::freetypeFaceName(memory);
        if (!freetype.empty()) {
            EXPECT_EQ(name, freetype) << label;
        }
    }
    if (file != nullptr) {
        EXPECT_EQ(fontlib::faceNameOf(*file), name) << label;
    }
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the system fonts folder (the kinds the reader does not read give empty
// names from both file and memory), whole.
TEST_F(FaceNameTest, ReadsEverySystemFontAsFreeTypeDoes) {
    size_t fonts = 0;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string path = entry.path().string();
        const auto file = fontlib::FileSource::open(path);
        ASSERT_NE(file, nullptr) << path;
        const std::vector<std::uint8_t> bytes = bytesOf(path);
        fonts += readByBoth(bytes) ? 1 : 0;
        expectSameNames(path, file.get(), bytes);
    }
    if (fonts == 0) {
        GTEST_SKIP() << "no fonts under /usr/share/fonts";
    }
}

// Every fixture cut short at every length (what a broken download leaves), and each system
// font at eighths of its length as a file, so that tables run past the end of the file.
TEST_F(FaceNameTest, ReadsCutFilesAsFreeTypeDoes) {
    for (const auto& entry : std::filesystem::directory_iterator(testData(""))) {
        const std::vector<std::uint8_t> bytes =
            entry.is_regular_file() ? bytesOf(entry.path().string()) : std::vector<std::uint8_t>();
        for (size_t length = 0; length < bytes.size(); ++length) {
            expectSameNames(entry.path().string() + " cut at " + std::to_string(length), nullptr,
                            std::span(bytes.data(), length));
        }
    }
    const std::string cut = joinPath(xdg.root(), "cut");
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec)) {
        const std::vector<std::uint8_t> bytes =
            entry.is_regular_file() ? bytesOf(entry.path().string()) : std::vector<std::uint8_t>();
        if (!readByBoth(bytes)) {
            continue;
        }
        {
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        for (size_t eighth = 7; eighth > 0; --eighth) {  // cut down, longest first
            const size_t length = bytes.size() * eighth / 8;
            ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(length)), 0);
            const auto file = fontlib::FileSource::open(cut);
            ASSERT_NE(file, nullptr);
            expectSameNames(entry.path().string() + " cut at " + std::to_string(length), file.get(),
                            std::span(bytes.data(), length));
        }
    }
}

// Counts the bytes a reader asks for.
class CountingSource final : public fontlib::ByteSource {
public:
    // The inner source is held by reference and must outlive this object.
    explicit CountingSource(const fontlib::ByteSource& inner) : inner_(inner) {}
    std::uint64_t size() const override { return inner_.size(); }
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    bool readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // Counted before the read and by the length asked for, so a failed read counts too and
        // reading the same bytes twice counts twice.
        bytesRead_ += out.size();
        return inner_.read(offset, out);
    }

    const fontlib::ByteSource& inner_;
    // Mutable because readChecked is const in the interface but still has to count.
    mutable std::uint64_t bytesRead_ = 0;
};

TEST_F(FaceNameTest, ReadsOnlyTheTablesTheNameNeedsOfABigFont) {
    const std::string font = joinPath(xdg.root(), "big.ttc");
    copyFile(testData("pair.ttc"), font);
    // Growing the file by truncate moves no table, so the font stays readable, and the hole takes
    // no disk space on file systems with sparse files.
    ASSERT_EQ(truncate(font.c_str(), 256 << 20), 0);  // 256 MiB, the rest of it a hole

    const auto file = fontlib::FileSource::open(font);
    ASSERT_NE(file, nullptr);
    CountingSource counting(*file);
    EXPECT_EQ(fontlib::faceNameOf(counting), "Zandrel Test TTC One");
    // The file is 268,435,456 bytes long, so reading it whole, or even one large block of it,
    // breaks this limit.
    EXPECT_LT(counting.bytesRead(), 1024u);
}

// A web font's name table is unwrapped alone, not the whole font.
TEST_F(FaceNameTest, ReadsOnlyTheNameTableOfAWoff) {
    const auto file = fontlib::FileSource::open(testData("delta.woff"));
    ASSERT_NE(file, nullptr);
    CountingSource counting(*file);
    EXPECT_EQ(fontlib::faceNameOf(counting), "Zandrel Test Woff");
    // A single pass over the whole file would already reach the file's size and fail.
    EXPECT_LT(counting.bytesRead(), file->size());
}

// Real web fonts (fonts-fork-awesome, fonts-material-design-icons-iconfont): the name table
// comes out of the wrapping alone, and the name is the one fontconfig reads.
TEST_F(FaceNameTest, ReadsTheNamesOfTheSystemsWebFontsFromTheirNameTables) {
    std::vector<std::string> fonts;
    // With an error code the iterator of a missing folder is simply at its end instead of
    // throwing, which leads to the skip below.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator("/usr/share/fonts/woff", ec)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".woff" || extension == ".woff2") {
            fonts.push_back(entry.path().string());
        }
    }
    if (fonts.empty()) {
        GTEST_SKIP() << "no web fonts under /usr/share/fonts/woff";
    }
    for (const std::string& font : fonts) {
        const auto file = fontlib::FileSource::open(font);
        ASSERT_NE(file, nullptr) << font;
        // The right name alone would not show how it was reached, so the table is also asked for
        // by itself.
        EXPECT_TRUE(fontlib::wrappedNameTable(*file).has_value()) << font;
        // family[0] takes the first family only, and the format adds no line end, so the output
        // can be compared as it is.
        const RunResult scan = runProgram({"fc-scan", "--format", "%{family[0]}", font});
        EXPECT_EQ(fontlib::faceNameOf(*file), scan.output) << font;
    }
}

}  // namespace
}  // namespace zandrel::test
