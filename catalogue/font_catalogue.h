#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/font_record.h"

namespace zandrel::catalogue {

// The fonts the site offers, read from the manifest that the build writes.
class FontCatalogue {
public:
    // Throws std::runtime_error when the manifest is missing or holds a malformed line.
    static FontCatalogue load(const std::string& manifestPath);

    const std::vector<FontRecord>& fonts() const { return fonts_; }
    const FontRecord* find(std::string_view id) const;
    // The fonts of one section ("zh", "en", "ico"), or all of them for "".
    std::vector<const FontRecord*> section(std::string_view section) const;
    // The fonts whose names, section, licence, format, package or description hold every word of
    // the text (ASCII letters compared without regard to case); name matches first.
    std::vector<const FontRecord*> search(std::string_view text) const;

private:
    std::vector<FontRecord> fonts_;
};

// The section's name on the pages: "中文字体", "英文字体", "图形字体".
std::string_view sectionTitle(std::string_view section);

}  // namespace zandrel::catalogue
