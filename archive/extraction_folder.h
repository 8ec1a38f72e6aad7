#pragma once

#include <string>
#include <string_view>

namespace zandrel::archive {

// How the removed text is matched in the archive's name.
enum class LetterCase {
    exact,
    ignoringAscii,  // ASCII letters in either case; every other byte exactly
};

// The folder an archive is extracted into: the archive's folder + its file name with every
// occurrence of removed taken out, left to right. Only the name is touched: a folder called
// x.zip.d stays itself. Empty when nothing was removed, or nothing, "." or ".." is left, so
// that the folder is never the archive itself, its own folder or the one above.
std::string extractionFolder(const std::string& archivePath, std::string_view removed,
                             LetterCase letterCase);

}  // namespace zandrel::archive
