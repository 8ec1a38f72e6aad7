/*
 * Converts UTF-16, Mac Roman and legacy multi-byte texts to UTF-8. The two UTF-16 entry points
 * share one routine that differs only in byte order, Mac Roman goes through a table, and the other
 * charsets go through iconv. Whatever cannot be decoded is replaced by kReplacement, except a
 * sequence cut off at the end of a legacy text, which is dropped.
 */
#include "fontlib/text_decoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <vector>

#include "common/utf8.h"

namespace zandrel::fontlib {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one code point in one to four bytes; 0x4E2D becomes E4 B8 AD. Surrogates are not checked
// here, so callers must replace them first.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::string out;
    // Rounds down, so an odd last byte is ignored.
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) -> char32_t {
        const std::uint8_t* p = bytes.data() + 2 * i;
        return bigEndian ? static_cast<char32_t>(p[0] << 8 | p[1])
                         : static_cast<char32_t>(p[1] << 8 | p[0]);
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t c = unitAt(i);
        if (c == 0) {
            break;
        }
        // A high surrogate counts only together with a low one right after it. The bound on i + 1
        // keeps the look-ahead inside the text.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step skips the low half, which would otherwise be decoded
                // again.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A surrogate still present here had no partner and has no valid UTF-8 form.
        appendUtf8(out, c >= 0xD800 && c < 0xE000 ? kReplacement : c);
    }
    return out;
}

// Indexed by byte - 0x80, so the order and the count of 128 must stay as they are. Bytes below
// 0x80 are ASCII and bypass the table.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

std::string utf16beToUtf8(std::span<const std::uint8_t> bytes) {
    return utf16ToUtf8(bytes, true);
}

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    return utf16ToUtf8(bytes, false);
}

std::string macRomanToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t byte : bytes) {
        if (byte == 0) {
            break;
        }
        appendUtf8(out, byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80]);
    }
    return out;
}

std::string legacyToUtf8(const char* charset, std::span<const std::uint8_t> bytes) {
    size_t length = 0;
    // The text is cut at the first zero byte before the conversion, so iconv does not see what
    // follows it.
    while (length < bytes.size() && bytes[length] != 0) {
        ++length;
    }
    iconv_t converter = iconv_open("UTF-8", charset);
    // A charset unknown to the system's iconv gives an empty text, the same as a text with nothing
    // in it.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::vector<char> input(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    std::string out;
    char* in = input.data();
    size_t inLeft = input.size();
    std::array<char, 256> buffer{};
    while (inLeft > 0) {
        char* next = buffer.data();
        size_t outLeft = buffer.size();
        const size_t result = iconv(converter, &in, &inLeft, &next, &outLeft);
        // Output is taken over before the result is looked at, because iconv may have converted a
        // part before it stopped.
        out.append(buffer.data(), static_cast<size_t>(next - buffer.data()));
        // E2BIG only means that the buffer is full. iconv has moved in and inLeft past the
        // converted part, so the next round continues there with an emptied buffer.
        if (result != static_cast<size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (errno == EINVAL) {
            break;  // a sequence cut off at the end
        }
        appendUtf8(out, kReplacement);  // EILSEQ: skip the byte that does not decode
        // iconv stops at the start of the bad sequence; without this step the loop would meet the
        // same byte forever.
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    return validUtf8(out);
}

// A bad byte is replaced and skipped alone, so decoding resumes at the very next byte. As one such
// byte grows to the three bytes of U+FFFD, the result can exceed the reserved size.
std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = utf8SequenceLength(text);
        if (length == 0) {
            appendUtf8(out, kReplacement);
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace zandrel::fontlib
