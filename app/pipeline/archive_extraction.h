#pragma once

#include <string>
#include <string_view>

namespace zandrel::pipeline {

// What the extraction answers instead of a folder when it failed.
inline constexpr std::string_view kExtractionFailed = "解压失败";

// The text from the last dot of the file name to its end; empty when there is no dot or a
// blank follows it.
std::string archiveExtension(const std::string& fileName);

// The archive's folder + its file name without the extension and without every further
// occurrence of the extension's text: fonts.zip gives fonts, a.zip.zip gives a. Empty
// when that names no folder of its own (no extension, or nothing, "." or ".." left).
std::string extractionFolderOf(const std::string& archivePath);

// Extracts the archive into its extraction folder, choosing the format by the exact
// extension: ".zip" or ".ZIP" is ZIP, anything else RAR (4 or 5). Only regular files and
// folders are written, and only below the extraction folder; links, devices, absolute
// names and names with a ".." part are left out. Returns the folder, or kExtractionFailed
// when the archive cannot be read to its end; a file whose data cannot be read is removed.
std::string extractArchive(const std::string& archivePath);

}  // namespace zandrel::pipeline
