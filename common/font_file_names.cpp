/*
 * Decides from a file's name alone, never its content, whether it counts as a font. A pattern list
 * is split once, at construction; isListedFontPath keeps its two lists in statics, built on the
 * first call and reused afterwards.
 */
#include "common/font_file_names.h"

#include <fnmatch.h>

#include <algorithm>

#include "common/text_pieces.h"

namespace zandrel {

FilePatterns::FilePatterns(std::string_view patterns) {
    for (const std::string_view pattern : splitAt(patterns, "|")) {
        // Empty pieces are dropped: "*.ttf||*.otf" gives two patterns.
        if (!pattern.empty()) {
            patterns_.emplace_back(pattern);
        }
    }
}

bool FilePatterns::matches(std::string_view fileName) const {
    const std::string name(fileName);
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& pattern) {
        return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    });
}

bool isListedFontPath(std::string_view path) {
    static const FilePatterns kFonts(kFontPatterns);
    static const FilePatterns kType1(kType1Patterns);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return kFonts.matches(name) || kType1.matches(name);
}

}  // namespace zandrel
