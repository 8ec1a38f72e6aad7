#include "app/shell/page_call.h"

#include <string_view>

#include "app/pipeline/utf8_text.h"
#include "common/percent_encoding.h"
#include "common/utf8.h"

namespace zandrel::shell {
namespace {

void appendUnitEscape(std::string& out, char32_t unit) {
    out += "\\u";
    appendHexByte(out, static_cast<unsigned char>((unit >> 8) & 0xFF), HexCase::upper);
    appendHexByte(out, static_cast<unsigned char>(unit & 0xFF), HexCase::upper);
}

}  // namespace

// Any bytes give a well-formed text: a batch with one broken text fails to parse whole, and
// with it every call batched beside it.
std::string quoteScriptText(const std::string& text) {
    std::string quoted = "\"";
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t length = utf8SequenceLength(rest);
        if (length == 0) {
            // A byte of a name that is not UTF-8: the lone surrogate that the page hands
            // back as that very byte.
            appendUnitEscape(quoted,
                             pipeline::kStrayByteBase + static_cast<unsigned char>(rest[0]));
            rest.remove_prefix(1);
            continue;
        }
        const char32_t c = utf8CodePoint(rest, length);
        switch (c) {
            case U'\\':
                quoted += "\\\\";
                break;
            case U'"':
                quoted += "\\\"";
                break;
            case U'\r':
                quoted += "\\r";
                break;
            case U'\n':
                quoted += "\\n";
                break;
            default:
                // JSON takes no control characters in a string; U+2028 and U+2029 end a
                // line inside an older engine's script string literal.
                if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
                    appendUnitEscape(quoted, c);
                } else {
                    quoted.append(rest.substr(0, length));
                }
        }
        rest.remove_prefix(length);
    }
    quoted += '"';
    return quoted;
}

std::string buildPageCall(const std::string& function, const std::vector<std::string>& args) {
    std::string call = "[" + quoteScriptText(function);
    for (const std::string& arg : args) {
        call += ',' + quoteScriptText(arg);
    }
    call += "]";
    return call;
}

}  // namespace zandrel::shell
