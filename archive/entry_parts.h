#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "common/unique_fd.h"

// Where an archive entry goes below the destination; shared by both ways of reading.
namespace zandrel::archive {

// The parts of an entry's name below the destination ("." and empty parts dropped); none
// for a name that is missing, empty, absolute or has a ".." part.
std::optional<std::vector<std::string>> partsInside(const char* given, Format format);

// Opens (creating where missing) the folders of the first count parts below a folder,
// never through a symbolic link.
UniqueFd openFolders(int base, const std::vector<std::string>& parts, size_t count);

}  // namespace zandrel::archive
