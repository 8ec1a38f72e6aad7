#pragma once

#include <string>
#include <vector>

namespace zandrel::pipeline {

// The full paths of the files below a folder, in the order the file system lists them; a
// subfolder is walked where it appears. Files are regular files, links to them included;
// folders reached through links are not entered, so a link cannot make the walk loop. A
// folder that cannot be listed adds nothing.
std::vector<std::string> filesBelow(const std::string& folder);

}  // namespace zandrel::pipeline
