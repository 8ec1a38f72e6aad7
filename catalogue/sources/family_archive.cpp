/*
 * Builds the ZIP of one family's fonts and licence in the package cache, or answers with the one
 * already there. familyArchive looks for the archive by id and version; on a miss it fetches the
 * family, gathers the entries in memory, writes them to a scratch folder and renames the result
 * into place. A failing step returns a SourceError instead of a path. The rename comes last, so a
 * half-written ZIP does not appear under the final path.
 */
#include "catalogue/sources/family_archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "catalogue/pack/zip_writer.h"
#include "common/files.h"

namespace zandrel::catalogue::sources {
namespace {

bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string familyArchiveName(const Family& family) {
    return cacheName(family.id);
}

Outcome<std::string> familyArchive(const Family& family, CatalogueSource& source,
                                   const PackageCache& cache, const FetchProgress& progress,
                                   std::stop_token stop) {
    // The version is part of the file name, so a new version misses the old archive and is
    // fetched.
    const std::string path = cache.archivePath(familyArchiveName(family) + "_" + family.version);
    if (isFile(path)) {
        cache.trim({path});
        return {path, std::nullopt};
    }
    Outcome<FetchedFamily> fetched = source.fetch(family, progress, stop);
    if (!fetched.value) {
        return {std::nullopt, fetched.error};
    }
    std::vector<ArchiveEntry> entries;
    std::error_code ec;
    // The files' dates are the fetch's: the package's own are not kept in the cache.
    const std::time_t now = std::time(nullptr);
    FetchedFamily& got = *fetched.value;
    for (std::size_t i = 0; i < got.fontFiles.size(); ++i) {
        const std::string& font = got.fontFiles[i];
        // fontContents runs parallel to fontFiles but may be shorter; a font without contents
        // there is read from its path.
        std::optional<std::string> data = i < got.fontContents.size()
                                              ? std::move(got.fontContents[i])
                                              : files::readWholeFile(font, ec);
        if (!data) {
            return {std::nullopt,
                    SourceError{SourceError::Kind::Invalid, "缓存里的字体文件读不出。",
                                font + ": " + ec.message()}};
        }
        // Entries lie flat in the ZIP under the bare file name. For a path without '/', npos + 1
        // is 0 and the whole name is kept.
        entries.push_back({font.substr(font.rfind('/') + 1), std::move(*data), now});
    }
    if (!fetched.value->licenceText.empty()) {
        entries.push_back(
            {"LICENSE-" + familyArchiveName(family) + ".txt", fetched.value->licenceText, now});
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    files::createFolders(folder, ec);
    // scratch is tried only when the folder could be made; either failure leaves its reason in ec
    // for the one error below.
    const auto scratch = ec ? nullptr : cache.scratch(ec);
    if (!scratch) {
        const bool full = ec.value() == ENOSPC;
        return {
            std::nullopt,
            SourceError{full ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
                        full ? "磁盘已满，字体无法保存。" : "缓存文件夹无法使用。", ec.message()}};
    }
    const std::string partial = scratch->path() + "/family.zip";
    try {
        writeZip(partial, entries, ZipCompression::Store);
    } catch (const std::runtime_error& failure) {
        const std::string said = failure.what();
        // The exception carries just a text, so a full disk is told from other failures by its
        // words.
        const bool full = said.find("No space left") != std::string::npos;
        return {std::nullopt,
                SourceError{full ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
                            full ? "磁盘已满，字体无法保存。" : "字体压缩包无法生成。", said}};
    }
    // rename works within one file system only, so the scratch folder must be on the same one as
    // the archive.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        ec = files::lastError();
        return {std::nullopt,
                SourceError{SourceError::Kind::Invalid, "字体压缩包无法存入缓存。", ec.message()}};
    }
    cache.trim({path});
    return {path, std::nullopt};
}

}  // namespace zandrel::catalogue::sources
