#pragma once

#include <stop_token>
#include <string>

#include "common/names.h"

namespace zandrel::pipeline {

// The text from the last dot of the file name to its end; empty when there is no dot or a
// blank follows it.
std::string archiveExtension(const std::string& fileName);

// The archive's extraction folder (archive::extractionFolder) without every occurrence of
// its extension's text, in its letter case: fonts.zip gives fonts, a.zip.zip gives a,
// Font.rar gives Font. Empty when that names no folder of its own (no extension, or
// nothing, "." or ".." left).
std::string extractionFolderOf(const std::string& archivePath);

// Extracts the archive into its extraction folder in the format its first bytes say
// (archive::formatOfFile: ZIP, RAR, 7z, tar and compressed tar, whatever the name says). Only
// regular files and folders are written, and only below the extraction folder; links,
// devices, absolute names and names with a ".." part are left out. Entry names are read
// as entryNameOnDisk() says. Returns the folder, or names::kExtractionFailed when the archive
// cannot be read to its end or the stop request was raised (checked between entries); a
// failed extraction removes the extraction folder it created.
std::string extractArchive(const std::string& archivePath, std::stop_token stop = {});

// Extracts the archive as extractArchive does, but into an installation's staging folder,
// each file's data starting to go to disk as soon as it is written. False where
// extractArchive fails (an archive name without an extraction folder included); the
// staging folder's contents are then the caller's to delete.
bool extractForStore(const std::string& archivePath, const std::string& stagingFolder,
                     std::stop_token stop);

}  // namespace zandrel::pipeline
