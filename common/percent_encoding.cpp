/*
 * Converts bytes to and from hex digits and builds URI percent-encoding on top of that. Text is
 * handled byte by byte, so a multi-byte UTF-8 character becomes several "%XX" groups.
 */
#include "common/percent_encoding.h"

#include "common/ascii_case.h"

namespace zandrel {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = asciiLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

void appendHexByte(std::string& out, unsigned char byte, HexCase letters) {
    const char* digits = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
    // The high half comes first: 0x4a gives digits[4] and digits[10], "4a".
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

std::string hexText(std::string_view bytes, HexCase letters) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        appendHexByte(text, static_cast<unsigned char>(byte), letters);
    }
    return text;
}

bool isUnreservedInUri(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string percentEncode(std::string_view text, bool (*keep)(char), HexCase letters) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (keep(c)) {
            out += c;
        } else {
            out += '%';
            // The cast matters where char is signed: a byte such as 0xe5 would otherwise be
            // negative.
            appendHexByte(out, static_cast<unsigned char>(c), letters);
        }
    }
    return out;
}

std::string percentDecode(std::string_view text, PlusSign plus) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plus == PlusSign::blank) {
            // Only a literal '+' becomes a blank; "%2B" decodes to '+' and stays one.
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0) {
            // "%4a" gives 4 * 16 + 10 = 74, 'J'. The digits are then skipped and the result is not
            // decoded again, so "%2541" becomes "%41".
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace zandrel
