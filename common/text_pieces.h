#pragma once

#include <string_view>
#include <vector>

namespace zandrel {

// The pieces between the separators, empty ones included: "a||b" at "|" is a, "", b; an
// empty text is one empty piece.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator);

// The text without the characters of blanks at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks);

}  // namespace zandrel
