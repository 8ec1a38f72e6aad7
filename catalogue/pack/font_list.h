#pragma once

#include <string>
#include <vector>

namespace zandrel::catalogue {

// One line of the committed font list: a font taken from a Debian font package.
struct FontSource {
    std::string id;
    std::string section;  // "zh", "en" or "ico"
    std::string name;
    std::string latinName;
    std::string package;
    std::vector<std::string> files;  // the first one is previewed
    std::string licence;
    std::string archiveKind;  // "zip" or "rar"
    std::vector<char32_t> icons;
    std::string description;
};

// Reads the font list; lines starting with '#' are comments. Throws std::runtime_error
// naming the line at fault.
std::vector<FontSource> readFontList(const std::string& path);

}  // namespace zandrel::catalogue
