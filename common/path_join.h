#pragma once

#include <string>
#include <string_view>

namespace zandrel {

// Joins two path parts with exactly one '/' between them, whatever either side brings.
std::string joinPath(std::string_view head, std::string_view tail);

// The path with exactly one trailing '/'.
std::string withTrailingSlash(std::string_view folder);

}  // namespace zandrel
