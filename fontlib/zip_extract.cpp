/*
 * Hands the ZIP to the shared archive extractor with the format fixed and escaping entries set to
 * fail the archive, and returns that extractor's result unchanged.
 */
#include "fontlib/zip_extract.h"

#include "archive/archive_extraction.h"

namespace zandrel::fontlib {

bool extractZip(const std::string& archivePath, const std::string& destination,
                const std::function<void(int)>& progress) {
    archive::ExtractionOptions options;
    options.format = archive::Format::zip;
    options.escapingEntries = archive::EscapingEntryRule::failArchive;
    options.progress = progress;
    return archive::extractInto(archivePath, destination, options);
}

}  // namespace zandrel::fontlib
