#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::fontlib {

// Full paths of the font files below a folder, subfolders included, in byte order. Names
// match kFontPatterns (common/font_file_names.h) without regard to letter case, as on Windows.
// Folders reached through symbolic links are not entered. betweenFiles runs after each file found
// and after each folder. A missing or empty folder, or an empty path, gives an empty list.
std::vector<std::string> listFontFiles(const std::string& folder,
                                       const std::function<void()>& betweenFiles);

}  // namespace zandrel::fontlib
