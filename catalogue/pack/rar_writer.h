#pragma once

#include <string>
#include <vector>

#include "catalogue/pack/archive_entry.h"

namespace zandrel::catalogue {

// Writes a RAR 4 archive whose files are stored, not compressed: a marker block, the
// archive header, one file header with its data per entry, and the end block. Names must
// be plain ASCII and every file smaller than 4 GiB. Throws std::runtime_error.
void writeStoredRar(const std::string& path, const std::vector<ArchiveEntry>& entries);

}  // namespace zandrel::catalogue
