#include "fontlib/type1_names.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "fontlib/text_decoding.h"

namespace zandrel::fontlib {
namespace {

constexpr std::uint8_t kSegmentMarker = 0x80;
constexpr std::uint8_t kTextSegment = 1;
constexpr std::uint64_t kSegmentHeaderSize = 6;
constexpr std::uint64_t kClearTextLimit = 64 * 1024;
// What the file's open has read already; most clear texts end within it.
constexpr std::uint64_t kFirstRead = 4096;

constexpr std::string_view kPfaHeaders[] = {"%!PS-AdobeFont", "%!FontType"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
    return isSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '/' || c == '%';
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// Scans the clear text token by token, so that keys inside strings and comments are no keys.
class ClearText {
public:
    explicit ClearText(std::string_view text) : text_(text) {}

    // The last /FamilyName, else the last /FontName; empty when neither. Stops at eexec.
    std::string familyName() {
        std::string family;
        std::string fontName;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isSpace(c)) {
                ++pos_;
            } else if (c == '%') {
                skipComment();
            } else if (c == '(') {
                literalString();
            } else if (c == '/') {
                const std::string_view key = name();
                if (key == "FamilyName" || key == "FontName") {
                    std::string value;
                    if (this->value(value)) {
                        (key == "FamilyName" ? family : fontName) = std::move(value);
                    }
                }
            } else {
                const size_t start = pos_;
                ++pos_;
                if (!isDelimiter(c)) {
                    while (pos_ < text_.size() && !isDelimiter(text_[pos_])) {
                        ++pos_;
                    }
                    if (text_.substr(start, pos_ - start) == "eexec") {
                        break;  // the rest is encrypted
                    }
                }
            }
        }
        return family.empty() ? fontName : family;
    }

private:
    void skipComment() {
        while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') {
            ++pos_;
        }
    }

    // After '/': the name up to the next delimiter.
    std::string_view name() {
        const size_t start = ++pos_;
        while (pos_ < text_.size() && !isDelimiter(text_[pos_])) {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    // The value after a key: a string or a name; false for anything else (the scan goes on
    // from there).
    bool value(std::string& out) {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        if (text_[pos_] == '(') {
            return literalString(&out);
        }
        if (text_[pos_] == '/') {
            out = std::string(name());
            return true;
        }
        return false;
    }

    // At '(': the string's value, escapes taken; false when it does not end.
    bool literalString(std::string* out = nullptr) {
        std::string value;
        int depth = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '\\') {
                if (pos_ >= text_.size()) {
                    break;
                }
                const char e = text_[pos_++];
                switch (e) {
                    case 'n':
                        value += '\n';
                        break;
                    case 'r':
                        value += '\r';
                        break;
                    case 't':
                        value += '\t';
                        break;
                    case 'b':
                        value += '\b';
                        break;
                    case 'f':
                        value += '\f';
                        break;
                    case '\r':  // a line continued
                        if (pos_ < text_.size() && text_[pos_] == '\n') {
                            ++pos_;
                        }
                        break;
                    case '\n':
                        break;
                    default:
                        if (isOctal(e)) {
                            int code = e - '0';
                            for (int digits = 1;
                                 digits < 3 && pos_ < text_.size() && isOctal(text_[pos_]);
                                 ++digits) {
                                code = code * 8 + (text_[pos_++] - '0');
                            }
                            value += static_cast<char>(code & 0xFF);
                        } else {
                            value += e;  // \\, \(, \) and an unknown escape's character
                        }
                }
                continue;
            }
            if (c == '(') {
                if (depth++ == 0) {
                    continue;
                }
            } else if (c == ')' && --depth == 0) {
                if (out != nullptr) {
                    *out = std::move(value);
                }
                return true;
            }
            value += c;
        }
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// The clear text's place in the file: offset and the most bytes it may take.
struct TextRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

std::optional<TextRange> clearTextRange(const ByteSource& source) {
    std::array<std::uint8_t, kSegmentHeaderSize> head{};
    if (source.read(0, head) && head[0] == kSegmentMarker && head[1] == kTextSegment) {
        const std::uint64_t length =
            std::min<std::uint64_t>(le32(head.data() + 2), source.size() - kSegmentHeaderSize);
        return TextRange{kSegmentHeaderSize, std::min(length, kClearTextLimit)};
    }
    for (const std::string_view header : kPfaHeaders) {
        std::vector<std::uint8_t> start(header.size());
        if (source.read(0, start) &&
            std::equal(start.begin(), start.end(), header.begin(), header.end(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
            return TextRange{0, std::min(source.size(), kClearTextLimit)};
        }
    }
    return std::nullopt;
}

std::string asUtf8(const std::string& text) {
    const std::string_view name(text.c_str());  // the name ends at a zero byte
    const std::string valid = validUtf8(name);
    if (valid == name) {
        return valid;
    }
    return legacyToUtf8("ISO-8859-1",
                        std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

}  // namespace

bool isType1(const ByteSource& source) {
    return clearTextRange(source).has_value();
}

std::string type1FamilyName(const ByteSource& source) {
    const auto range = clearTextRange(source);
    if (!range) {
        return {};
    }
    // The first read mostly holds the whole clear text; only when it does not end there is
    // the rest read, up to the limit.
    std::uint64_t length = std::min(range->length, kFirstRead - range->offset);
    while (true) {
        std::vector<std::uint8_t> bytes(length);
        if (!source.read(range->offset, bytes)) {
            return {};
        }
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (length == range->length || text.find("eexec") != std::string_view::npos) {
            return asUtf8(ClearText(text).familyName());
        }
        length = range->length;
    }
}

}  // namespace zandrel::fontlib
