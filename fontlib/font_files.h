#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::fontlib {

// The file patterns of font files, in the order each folder is searched.
inline constexpr std::string_view kFontPatterns =
    "*.eot|*.otf|*.fon|*.font|*.ttf|*.ttc|*.woff|*.woff2";

// Full paths of the font files below a folder, subfolders included, in byte order. Names
// match the patterns without regard to letter case, as on Windows. Folders reached through
// symbolic links are not entered. betweenFiles runs after each file found and after each
// folder. A missing or empty folder, or an empty path, gives an empty list.
std::vector<std::string> listFontFiles(const std::string& folder,
                                       const std::function<void()>& betweenFiles);

}  // namespace zandrel::fontlib
