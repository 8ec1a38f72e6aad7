#pragma once

#include <string>
#include <vector>

namespace zandrel::catalogue {

// The characters that a face of a font file maps to glyphs.
std::vector<char32_t> mappedCharacters(const std::string& fontData, unsigned face);

// The face cut down to the given characters, as a font file of its own: previews of large
// CJK fonts then load in a blink. Throws std::runtime_error.
std::string subsetFont(const std::string& fontData, unsigned face,
                       const std::vector<char32_t>& characters);

}  // namespace zandrel::catalogue
