#pragma once

#include <fstream>
#include <string>

namespace zandrel::test {

// Whether a library whose file name starts with the given name is mapped into this process.
inline bool isMapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/" + library) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace zandrel::test
