/*
 * Copies a text without the occurrences of a needle into a malloc'd buffer, which the caller gives
 * back through freeText.
 */
#include "fontlib/runtime/text_helpers.h"

#include <cstdlib>
#include <cstring>

#include "common/ascii_case.h"

namespace zandrel::fontlib::runtime {
namespace {

bool matchesAt(const char* text, const char* needle, size_t needleLength) {
    for (size_t i = 0; i < needleLength; ++i) {
        if (!equalsIgnoringAsciiCase(text[i], needle[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Goes through the text once from left to right: removing "ab" from "xAByab" gives "xy". An empty
// needle leaves the text as it is. The result is never longer than the text, so length + 1 bytes
// are enough.
char* removeAllNoCase(const char* text, const char* needle) {
    const size_t length = std::strlen(text);
    const size_t needleLength = std::strlen(needle);
    char* result = static_cast<char*>(std::malloc(length + 1));
    if (result == nullptr) {
        return nullptr;
    }
    size_t kept = 0;
    for (size_t at = 0; at < length;) {
        // The length is checked first so that matchesAt does not read past the end.
        if (needleLength > 0 && length - at >= needleLength &&
            matchesAt(text + at, needle, needleLength)) {
            at += needleLength;
        } else {
            result[kept++] = text[at++];
        }
    }
    result[kept] = '\0';
    return result;
}

void freeText(char* text) {
    std::free(text);
}

}  // namespace zandrel::fontlib::runtime
