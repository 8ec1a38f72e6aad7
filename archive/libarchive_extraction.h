#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_extraction.h"

namespace zandrel::archive {

// Extracts an archive of any format with libarchive (loaded here at its first use) into the
// open folder root, with readerCount readers each taking its share of the names; what
// extractInto does for every archive that zip_extraction.h does not read. False when the
// archive cannot be read to its end, a file cannot be written or libarchive cannot be
// loaded; what was written stays for the caller to remove.
bool extractWithLibarchive(const std::string& archivePath, std::int64_t archiveSize, int root,
                           const ExtractionOptions& options, unsigned readerCount);

}  // namespace zandrel::archive
