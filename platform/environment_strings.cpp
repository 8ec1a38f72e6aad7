/*
 * Replaces %NAME% references in one pass from left to right; inserted values are not scanned
 * again.
 */
#include "platform/environment_strings.h"

#include <cstdlib>

namespace zandrel::platform {

std::string expandEnvironmentStrings(const std::string& text) {
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find('%', at);
        const auto close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            result += text.substr(at);
            break;
        }
        result += text.substr(at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        // "%%" has an empty name and is never looked up. A variable set to an empty value does
        // expand, to nothing.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            result += value;
            at = close + 1;
        } else {
            // The second '%' may open the next reference.
            result += text.substr(open, close - open);
            // With a unset, "%a%HOME%" copies "%a" and then expands HOME.
            at = close;
        }
    }
    return result;
}

}  // namespace zandrel::platform
