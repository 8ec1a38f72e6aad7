#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "archive/archive_format.h"

// Extraction of font archives, shared by lumcore.so's jieya and lumvane's pipeline.
namespace zandrel::archive {

// What an entry does whose name would leave the destination: missing, empty, absolute or
// with a ".." part.
enum class EscapingEntryRule {
    skip,         // it is left out; the rest is extracted
    failArchive,  // the whole extraction fails
};

struct ExtractionOptions {
    // As the archive's first bytes say (formatOfFile); none extracts nothing.
    Format format = Format::zip;
    EscapingEntryRule escapingEntries = EscapingEntryRule::skip;
    // Requested: the extraction fails at the next entry.
    std::stop_token stop;
    // Each file's data starts going to disk once the file is written, for a caller that
    // waits for it to be on disk afterwards (fsync then waits less).
    bool startWriteBack = false;
    // The share of the archive read so far, 0 to 100, each time it grows; 100 on success.
    std::function<void(int)> progress;
};

// Extracts a regular file's archive into destination, which is created when missing. Only
// regular files (0644) and folders (0755) are written, only below destination and never
// through a symbolic link; links, hard links and devices are left out. Entry names are read
// as entryNameOnDisk() says. A plain ZIP archive is read without libarchive (zip_extraction.h)
// unless it holds anything that reading does not fully understand. False when the archive
// cannot be read to its end, a file cannot be written, the format is none or libarchive is
// needed and cannot be loaded; then a destination this call created is removed with its
// contents.
bool extractInto(const std::string& archivePath, const std::string& destination,
                 const ExtractionOptions& options);

}  // namespace zandrel::archive
