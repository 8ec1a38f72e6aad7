#pragma once

#include <cstddef>
#include <string_view>

namespace zandrel {

// Length of the well-formed UTF-8 sequence at the start of text; 0 when there is none
// (a stray byte, a cut-off sequence, an overlong form, a surrogate, a value past
// U+10FFFF) or text is empty.
size_t utf8SequenceLength(std::string_view text);

// The code point of the sequence at the start of text, whose length is given.
char32_t utf8CodePoint(std::string_view text, size_t length);

bool isValidUtf8(std::string_view text);

}  // namespace zandrel
