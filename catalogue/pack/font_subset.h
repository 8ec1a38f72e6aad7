#pragma once

#include <string>
#include <vector>

namespace zandrel::catalogue {

// The characters that a face of a font file maps to glyphs.
std::vector<char32_t> mappedCharacters(const std::string& fontData, unsigned face);

// Of those, the characters whose glyph draws something: blanks (a space, or the empty glyphs
// an icon font maps its first characters to) are left out.
std::vector<char32_t> drawnCharacters(const std::string& fontData, unsigned face);

// What an icon font's preview shows, at most `most` characters: those drawn, beyond ASCII
// (ligature icon fonts map letters too), the Private Use Area's first, where icons sit; a
// symbol font that draws on ASCII letters alone (CircosSymbols) shows those letters.
std::vector<char32_t> iconCharacters(const std::string& fontData, unsigned face, std::size_t most);

// The face cut down to the given characters, as a font file of its own: previews of large
// CJK fonts then load in a blink. Throws std::runtime_error.
std::string subsetFont(const std::string& fontData, unsigned face,
                       const std::vector<char32_t>& characters);

}  // namespace zandrel::catalogue
