/*
 * Derives a folder path from an archive's path by cutting a given text out of the file name.
 */
#include "archive/extraction_folder.h"

#include "common/ascii_case.h"
#include "common/program_folder.h"

namespace zandrel::archive {
namespace {

bool matchesAt(std::string_view name, size_t at, std::string_view removed, LetterCase letterCase) {
    const std::string_view here = name.substr(at, removed.size());
    return letterCase == LetterCase::exact ? here == removed
                                           : equalsIgnoringAsciiCase(here, removed);
}

}  // namespace

std::string extractionFolder(const std::string& archivePath, std::string_view removed,
                             LetterCase letterCase) {
    // An empty text would match everywhere and never move the loop below forward.
    if (removed.empty()) {
        return {};
    }
    const std::string folder = folderOf(archivePath);
    const std::string_view name = std::string_view(archivePath).substr(folder.size());
    std::string kept;
    for (size_t at = 0; at < name.size();) {
        if (matchesAt(name, at, removed, letterCase)) {
            // Goes on after the match, so text joined by a removal is not matched again:
            // "a.z.zipip" without ".zip" gives "a.zip".
            at += removed.size();
        } else {
            kept += name[at++];
        }
    }
    if (kept.size() == name.size() || kept.empty() || kept == "." || kept == "..") {
        return {};
    }
    return folder + kept;
}

}  // namespace zandrel::archive
