#include "archive/zip_extraction.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "archive/entry_parts.h"
#include "archive/shared_reading.h"
#include "archive/zip_directory.h"
#include "common/files.h"

namespace zandrel::archive {
namespace {

using Decompressor =
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>;

// A buffer that grows to the largest entry a reader meets, never zeroed.
class Buffer {
public:
    unsigned char* of(std::uint64_t size) {
        if (size > capacity_ || !bytes_) {
            capacity_ = std::max<std::uint64_t>(size, 1);
            bytes_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::uint64_t capacity_ = 0;
};

class ZipShare {
public:
    ZipShare(int archive, std::int64_t archiveSize, const std::vector<ZipEntry>& entries,
             const ExtractionOptions& options, Readers& readers, unsigned index)
        : archive_(archive),
          entries_(entries),
          options_(options),
          readers_(readers),
          index_(index),
          progress_(readers, index, archiveSize, options.progress),
          archiveSize_(archiveSize) {}

    bool into(int root) {
        if (!decompressor_) {
            return false;
        }
        for (const ZipEntry& entry : entries_) {
            if (options_.stop.stop_requested() || readers_.failed) {
                return false;
            }
            if (readers_.isMine(entry.name, index_) && !extractEntry(entry, root)) {
                return false;
            }
            progress_.passed(static_cast<std::int64_t>(entry.dataOffset + entry.storedSize));
        }
        progress_.passed(archiveSize_);
        return true;
    }

private:
    bool extractEntry(const ZipEntry& entry, int root) {
        const auto parts = partsInside(entry.name.c_str(), Format::zip);
        if (!parts || parts->empty()) {
            return true;  // escaping names were judged before anything was written
        }
        if (entry.folder) {
            return openFolders(root, *parts, parts->size()).valid();
        }
        const unsigned char* data = contents(entry);
        if (data == nullptr) {
            return false;
        }
        const UniqueFd folder = openFolders(root, *parts, parts->size() - 1);
        return folder.valid() && writeFile(folder.get(), parts->back(), data, entry.size);
    }

    // The entry's bytes, inflated and checked; nullptr when they cannot be read, do not
    // inflate to exactly the declared size or do not match the CRC-32.
    const unsigned char* contents(const ZipEntry& entry) {
        unsigned char* stored = stored_.of(entry.storedSize);
        if (files::readUpToAt(archive_, stored, entry.storedSize,
                              static_cast<off_t>(entry.dataOffset)) != entry.storedSize) {
            return nullptr;
        }
        unsigned char* data = stored;
        if (entry.deflated) {
            data = inflated_.of(entry.size);
            size_t produced = 0;
            if (libdeflate_deflate_decompress(decompressor_.get(), stored, entry.storedSize, data,
                                              entry.size, &produced) != LIBDEFLATE_SUCCESS ||
                produced != entry.size) {
                return nullptr;
            }
        }
        return libdeflate_crc32(0, data, entry.size) == entry.crc ? data : nullptr;
    }

    bool writeFile(int folder, const std::string& name, const unsigned char* data,
                   std::uint64_t size) const {
        const UniqueFd file(openat(folder, name.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            return false;
        }
        if (!files::writeAll(file.get(), data, size)) {
            unlinkat(folder, name.c_str(), 0);
            return false;
        }
        if (options_.startWriteBack) {
            // Starts writing, does not wait: the disk works while the next entries are read.
            sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        return true;
    }

    const int archive_;
    const std::vector<ZipEntry>& entries_;
    const ExtractionOptions& options_;
    Readers& readers_;
    const unsigned index_;
    ReaderProgress progress_;
    const std::int64_t archiveSize_;
    Decompressor decompressor_{libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
    Buffer stored_;
    Buffer inflated_;
};

}  // namespace

ZipReading extractZipDirectly(const std::string& archivePath, int root,
                              const ExtractionOptions& options, unsigned readerCount) {
    const UniqueFd archive(open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!archive.valid() || fstat(archive.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return ZipReading::declined;
    }
    const auto entries = readZipDirectory(archive.get(), static_cast<std::uint64_t>(info.st_size));
    if (!entries) {
        return ZipReading::declined;
    }
    if (options.escapingEntries == EscapingEntryRule::failArchive) {
        for (const ZipEntry& entry : *entries) {
            if (!partsInside(entry.name.c_str(), Format::zip)) {
                return ZipReading::failed;
            }
        }
    }
    const bool done = readWithReaders(readerCount, [&](Readers& readers, unsigned index) {
        return ZipShare(archive.get(), info.st_size, *entries, options, readers, index).into(root);
    });
    return done ? ZipReading::extracted : ZipReading::failed;
}

}  // namespace zandrel::archive
