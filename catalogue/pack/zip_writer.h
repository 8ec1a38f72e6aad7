#pragma once

#include <string>
#include <vector>

#include "catalogue/pack/archive_entry.h"

namespace zandrel::catalogue {

// Writes a deflated ZIP archive. Throws std::runtime_error.
void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries);

}  // namespace zandrel::catalogue
