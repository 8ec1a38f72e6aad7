#pragma once

#include <string>

namespace zandrel::fontlib {

// The path of a file in the folder lumcore.so was loaded from.
std::string besideLumcore(const std::string& file);

}  // namespace zandrel::fontlib
