/*
 * Reads a .deb or a tarball into a list of entries in memory and finds out which file a path in
 * that list leads to. Both readers end in readTree, which loads the content of a regular file only
 * when the caller's predicate asks for it; the tar inside a .deb is decoded as its bytes are
 * pulled from the outer ar, with no temporary file. Links are only recorded while reading and are
 * followed later by resolveInsidePackage over the finished list. Its result points into that list,
 * so the list must outlive it unchanged.
 */
#include "catalogue/sources/package_archive.h"

#include <algorithm>
#include <map>
#include <memory>

#include "archive/archive_library.h"

namespace zandrel::catalogue::sources {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
// A font package's own tree; far larger entries are not fonts but a broken archive.
constexpr la_int64_t kLargestWantedEntry = 512LL * 1024 * 1024;

// Fetches the library again without a null check: a Reader is made only after the callers have
// found the library loaded.
struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive::archiveLibrary()->readFree(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

std::string errorOf(const archive::ArchiveLibrary& library, struct archive* reader) {
    const char* text = library.errorString(reader);
    return text != nullptr ? text : "unreadable archive";
}

// Strips the prefix only: ".//usr/x" becomes "usr/x" and "./" becomes empty, while ".." parts stay
// for normalisedPackagePath to judge.
std::string packagePath(std::string_view name) {
    while (name.substr(0, 2) == "./") {
        name.remove_prefix(2);
    }
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    return std::string(name);
}

// Every entry of an opened tar archive; nothing, with error set, when one cannot be read.
std::optional<std::vector<PackageEntry>> readTree(const archive::ArchiveLibrary& library,
                                                  struct archive* reader, const WantsContent& wants,
                                                  std::string& error) {
    std::vector<PackageEntry> entries;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = library.nextHeader(reader, &entry);
        if (status == ARCHIVE_EOF) {
            return entries;
        }
        // A warning still comes with a usable entry; any other status ends the whole read, and the
        // entries gathered so far are dropped.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            error = errorOf(library, reader);
            return std::nullopt;
        }
        PackageEntry item;
        item.path = packagePath(library.entryPathname(entry) ? library.entryPathname(entry) : "");
        const auto type = library.entryFiletype(entry);
        // Tar gives a hard link the type of a regular file, so the link name has to be tested
        // before the entry is taken as one with content.
        if (type == AE_IFREG && library.entryHardlink(entry) == nullptr) {
            item.type = PackageEntry::Type::File;
            if (wants(item.path)) {
                const la_int64_t size = library.entrySize(entry);
                // Tested before the resize, so that a size claimed by the header cannot force a
                // huge allocation. Exactly 512 MiB still passes.
                if (size < 0 || size > kLargestWantedEntry) {
                    error = "entry too large: " + item.path;
                    return std::nullopt;
                }
                item.data.resize(static_cast<std::size_t>(size));
                std::size_t done = 0;
                // One read may give fewer bytes than asked for. A 0 before the announced size is
                // reached means the entry ends early; an empty file never enters the loop.
                while (done < item.data.size()) {
                    const la_ssize_t got =
                        library.readData(reader, item.data.data() + done, item.data.size() - done);
                    if (got <= 0) {
                        error =
                            got < 0 ? errorOf(library, reader) : "entry cut short: " + item.path;
                        return std::nullopt;
                    }
                    done += static_cast<std::size_t>(got);
                }
            }
        } else if (type == AE_IFLNK) {
            item.type = PackageEntry::Type::Symlink;
            const char* target = library.entrySymlink(entry);
            item.linkTarget = target != nullptr ? target : "";
        } else if (type == AE_IFREG) {
            // A hard link within the archive: a link to the earlier entry's path.
            item.type = PackageEntry::Type::Symlink;
            // The target is a path from the archive's root, so the leading "/" keeps
            // resolveInsidePackage from reading it relative to the link's own folder.
            item.linkTarget = "/" + packagePath(library.entryHardlink(entry));
        }
        // The root folder "./" and entries without a name end up with an empty path and are left
        // out.
        if (!item.path.empty()) {
            entries.push_back(std::move(item));
        }
    }
}

Reader newTarReader(const archive::ArchiveLibrary& library) {
    Reader reader(library.readNew());
    if (reader) {
        library.supportTar(reader.get());
        // The compression is recognised from the data, so one reader setup serves tarballs and
        // data.tar members however they are compressed.
        library.supportAllFilters(reader.get());
    }
    return reader;
}

// The inner data.tar.* read straight from the outer ar archive as it goes.
struct InnerStream {
    const archive::ArchiveLibrary* library;
    struct archive* outer;
    char buffer[kBlock];
};

// Hands libarchive the next block of the outer archive's current member. The 0 returned at the end
// of that member is also the callback's sign for end of input, and a negative result passes on as
// a failure.
la_ssize_t readInner(struct archive*, void* data, const void** block) {
    auto* stream = static_cast<InnerStream*>(data);
    *block = stream->buffer;
    return stream->library->readData(stream->outer, stream->buffer, sizeof stream->buffer);
}

}  // namespace

std::optional<std::vector<PackageEntry>> readDebianPackage(const std::string& debPath,
                                                           const WantsContent& wants,
                                                           std::string& error) {
    const archive::ArchiveLibrary* library = archive::archiveLibrary();
    if (library == nullptr) {
        error = "libarchive cannot be loaded";
        return std::nullopt;
    }
    Reader outer(library->readNew());
    if (!outer) {
        error = "out of memory";
        return std::nullopt;
    }
    library->supportAr(outer.get());
    if (library->openFilename(outer.get(), debPath.c_str(), kBlock) != ARCHIVE_OK) {
        error = errorOf(*library, outer.get());
        return std::nullopt;
    }
    archive_entry* entry = nullptr;
    while (library->nextHeader(outer.get(), &entry) == ARCHIVE_OK) {
        const std::string name = library->entryPathname(entry) ? library->entryPathname(entry) : "";
        // Matches at position 0 only, so "data.tar.xz" and "data.tar.zst" are taken and
        // "control.tar.xz" is passed over.
        if (name.rfind("data.tar", 0) != 0) {
            continue;
        }
        // Declared after outer and before inner: locals are destroyed in reverse, so inner is
        // freed while the buffer and the outer reader it draws on still exist. The outer reader
        // must not advance to another header while inner is being read.
        auto stream = std::make_unique<InnerStream>();
        stream->library = library;
        stream->outer = outer.get();
        Reader inner = newTarReader(*library);
        if (!inner || library->openCallbacks(inner.get(), stream.get(), nullptr, readInner,
                                             nullptr) != ARCHIVE_OK) {
            error = inner ? errorOf(*library, inner.get()) : "out of memory";
            return std::nullopt;
        }
        return readTree(*library, inner.get(), wants, error);
    }
    error = "not a Debian package (no data.tar member): " + errorOf(*library, outer.get());
    return std::nullopt;
}

std::optional<std::vector<PackageEntry>> readTarball(const std::string& path,
                                                     const WantsContent& wants,
                                                     std::string& error) {
    const archive::ArchiveLibrary* library = archive::archiveLibrary();
    if (library == nullptr) {
        error = "libarchive cannot be loaded";
        return std::nullopt;
    }
    Reader reader = newTarReader(*library);
    if (!reader || library->openFilename(reader.get(), path.c_str(), kBlock) != ARCHIVE_OK) {
        error = reader ? errorOf(*library, reader.get()) : "out of memory";
        return std::nullopt;
    }
    return readTree(*library, reader.get(), wants, error);
}

// Splits at "/" and keeps a stack of parts. For "fonts/../../x" the first ".." removes "fonts" and
// the second finds the stack empty, so there is no result. An empty path or "/" gives an empty
// string, which is still a result.
std::optional<std::string> normalisedPackagePath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    std::string joined;
    for (const std::string_view part : parts) {
        joined += joined.empty() ? "" : "/";
        joined += part;
    }
    return joined;
}

const PackageEntry* resolveInsidePackage(const std::vector<PackageEntry>& entries,
                                         std::string_view path) {
    std::map<std::string_view, const PackageEntry*> byPath;
    for (const PackageEntry& entry : entries) {
        // When a path occurs twice the later entry wins, as it would when the archive is unpacked
        // in order.
        byPath[entry.path] = &entry;
    }
    std::optional<std::string> current = normalisedPackagePath(path);
    // Links within links: as many hops as the kernel follows.
    for (int hop = 0; hop < 40 && current; ++hop) {
        const auto found = byPath.find(*current);
        if (found == byPath.end()) {
            return nullptr;
        }
        const PackageEntry* entry = found->second;
        if (entry->type != PackageEntry::Type::Symlink) {
            return entry->type == PackageEntry::Type::File ? entry : nullptr;
        }
        const std::string& target = entry->linkTarget;
        if (target.empty()) {
            return nullptr;
        }
        if (target.front() == '/') {
            current = normalisedPackagePath(target);
        } else {
            // A relative target starts from the link's folder: "../B.ttf" in "usr/fonts/x/A.ttf"
            // becomes "usr/fonts/x/../B.ttf" and then "usr/fonts/B.ttf". For a link at the top the
            // folder is empty, and the extra "/" is dropped by the normalising.
            const std::size_t slash = current->rfind('/');
            const std::string folder = slash == std::string::npos ? "" : current->substr(0, slash);
            current = normalisedPackagePath(folder + "/" + target);
        }
    }
    return nullptr;
}

}  // namespace zandrel::catalogue::sources
