/*
 * Counts installed fonts by running fc-list as a new process and collecting the distinct paths
 * that start with the given folder.
 */
#pragma once

#include <set>
#include <sstream>
#include <string>

#include "tests/support/temp_xdg.h"

namespace zandrel::bench {

// Files a fresh fc-list shows below the folder.
inline int listedBelow(const std::string& folder) {
    const test::RunResult listing = test::runProgram({"fc-list", ":", "file"});
    std::istringstream lines(listing.output);
    std::set<std::string> files;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(folder, 0) == 0) {
            // The path ends at the first colon, so "/f/a.ttf: " is stored as "/f/a.ttf", and
            // repeats count once.
            files.insert(line.substr(0, line.find(':')));
        }
    }
    return static_cast<int>(files.size());
}

}  // namespace zandrel::bench
