/*
 * Checks and decodes UTF-8 one sequence at a time. utf8SequenceLength takes the length from the
 * lead byte, then checks the continuation bytes and the decoded value; isValidUtf8 advances by
 * these lengths until the text ends or a 0 stops it.
 */
#include "common/utf8.h"

namespace zandrel {

size_t utf8SequenceLength(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    // The lowest value that needs this many bytes: E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    char32_t smallest = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const char32_t c = utf8CodePoint(text, length);
    return c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0 : length;
}

// Checks nothing itself: length must be 1 to 4 and text at least that long.
char32_t utf8CodePoint(std::string_view text, size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // The mask drops the length bits of the lead byte. For E2 82 AC it is 0x0F, leaving 2; the
    // next bytes make it 0x82, then 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        c = c << 6 | (static_cast<unsigned char>(text[k]) & 0x3Fu);
    }
    return c;
}

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = utf8SequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace zandrel
