#pragma once

#include <string>
#include <string_view>

namespace zandrel::pipeline {

// A byte that starts no character stands for itself as a lone surrogate, U+DC00 + byte,
// which no valid sequence yields: names differing in such bytes stay different, and the
// bytes can be recovered.
inline constexpr char32_t kStrayByteBase = 0xDC00;

// The code points of UTF-8 text; a byte that forms no character becomes U+DC00 + byte.
std::u32string decodeUtf8(std::string_view text);

// A file name's code points in upper case: two names are the same to the Windows file
// systems the store's names come from when their keys are equal.
std::u32string caseBlindKey(std::string_view name);

}  // namespace zandrel::pipeline
