#pragma once

#include <string>

namespace zandrel {

// The folder of the running executable with its trailing '/'. Programs find their files
// here, never through the current directory. Empty when /proc/self/exe cannot be read.
std::string programFolder();

// The folder part of a path, up to and including its last '/'; empty when it has none.
std::string folderOf(const std::string& path);

}  // namespace zandrel
