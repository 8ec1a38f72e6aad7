#pragma once

#include <ctime>
#include <string>

namespace zandrel::catalogue {

// A file to put into a font archive.
struct ArchiveEntry {
    std::string name;  // plain ASCII file name, no folders
    std::string data;
    std::time_t modified = 0;
};

}  // namespace zandrel::catalogue
