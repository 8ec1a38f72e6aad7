#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// The entries joined with separator, none before the first or after the last.
std::string joinWith(const std::vector<std::string>& entries, std::string_view separator);

}  // namespace zandrel
