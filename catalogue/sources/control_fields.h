#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue::sources {

// One paragraph of a Debian control-style file (package lists, DEP-5 copyright files):
// field names as written, values with continuation lines joined by '\n' and the leading
// space of each removed (a lone "." stands for an empty line).
using ControlParagraph = std::map<std::string, std::string, std::less<>>;

// Every paragraph of the text, in order; paragraphs are separated by empty lines.
std::vector<ControlParagraph> parseControlParagraphs(std::string_view text);

// The field's value, or "" when the paragraph has none.
std::string_view fieldOf(const ControlParagraph& paragraph, std::string_view name);

}  // namespace zandrel::catalogue::sources
