// Which characters of a font draw something, and which an icon font's preview shows: real
// font files (Font Awesome maps its first characters to empty glyphs; its icons start at
// U+F000), read as the catalogue server reads them.

#include "catalogue/pack/font_subset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

std::string fontData(const std::string& path) {
    std::error_code ec;
    const std::optional<std::string> data = files::readWholeFile(path, ec);
    EXPECT_TRUE(data.has_value()) << path << ": " << ec.message();
    return data.value_or("");
}

bool holds(const std::vector<char32_t>& characters, char32_t c) {
    return std::find(characters.begin(), characters.end(), c) != characters.end();
}

TEST(FontSubset, BlankGlyphsAreNotDrawnAndIconsComeFromThePrivateUseArea) {
    const struct {
        std::string file;
        std::vector<char32_t> blank;  // mapped, to glyphs without an outline
        std::vector<char32_t> drawn;
        std::vector<char32_t> icons;  // the first four an icon preview shows
    } cases[] = {
        {.file = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf",
         .blank = {0x20, 0xA8, 0xA9, 0xAE},
         .drawn = {0xF000, 0xF00D},
         .icons = {0xF000, 0xF001, 0xF002, 0xF003}},
        // A text font with a few characters of its own in the Private Use Area: those come
        // before its Latin-1 letters; the no-break space is blank.
        {.file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         .blank = {0x20, 0xA0},
         .drawn = {0x41, 0xA1},
         .icons = {0xEF00, 0xEF01, 0xEF02, 0xEF03}},
        // No Private Use Area: the drawn characters beyond ASCII.
        {.file = test::testData("alpha.ttf"),
         .blank = {},
         .drawn = {0x41, 0x4E2D},
         .icons = {0x4E2D}},
        // A symbol font drawing on ASCII letters alone: those letters, not nothing.
        {.file = test::testData("symbols.ttf"),
         .blank = {0x20},
         .drawn = {0x41, 0x42},
         .icons = {0x41, 0x42}},
    };
    for (const auto& c : cases) {
        const std::string data = fontData(c.file);
        const std::vector<char32_t> mapped = catalogue::mappedCharacters(data, 0);
        const std::vector<char32_t> drawn = catalogue::drawnCharacters(data, 0);
        for (const char32_t blank : c.blank) {
            EXPECT_TRUE(holds(mapped, blank)) << c.file << " U+" << std::hex << unsigned(blank);
            EXPECT_FALSE(holds(drawn, blank)) << c.file << " U+" << std::hex << unsigned(blank);
        }
        for (const char32_t ink : c.drawn) {
            EXPECT_TRUE(holds(drawn, ink)) << c.file << " U+" << std::hex << unsigned(ink);
        }
        EXPECT_EQ(catalogue::iconCharacters(data, 0, 4), c.icons) << c.file;
    }
}

}  // namespace
