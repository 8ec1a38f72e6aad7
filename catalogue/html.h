#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/markup_escape.h"

namespace zandrel::catalogue {

// Replaces every {{key}} with its value, inserted as it is (values are HTML already);
// a key without a value becomes empty.
std::string fillTemplate(std::string_view text,
                         const std::map<std::string, std::string, std::less<>>& values);

// Percent-decodes a query value, '+' read as a blank.
std::string decodeQueryValue(std::string_view text);

// "4.9 MB", "312 KB": an archive size as a person reads it.
std::string formatBytes(std::uint64_t bytes);
// "21,008".
std::string formatCount(std::uint64_t count);

}  // namespace zandrel::catalogue
