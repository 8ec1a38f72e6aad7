#include "archive/zip_extraction.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/entry_parts.h"
#include "archive/shared_reading.h"
#include "archive/zip_directory.h"
#include "common/files.h"
#include "common/text_join.h"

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

// The entries to write, as units that readers claim in turn: every entry of one path below
// the destination falls in one unit, in the archive's order, so a later one overwrites an
// earlier one as with a single reader. Claiming rather than a fixed share keeps both cores
// busy to the end, also when one is taken by something else for a while.
class Work {
public:
    explicit Work(const std::vector<ZipEntry>& entries) {
        std::unordered_map<std::string, size_t> unitOfPath;
        for (size_t i = 0; i < entries.size(); ++i) {
            auto entryParts = partsInside(entries[i].name.c_str(), Format::zip);
            if (!entryParts || entryParts->empty()) {
                escaping = escaping || !entryParts;
                parts.emplace_back();
                continue;  // left out
            }
            const auto [unit, added] =
                unitOfPath.try_emplace(joinWith(*entryParts, "/"), units.size());
            if (added) {
                units.emplace_back();
            }
            units[unit->second].push_back(i);
            parts.push_back(std::move(*entryParts));
        }
    }

    std::vector<std::vector<std::string>> parts;  // of each entry
    std::vector<std::vector<size_t>> units;       // indexes of entries
    bool escaping = false;                        // a name would leave the destination
};

class ZipReader {
public:
    ZipReader(int archive, std::int64_t archiveSize, const std::vector<ZipEntry>& entries,
              Work& work, const ExtractionOptions& options, Readers& readers, unsigned index)
        : archive_(archive),
          entries_(entries),
          work_(work),
          options_(options),
          readers_(readers),
          progress_(readers, index, archiveSize, options.progress),
          archiveSize_(archiveSize) {}

    bool into(int root) {
        if (!decompressor_) {
            return false;
        }
        for (size_t unit = readers_.nextUnit++; unit < work_.units.size();
             unit = readers_.nextUnit++) {
            if (options_.stop.stop_requested() || readers_.failed) {
                return false;
            }
            // Every entry before the first one a reader is at has been written.
            const std::vector<size_t>& indexes = work_.units[unit];
            progress_.passed(static_cast<std::int64_t>(entries_[indexes.front()].dataOffset));
            for (const size_t index : indexes) {
                if (!extractEntry(entries_[index], work_.parts[index], root)) {
                    return false;
                }
            }
        }
        progress_.passed(archiveSize_);
        return true;
    }

private:
    bool extractEntry(const ZipEntry& entry, const std::vector<std::string>& parts, int root) {
        if (entry.folder) {
            return openFolders(root, parts, parts.size()).valid();
        }
        const unsigned char* data = contents(entry);
        if (data == nullptr) {
            return false;
        }
        const UniqueFd folder = openFolders(root, parts, parts.size() - 1);
        return folder.valid() && writeFile(folder.get(), parts.back(), data, entry.size);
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
    Work& work_;
    const ExtractionOptions& options_;
    Readers& readers_;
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
    Work work(*entries);
    if (work.escaping && options.escapingEntries == EscapingEntryRule::failArchive) {
        return ZipReading::failed;  // before anything is written
    }
    const bool done = readWithReaders(readerCount, [&](Readers& readers, unsigned index) {
        return ZipReader(archive.get(), info.st_size, *entries, work, options, readers, index)
            .into(root);
    });
    return done ? ZipReading::extracted : ZipReading::failed;
}

}  // namespace zandrel::archive
