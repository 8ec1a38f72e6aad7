#include "app/pipeline/utf8_text.h"

#include <langinfo.h>
#include <wctype.h>

#include <cstring>

namespace zandrel::pipeline {
namespace {

// A byte that starts no character stands for itself as a lone surrogate, which no valid
// sequence yields, so that names differing in such bytes stay different.
constexpr char32_t kStrayByteBase = 0xDC00;

// Length of the sequence a lead byte starts, 0 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

char32_t upper(char32_t c) {
    const locale_t utf8 = utf8Locale();
    if (utf8 != locale_t{}) {
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    }
    return c >= U'a' && c <= U'z' ? c - 32 : c;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string decoded;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = sequenceLength(lead);
        bool complete = length > 0 && i + length <= text.size();
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; complete && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            complete = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (complete && c >= smallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
            decoded += c;
            i += length;
        } else {
            decoded += kStrayByteBase + lead;
            ++i;
        }
    }
    return decoded;
}

bool sameNameIgnoringCase(std::string_view first, std::string_view second) {
    const std::u32string a = decodeUtf8(first);
    const std::u32string b = decodeUtf8(second);
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

locale_t utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8;
}

Utf8ThreadLocale::Utf8ThreadLocale() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && utf8Locale() != locale_t{}) {
        previous_ = uselocale(utf8Locale());
        switched_ = true;
    }
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
    if (switched_) {
        uselocale(previous_);
    }
}

}  // namespace zandrel::pipeline
