/*
 * Takes a bridge request's address apart at its question mark and ampersands and percent-decodes
 * each function or argument part on its own.
 */
#include "app/shell/page_command_query.h"

#include "common/percent_encoding.h"

namespace zandrel::shell {
namespace {

std::string decodedPart(std::string_view part) {
    // Each percent sign needs two hex digits after it: "%4" and "%zz" both give empty text.
    for (size_t at = part.find('%'); at != std::string_view::npos; at = part.find('%', at + 1)) {
        if (at + 2 >= part.size() || hexDigitValue(part[at + 1]) < 0 ||
            hexDigitValue(part[at + 2]) < 0) {
            return {};
        }
    }
    // A plus sign stays a plus, so "a+b" is not turned into "a b".
    std::string text = percentDecode(part, PlusSign::literal);
    return text.find('\0') == std::string::npos ? text : std::string();
}

}  // namespace

PageCommandCall parsePageCommandQuery(std::string_view address) {
    PageCommandCall call;
    const size_t query = address.find('?');
    if (query == std::string_view::npos) {
        return call;
    }
    size_t start = query + 1;
    while (start <= address.size()) {
        // Without a further ampersand the end is the address's size, so start becomes size + 1 and
        // the loop ends.
        const size_t end = std::min(address.find('&', start), address.size());
        const std::string_view part = address.substr(start, end - start);
        if (part.starts_with("f=")) {
            call.function = decodedPart(part.substr(2));
        } else if (part.starts_with("a=")) {
            call.args.push_back(decodedPart(part.substr(2)));
        }
        start = end + 1;
    }
    return call;
}

}  // namespace zandrel::shell
