#pragma once

#include <string>

#include "archive/archive_extraction.h"

namespace zandrel::archive {

enum class ZipReading {
    extracted,
    failed,    // a file cannot be read, inflated (or checked) or written
    declined,  // not fully understood (zip_directory.h): libarchive reads it; nothing written
};

// Extracts a ZIP archive into the open folder root without libarchive: each entry is read
// whole, inflated with libdeflate into its declared size and checked against its CRC-32, by
// readerCount readers each taking its share of the names, under the same rules as
// extractInto. After a failure, what was written stays for the caller to remove.
ZipReading extractZipDirectly(const std::string& archivePath, int root,
                              const ExtractionOptions& options, unsigned readerCount);

}  // namespace zandrel::archive
