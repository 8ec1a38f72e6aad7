#pragma once

#include <string>

namespace zandrel::fontlib {

// Where a relative path that names nothing where it is can be found in the fonts folder:
// right below it first, then, for a bare file name, in its subfolders, shallowest first and
// in byte order within one level (Linux keeps fonts in subfolders such as
// truetype/dejavu/). Empty when it is not found or the path is absolute.
std::string findInFontsFolder(const std::string& path, const std::string& fontsFolder);

}  // namespace zandrel::fontlib
