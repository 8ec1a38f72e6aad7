/*
 * Turns a stored entry name into the one used on disk: valid UTF-8 is kept, other bytes are tried
 * as GB18030, and what fits neither stays as it is. Decoding comes before the replacement of '|'
 * and '\' because the second byte of a GB18030 character can have the value of either.
 */
#include "common/entry_name.h"

#include <iconv.h>

#include <vector>

#include "common/utf8.h"

namespace zandrel {
namespace {

constexpr std::string_view kBarReplacement = "\xEF\xBD\x9C";  // U+FF5C

// The text read as GB18030, or nothing when some bytes form no character there.
bool fromGb18030(std::string_view text, std::string& out) {
    const iconv_t converter = iconv_open("UTF-8", "GB18030");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<char> input(text.begin(), text.end());
    // Four bytes of UTF-8 for each input byte are more than enough, so iconv cannot stop for lack
    // of room; a 10-byte name gets 44.
    std::vector<char> output(text.size() * 4 + 4);
    char* in = input.data();
    size_t inLeft = input.size();
    char* next = output.data();
    size_t outLeft = output.size();
    const size_t converted = iconv(converter, &in, &inLeft, &next, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<size_t>(-1) || inLeft != 0) {
        return false;
    }
    out.assign(output.data(), static_cast<size_t>(next - output.data()));
    return isValidUtf8(out);
}

}  // namespace

std::string entryNameOnDisk(std::string_view stored) {
    std::string decoded;
    if (isValidUtf8(stored) || !fromGb18030(stored, decoded)) {
        decoded.assign(stored);
    }
    std::string name;
    name.reserve(decoded.size());
    for (const char c : decoded) {
        if (c == '|') {
            name += kBarReplacement;
        } else if (c == '\\') {
            name += '/';
        } else {
            name += c;
        }
    }
    return name;
}

}  // namespace zandrel
