#pragma once

#include <string>
#include <vector>

#include "catalogue/pack/archive_entry.h"

namespace zandrel::catalogue {

// How the entries are kept: deflated (smaller, for archives made once) or stored (written
// and read at the speed of the disk, for archives made on request).
enum class ZipCompression { Deflate, Store };

// Writes a ZIP archive with libarchive (loaded at first use). Throws std::runtime_error,
// whose text holds the library's reason (a full disk says so).
void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries,
              ZipCompression compression = ZipCompression::Deflate);

}  // namespace zandrel::catalogue
