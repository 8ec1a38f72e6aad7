/*
 * Loads font records from a manifest, one per line, and answers queries by scanning them in order.
 * find(), section() and search() return pointers into the catalogue's own list, so they must not
 * outlive it. Results keep the manifest's order, except that search() moves name matches to the
 * front.
 */
#include "catalogue/font_catalogue.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "common/ascii_case.h"

namespace zandrel::catalogue {
namespace {

// Words split at ASCII blanks and at the ideographic space that Chinese input methods type.
std::vector<std::string> wordsOf(std::string_view text) {
    std::string spaced(text);
    for (std::size_t at = spaced.find("\u3000"); at != std::string::npos;
         at = spaced.find("\u3000", at)) {
        // The ideographic space is three bytes in UTF-8 and is replaced as a whole, so the loop
        // below needs to know ASCII blanks only.
        spaced.replace(at, 3, " ");
    }
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < spaced.size()) {
        const std::size_t end = std::min(spaced.find_first_of(" \t\r\n", start), spaced.size());
        // Blanks in a row give empty pieces, which are dropped because an empty word would be
        // found in every font.
        if (end > start) {
            words.push_back(asciiLower(spaced.substr(start, end - start)));
        }
        start = end + 1;
    }
    return words;
}

}  // namespace

std::string_view sectionTitle(std::string_view section) {
    if (section == "zh") {
        return "中文字体";
    }
    if (section == "en") {
        return "英文字体";
    }
    if (section == "ico") {
        return "图形字体";
    }
    // An empty or unknown section gets the title for all fonts.
    return "全部字体";
}

FontCatalogue FontCatalogue::load(const std::string& manifestPath) {
    std::ifstream in(manifestPath);
    if (!in) {
        throw std::runtime_error("cannot read the font manifest " + manifestPath);
    }
    FontCatalogue catalogue;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::optional<FontRecord> record = FontRecord::fromLine(line);
        // One malformed line fails the whole load; the message names it, counting from 1.
        if (!record) {
            throw std::runtime_error(manifestPath + ":" + std::to_string(number) + ": malformed");
        }
        catalogue.fonts_.push_back(std::move(*record));
    }
    return catalogue;
}

const FontRecord* FontCatalogue::find(std::string_view id) const {
    const auto found = std::find_if(fonts_.begin(), fonts_.end(),
                                    [&](const FontRecord& font) { return font.id == id; });
    return found == fonts_.end() ? nullptr : &*found;
}

std::vector<const FontRecord*> FontCatalogue::section(std::string_view section) const {
    std::vector<const FontRecord*> found;
    for (const FontRecord& font : fonts_) {
        if (section.empty() || font.section == section) {
            found.push_back(&font);
        }
    }
    return found;
}

std::vector<const FontRecord*> FontCatalogue::search(std::string_view text) const {
    const std::vector<std::string> words = wordsOf(text);
    std::vector<const FontRecord*> found;
    // Without this, blank text would match every font, and words.front() below would have no
    // element to refer to.
    if (words.empty()) {
        return found;
    }
    for (const FontRecord& font : fonts_) {
        // Words never contain a line break, so joining the fields with one stops a word from
        // matching across two fields.
        const std::string haystack =
            asciiLower(font.name + "\n" + font.latinName + "\n" +
                       std::string(sectionTitle(font.section)) + "\n" + font.licence + "\n" +
                       font.format + "\n" + font.package + "\n" + font.description);
        const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
            return haystack.find(word) != std::string::npos;
        });
        if (all) {
            found.push_back(&font);
        }
    }
    // Only the first word decides: for "mono sans", fonts with "mono" in either name lead. Both
    // groups keep their order.
    std::stable_partition(found.begin(), found.end(), [&](const FontRecord* font) {
        const std::string names = asciiLower(font->name + "\n" + font->latinName);
        return names.find(words.front()) != std::string::npos;
    });
    return found;
}

}  // namespace zandrel::catalogue
