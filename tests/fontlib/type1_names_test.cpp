/*
 * Wraps short clear texts as the two Type 1 containers, PFA and PFB, and checks the face name read
 * from them. The helpers build the bytes and nameOf hands them to fontlib::faceNameOf, so the
 * first three tests need no font files. The last test reads installed Type 1 fonts and compares
 * the name with those from fc-scan and FreeType.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "fontlib/face_name.h"
#include "fontlib/freetype_names.h"
#include "fontlib/type1_names.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// A PFB: the clear text as its first segment, then a binary segment and the end marker.
std::vector<std::uint8_t> pfb(std::string_view clearText, std::uint32_t declaredLength) {
    // The length is written low byte first, so 19 becomes 13 00 00 00. It is separate from the
    // size of clearText so that a test can end the segment early or claim more than the file
    // holds.
    std::vector<std::uint8_t> bytes = {0x80, 0x01};
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(declaredLength >> shift));
    }
    bytes.insert(bytes.end(), clearText.begin(), clearText.end());
    const std::uint8_t rest[] = {0x80, 0x02, 0x04, 0x00, 0x00, 0x00,
                                 0xDE, 0xAD, 0xBE, 0xEF, 0x80, 0x03};
    bytes.insert(bytes.end(), std::begin(rest), std::end(rest));
    return bytes;
}

// The family name after eexec is bait: the last family wins, so a reader that ran past eexec would
// return "Encrypted Part".
std::string pfa(std::string_view body) {
    return "%!PS-AdobeFont-1.0: ZandrelTest 001.000\n" + std::string(body) +
           "\ncurrentfile eexec\n/FamilyName (Encrypted Part) def\n";
}

std::string nameOf(const std::vector<std::uint8_t>& bytes) {
    return fontlib::faceNameOf(fontlib::MemorySource(bytes));
}

struct Type1Case {
    const char* label;
    std::string clearText;
    const char* faceName;
};

TEST(Type1NamesTest, ReadsTheNameFromTheClearText) {
    // An octal escape takes at most three digits: \0621 is \062, the digit 2, then a plain 1, and
    // \101 is A, which gives A21. \351 is é in ISO-8859-1 and comes out as UTF-8.
    const Type1Case cases[] = {
        {"family", "/FontInfo 2 dict begin /FamilyName (Zandrel Sans) def end\n/FontName /ZS def",
         "Zandrel Sans"},
        {"family over font name, whichever comes first",
         "/FontName /Zandrel-Bold def /FontInfo 1 dict begin /FamilyName (Zandrel) def end",
         "Zandrel"},
        {"font name without a family", "/FullName (Zandrel Bold) def /FontName /Zandrel-Bold def",
         "Zandrel-Bold"},
        {"font name as a string", "/FontName (Zandrel Str) def", "Zandrel Str"},
        {"family as a name", "/FamilyName /ZandrelName def", "ZandrelName"},
        {"escaped parentheses and backslash", R"(/FamilyName (Zandrel \(Test\) \\ A) def)",
         R"(Zandrel (Test) \ A)"},
        {"nested parentheses", "/FamilyName (Zandrel (Nested) Sans) def", "Zandrel (Nested) Sans"},
        {"octal escapes, ISO-8859-1", R"(/FamilyName (Caf\351 \101\0621) def)", "Café A21"},
        {"UTF-8 bytes stay", "/FamilyName (赞德) def", "赞德"},
        {"a continued line", "/FamilyName (Zan\\\ndrel) def", "Zandrel"},
        {"an unknown escape drops its backslash", R"(/FamilyName (Z\andrel) def)", "Zandrel"},
        {"a key inside a string is no key", "/Notice (/FamilyName (Fake)) def /FontName /Real def",
         "Real"},
        {"a key inside a comment is no key", "% /FamilyName (Fake)\n/FontName /Real def", "Real"},
        {"the last family wins", "/FamilyName (First) def /FamilyName (Second) def", "Second"},
        {"a string that never ends", "/FontName /Kept def /FamilyName (Zandrel", "Kept"},
        {"nothing after the key", "/FamilyName", ""},
    };
    // Both wrappings must give the same name. The PFB carries no %! header line and has to be
    // recognised without one.
    for (const auto& [label, clearText, faceName] : cases) {
        EXPECT_EQ(nameOf(bytesOf(pfa(clearText))), faceName) << "PFA: " << label;
        EXPECT_EQ(nameOf(pfb(clearText, static_cast<std::uint32_t>(clearText.size()))), faceName)
            << "PFB: " << label;
    }
}

TEST(Type1NamesTest, ReadsNoFurtherThanTheClearText) {
    // The encrypted part of a PFA, and a PFB's bytes after its first segment, name nothing.
    EXPECT_EQ(nameOf(bytesOf(pfa("/FontName /Clear def"))), "Clear");
    const std::string text = "/FontName /Cut def /FamilyName (Beyond) def";
    // The segment is declared 19 bytes long, the offset of /FamilyName, so it holds just the font
    // name. Read any further, the family would win and give Beyond.
    EXPECT_EQ(nameOf(pfb(text, static_cast<std::uint32_t>(text.find("/FamilyName")))), "Cut");
    // A segment longer than the file ends with the file.
    EXPECT_EQ(nameOf(pfb("/FamilyName (Short) def", 0xFFFFFFFF)), "Short");
    // Past 64 KiB of clear text nothing more is read.
    const std::string padding(70 * 1024, ' ');
    // The padding is 71680 bytes and the limit 65536, so /FamilyName lies beyond the limit
    // although it still comes before eexec.
    EXPECT_EQ(nameOf(bytesOf(pfa("/FontName /Early def" + padding + "/FamilyName (Late) def"))),
              "Early");
}

TEST(Type1NamesTest, ReadsEveryCutOfAFontSafely) {
    const std::string text =
        "/FontInfo 2 dict begin /FullName (Zandrel Cut) def /FamilyName (Zandrel \\(Cut\\)) def "
        "end /FontName /ZandrelCut def";
    for (const std::vector<std::uint8_t>& whole :
         {bytesOf(pfa(text)), pfb(text, static_cast<std::uint32_t>(text.size()))}) {
        // Runs from 0 to the full length inclusive, so empty input is tried too. A half-read
        // family such as "Zandrel (" fails the check below, and so does the full name, which must
        // not stand in for a family.
        for (size_t length = 0; length <= whole.size(); ++length) {
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + length);
            const std::string name = nameOf(cut);
            // Cut before the family's string ends, the font name is all there is to read.
            EXPECT_TRUE(name.empty() || name == "Zandrel (Cut)" || name == "ZandrelCut")
                << "cut at " << length << ": " << name;
        }
        EXPECT_EQ(nameOf(whole), "Zandrel (Cut)");
    }
    // A plain PostScript document also starts with %!PS-Adobe, so that prefix is not enough. Nor
    // is a lone 0x80 with no segment type after it.
    EXPECT_FALSE(fontlib::isType1(fontlib::MemorySource(bytesOf("%!PS-Adobe-3.0\n"))));
    EXPECT_FALSE(fontlib::isType1(fontlib::MemorySource(bytesOf("\x80"))));
}

// The system's Type 1 fonts (fonts-urw-base35 as .t1 and .pfb) are named as fontconfig
// names them, and as FreeType does.
TEST(Type1NamesTest, NamesTheSystemsType1FontsAsFontconfigDoes) {
    std::vector<std::string> fonts;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() &&
            (extension == ".t1" || extension == ".pfb" || extension == ".pfa")) {
            fonts.push_back(entry.path().string());
        }
    }
    if (fonts.empty()) {
        GTEST_SKIP() << "no Type 1 fonts under /usr/share/fonts";
    }
    for (const std::string& font : fonts) {
        const auto file = fontlib::FileSource::open(font);
        ASSERT_NE(file, nullptr) << font;
        const std::string name = fontlib::faceNameOf(*file);
        EXPECT_FALSE(name.empty()) << font;
        // The format prints the first family without a line break, so the output is compared as it
        // stands.
        EXPECT_EQ(name, runProgram({"fc-scan", "--format", "%{family[0]}", font}).output) << font;
        EXPECT_EQ(name, fontlib::freetypeFaceName(*file)) << font;
    }
}

}  // namespace
}  // namespace zandrel::test
