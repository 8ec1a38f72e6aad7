/*
 * Writes text as a quoted JSON string by taking one character at a time off the front and
 * appending it, escaped or replaced where needed.
 */
#include "catalogue/json_text.h"

#include "common/percent_encoding.h"
#include "common/utf8.h"

namespace zandrel::catalogue {

void appendJsonString(std::string& json, std::string_view text) {
    json += '"';
    while (!text.empty()) {
        // Unsigned, since a signed char from 0x80 up would be negative and be taken for a control
        // character.
        const unsigned char c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text);
            if (length == 0) {
                json += "\xEF\xBF\xBD";
                // Drops just the one bad byte, so a valid sequence right after it is kept.
                text.remove_prefix(1);
            } else {
                json += text.substr(0, length);
                text.remove_prefix(length);
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            json += "\\u00";
            appendHexByte(json, c);
        } else {
            json += static_cast<char>(c);
        }
        text.remove_prefix(1);
    }
    json += '"';
}

}  // namespace zandrel::catalogue
