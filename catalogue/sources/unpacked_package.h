#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue/sources/catalogue_source.h"
#include "catalogue/sources/package_archive.h"

namespace zandrel::catalogue::sources {

// TTF, OTF and TTC by the name's extension (letter case ignored). WOFF and WOFF2 copies,
// bitmap and Type 1 faces and fontconfig snippets are no desktop fonts here.
bool isScalableFontName(std::string_view path);

// A package's files as the cache keeps them:
//   fonts/NAME   each scalable font of the package's own tree (links resolved inside it)
//   doc/NAME     the licence files the source kept
//   files.tsv    package path TAB stored name (empty for a link that leaves the package)
struct UnpackedPackage {
    struct Font {
        std::string packagePath;
        std::string storedPath;  // absolute; empty when the font was a link out, refused
    };
    std::string folder;
    std::vector<Font> fonts;
};

// Writes the fonts of the tree and the given documents into an empty folder. The error
// keeps its errno (ENOSPC for a full disk).
bool writeUnpackedPackage(const std::string& folder, const std::vector<PackageEntry>& entries,
                          const std::map<std::string, std::string>& documents, std::error_code& ec);
std::optional<UnpackedPackage> readUnpackedPackage(const std::string& folder);

// The family's fonts: those its file list names (any of them when the list is empty). An
// error when none is left: NoFonts, or UnsafeLink when links out of the package were all
// the family had.
Outcome<std::vector<std::string>> familyFonts(const UnpackedPackage& package, const Family& family);

}  // namespace zandrel::catalogue::sources
