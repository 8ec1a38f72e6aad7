#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// The file patterns of font files that the helper library's enumeration searches, in order.
inline constexpr std::string_view kFontPatterns =
    "*.eot|*.otf|*.fon|*.font|*.ttf|*.ttc|*.woff|*.woff2";

// Type 1 fonts: fontconfig lists them, so the management list shows them beside the others.
inline constexpr std::string_view kType1Patterns = "*.pfa|*.pfb|*.t1";

// File patterns separated by '|', matched against a file name without regard to letter case.
class FilePatterns {
public:
    explicit FilePatterns(std::string_view patterns);
    bool matches(std::string_view fileName) const;

private:
    std::vector<std::string> patterns_;
};

// Whether a file, by the name at the end of its path, is a font for the management list:
// one of the font patterns or a Type 1 font. Metrics, encodings, CMaps and the X11 index
// files that share the fonts folder are not.
bool isListedFontPath(std::string_view path);

}  // namespace zandrel
