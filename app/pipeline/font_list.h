#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::pipeline {

// The paths of a font list from the helper library: split at every '|', each piece
// trimmed of characters up to ' ' at both ends, empty pieces dropped.
std::vector<std::string> splitFontList(std::string_view text);

}  // namespace zandrel::pipeline
