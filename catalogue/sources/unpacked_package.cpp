/*
 * Turns a package's entries into a folder of fonts, documents and an index, reads that folder back
 * and picks a family's fonts from it. The index ties each font path of the package to a stored
 * file, and several paths may share one. An empty stored name marks a path that could not be
 * resolved inside the package; it comes back as an empty storedPath, from which familyFonts tells
 * a refused link from a package without fonts.
 */
#include "catalogue/sources/unpacked_package.h"

#include <algorithm>
#include <set>

#include "common/ascii_case.h"
#include "common/files.h"

namespace zandrel::catalogue::sources {
namespace {

constexpr char kIndexName[] = "files.tsv";

// Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string_view fileNameOf(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

bool write(const std::string& path, std::string_view data, std::error_code& ec) {
    // The whole folder goes in by one rename once complete, so no file needs its own.
    return files::writeFileAtomically(path, data, 0644, ec,
                                      {.temporaryFolder = {}, .durable = false});
}

}  // namespace

bool isScalableFontName(std::string_view path) {
    const std::string name = asciiLower(fileNameOf(path));
    return name.ends_with(".ttf") || name.ends_with(".otf") || name.ends_with(".ttc");
}

bool writeUnpackedPackage(const std::string& folder, const std::vector<PackageEntry>& entries,
                          const std::map<std::string, std::string>& documents,
                          std::error_code& ec) {
    files::createFolders(folder + "/fonts", ec);
    if (!ec) {
        files::createFolders(folder + "/doc", ec);
    }
    if (ec) {
        return false;
    }
    std::string index;
    std::set<std::string> storedNames;
    // A link to a font of the package names the same file: it is stored once.
    std::map<const PackageEntry*, std::string> storedFiles;
    for (const PackageEntry& entry : entries) {
        // A link is judged by its own name here, not by the name of the file it leads to.
        if (entry.type == PackageEntry::Type::Other || !isScalableFontName(entry.path)) {
            continue;
        }
        const PackageEntry* file = resolveInsidePackage(entries, entry.path);
        std::string stored;
        if (file != nullptr && storedFiles.count(file) != 0) {
            stored = storedFiles[file];
        } else if (file != nullptr) {
            const std::string base(fileNameOf(file->path));
            stored = base;
            // The insert both tests and reserves the name. Three different files called X.ttf are
            // stored as "X.ttf", "2-X.ttf" and "3-X.ttf"; the number goes in front so that the
            // extension stays last.
            for (int copy = 2; !storedNames.insert(stored).second; ++copy) {
                stored = std::to_string(copy) + "-" + base;
            }
            // Writes the content as the archive reader loaded it, so the caller must have asked
            // for this file's content.
            if (!write(folder + "/fonts/" + stored, file->data, ec)) {
                return false;
            }
            storedFiles[file] = stored;
        }
        index += entry.path + "\t" + stored + "\n";
    }
    for (const auto& [name, text] : documents) {
        if (!write(folder + "/doc/" + name, text, ec)) {
            return false;
        }
    }
    return write(folder + "/" + kIndexName, index, ec);
}

std::optional<UnpackedPackage> readUnpackedPackage(const std::string& folder) {
    std::error_code ec;
    const std::optional<std::string> index = files::readWholeFile(folder + "/" + kIndexName, ec);
    if (!index) {
        return std::nullopt;
    }
    UnpackedPackage package;
    package.folder = folder;
    std::size_t start = 0;
    while (start < index->size()) {
        // A last line without a newline is read too, as the end then falls on the size of the
        // text.
        const std::size_t end = std::min(index->find('\n', start), index->size());
        const std::string_view line = std::string_view(*index).substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            continue;
        }
        const std::string_view stored = line.substr(tab + 1);
        package.fonts.push_back(
            {std::string(line.substr(0, tab)),
             stored.empty() ? std::string() : folder + "/fonts/" + std::string(stored)});
    }
    return package;
}

Outcome<std::vector<std::string>> familyFonts(const UnpackedPackage& package,
                                              const Family& family) {
    const std::set<std::string, std::less<>> wanted(family.files.begin(), family.files.end());
    std::vector<std::string> fonts;
    bool refusedLink = false;
    for (const UnpackedPackage::Font& font : package.fonts) {
        // An empty file list lets each font of the package through.
        if (!wanted.empty() && wanted.find(font.packagePath) == wanted.end()) {
            continue;
        }
        if (font.storedPath.empty()) {
            refusedLink = true;
        } else if (std::find(fonts.begin(), fonts.end(), font.storedPath) == fonts.end()) {
            fonts.push_back(font.storedPath);
        }
    }
    // One usable font is enough for success; refused links are reported only when nothing else was
    // found.
    if (!fonts.empty()) {
        return {std::move(fonts), std::nullopt};
    }
    if (refusedLink) {
        return {std::nullopt,
                SourceError{SourceError::Kind::UnsafeLink,
                            "这个字体包里的字体文件指向包外，出于安全没有取用。", family.package}};
    }
    return {std::nullopt,
            SourceError{SourceError::Kind::NoFonts,
                        "这个字体包里没有可安装的字体文件（TTF、OTF、TTC）。", family.package}};
}

}  // namespace zandrel::catalogue::sources
