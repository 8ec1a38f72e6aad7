/*
 * Reads the font list into FontSource values, one for each line that is neither empty nor a
 * comment. The same helper cuts a line at tabs, its file names at ';' and its icons at blanks. The
 * first bad line ends the reading with an exception, so a caller gets the whole list or none of
 * it.
 */
#include "catalogue/pack/font_list.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/text_pieces.h"

namespace zandrel::catalogue {
namespace {

constexpr std::size_t kFieldCount = 10;

// The pieces between the separators; none for an empty text.
std::vector<std::string> split(const std::string& text, char separator) {
    // An empty file field has to give no names at all, or the check for missing files in
    // readFontList would not catch it.
    if (text.empty()) {
        return {};
    }
    const std::vector<std::string_view> pieces = splitAt(text, std::string_view(&separator, 1));
    return {pieces.begin(), pieces.end()};
}

std::vector<char32_t> parseIcons(const std::string& text) {
    std::vector<char32_t> icons;
    for (const std::string& hex : split(text, ' ')) {
        // Two blanks in a row give an empty piece, on which stoul would throw. "f015" becomes
        // U+F015.
        if (!hex.empty()) {
            icons.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        }
    }
    return icons;
}

}  // namespace

std::vector<FontSource> readFontList(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<FontSource> fonts;
    std::string line;
    // Skipped lines are counted too, so the number in an error is the line's place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> f = split(line, '\t');
        const std::string where = path + ":" + std::to_string(number);
        if (f.size() != kFieldCount) {
            throw std::runtime_error(where + ": expected " + std::to_string(kFieldCount) +
                                     " fields, found " + std::to_string(f.size()));
        }
        // The values follow the order of FontSource's members. The icons start empty because
        // parsing them can throw, and that error is to name the line.
        FontSource font{f[0], f[1], f[2], f[3], f[4], split(f[5], ';'), f[6], f[7], {}, f[9]};
        try {
            font.icons = parseIcons(f[8]);
        } catch (const std::exception&) {
            throw std::runtime_error(where + ": bad icon code point list");
        }
        if (font.files.empty() || (font.archiveKind != "zip" && font.archiveKind != "rar")) {
            throw std::runtime_error(where + ": needs files and an archive kind of zip or rar");
        }
        fonts.push_back(std::move(font));
    }
    return fonts;
}

}  // namespace zandrel::catalogue
