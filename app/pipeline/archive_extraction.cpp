#include "app/pipeline/archive_extraction.h"

#include "archive/archive_extraction.h"
#include "archive/archive_format.h"
#include "archive/extraction_folder.h"
#include "common/program_folder.h"

namespace zandrel::pipeline {

std::string archiveExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    // "fonts v1. final" has a blank after its last dot, so it counts as having no extension.
    if (dot == std::string::npos || fileName.find(' ', dot) != std::string::npos) {
        return {};
    }
    return fileName.substr(dot);
}

std::string extractionFolderOf(const std::string& archivePath) {
    const std::string extension =
        archiveExtension(archivePath.substr(folderOf(archivePath).size()));
    return archive::extractionFolder(archivePath, extension, archive::LetterCase::exact);
}

namespace {

archive::ExtractionOptions optionsFor(const std::string& archivePath, std::stop_token stop) {
    archive::ExtractionOptions options;
    options.format = archive::formatOfFile(archivePath);
    options.escapingEntries = archive::EscapingEntryRule::skip;  // the rest still installs
    options.stop = std::move(stop);
    return options;
}

}  // namespace

std::string extractArchive(const std::string& archivePath, std::stop_token stop) {
    const std::string folder = extractionFolderOf(archivePath);
    if (folder.empty() ||
        !archive::extractInto(archivePath, folder, optionsFor(archivePath, std::move(stop)))) {
        return std::string(names::kExtractionFailed);
    }
    return folder;
}

bool extractForStore(const std::string& archivePath, const std::string& stagingFolder,
                     std::stop_token stop) {
    archive::ExtractionOptions options = optionsFor(archivePath, std::move(stop));
    options.startWriteBack = true;
    return !extractionFolderOf(archivePath).empty() &&
           archive::extractInto(archivePath, stagingFolder, options);
}

}  // namespace zandrel::pipeline
