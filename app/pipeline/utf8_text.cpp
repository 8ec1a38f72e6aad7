/*
 * Decodes UTF-8 into code points and folds them for comparison: caseBlindKey decodes first, then
 * maps each code point singly, so a key is as long as the decoded name.
 */
#include "app/pipeline/utf8_text.h"

#include <wctype.h>

#include "common/utf8.h"
#include "common/utf8_locale.h"

namespace zandrel::pipeline {
namespace {

char32_t upper(char32_t c) {
    const locale_t utf8 = utf8Locale();
    if (utf8 != locale_t{}) {
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    }
    // Without the locale only a to z change: U+0061 becomes U+0041, while é stays as it is.
    return c >= U'a' && c <= U'z' ? c - 32 : c;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string decoded;
    while (!text.empty()) {
        const size_t length = utf8SequenceLength(text);
        if (length > 0) {
            decoded += utf8CodePoint(text, length);
            text.remove_prefix(length);
        } else {
            // The cast keeps bytes above 0x7F positive where char is signed: 0xFF gives U+DCFF.
            decoded += kStrayByteBase + static_cast<unsigned char>(text[0]);
            text.remove_prefix(1);
        }
    }
    return decoded;
}

std::u32string caseBlindKey(std::string_view name) {
    std::u32string key = decodeUtf8(name);
    for (char32_t& c : key) {
        c = upper(c);
    }
    return key;
}

}  // namespace zandrel::pipeline
