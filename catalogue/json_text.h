#pragma once

#include <string>
#include <string_view>

namespace zandrel::catalogue {

// Appends the text as a JSON string, quotes included: '"', '\' and control characters
// escaped, bytes that are not UTF-8 as U+FFFD, so that the answer always parses.
void appendJsonString(std::string& json, std::string_view text);

}  // namespace zandrel::catalogue
