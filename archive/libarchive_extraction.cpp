/*
 * Streams an archive's entries through libarchive into files, with one or more readers side by
 * side. Each reader has its own Extraction, which opens the archive itself and walks the headers,
 * but writes only the entries that Readers::isMine() gives it. into() drives the loop and passes
 * an entry to extractEntry(), which makes the folders and leaves the data to writeFile(). A stop
 * request or another reader's failure is noticed between entries.
 */
#include "archive/libarchive_extraction.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "archive/archive_library.h"
#include "archive/entry_parts.h"
#include "archive/shared_reading.h"
#include "common/files.h"
#include "common/utf8_locale.h"

namespace zandrel::archive {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

using ArchivePtr = std::unique_ptr<::archive, decltype(&archive_read_free)>;

class Extraction {
public:
    Extraction(const ArchiveLibrary& library, std::int64_t archiveSize,
               const ExtractionOptions& options, Readers& readers, unsigned index)
        : library_(library),
          reader_(library.readNew(), library.readFree),
          options_(options),
          readers_(readers),
          index_(index),
          progress_(readers, index, archiveSize, options.progress),
          archiveSize_(archiveSize) {}

    bool into(const std::string& archivePath, int root) {
        if (!reader_) {
            return false;
        }
        // libarchive chooses among the registered formats, so they must be registered before the
        // archive is opened.
        supportFormat();
        if (library_.openFilename(reader_.get(), archivePath.c_str(), kBlockSize) != ARCHIVE_OK) {
            return false;
        }
        for (;;) {
            if (options_.stop.stop_requested() || readers_.failed) {
                return false;
            }
            archive_entry* entry = nullptr;
            const int status = library_.nextHeader(reader_.get(), &entry);
            if (status == ARCHIVE_EOF) {
                // The count from libarchive may end short of the file's size; passing the size
                // itself keeps a finished reader from holding back the shared minimum.
                progress_.passed(archiveSize_);
                return true;
            }
            // A malformed archive can fail every later call the same way: stop at the first.
            if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) ||
                (isMine(entry) && !extractEntry(entry, root))) {
                return false;
            }
            report();
        }
    }

private:
    // Only the reader of the format the archive starts as: no other one bids on its bytes.
    // A Windows program may carry a ZIP or a RAR archive after its code.
    void supportFormat() {
        ::archive* reader = reader_.get();
        const Format format = options_.format;
        if (format == Format::zip || format == Format::program) {
            library_.supportZip(reader);
        }
        if (isRar(format) || format == Format::program) {
            library_.supportRar(reader);
            library_.supportRar5(reader);
        }
        if (format == Format::sevenZip) {
            library_.supportSevenZip(reader);
        }
        // The filters undo the compression around a tar archive; an uncompressed one passes
        // through unchanged.
        if (format == Format::tar || format == Format::compressed) {
            library_.supportAllFilters(reader);
            library_.supportTar(reader);
        }
    }

    bool isMine(archive_entry* entry) const {
        const char* stored = library_.entryPathname(entry);
        // A string_view cannot be made from null. As "", a missing name still falls to exactly one
        // reader, where partsInside() rejects it.
        return readers_.isMine(stored != nullptr ? stored : "", index_);
    }

    // Writes one entry. False ends the extraction as failed.
    bool extractEntry(archive_entry* entry, int root) {
        const auto parts = partsInside(library_.entryPathname(entry), options_.format);
        if (!parts) {
            return options_.escapingEntries == EscapingEntryRule::skip;
        }
        const auto type = library_.entryFiletype(entry);
        // A name such as "./" leaves no parts; without this check, size() - 1 below would wrap
        // around. A tar hard link can have the type of a regular file, so its link target is
        // tested separately.
        if (parts->empty() || library_.entryHardlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR)) {
            return true;  // left out (no part of a font package); the reader skips its data
        }
        if (type == AE_IFDIR) {
            return openFolders(root, *parts, parts->size()).valid();
        }
        // For "a/b.ttf" this opens "a" and leaves "b.ttf" to writeFile(). The folders are created
        // here too, since the archive may not list them or another reader may hold their entries.
        const UniqueFd folder = openFolders(root, *parts, parts->size() - 1);
        return folder.valid() && writeFile(folder.get(), parts->back());
    }

    bool writeFile(int folder, const std::string& name) {
        // O_TRUNC lets a later entry of the same name replace the earlier one; O_NOFOLLOW makes
        // the open fail when the name is already a symbolic link.
        const UniqueFd file(openat(folder, name.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            return false;
        }
        std::vector<char> block(kBlockSize);
        for (;;) {
            // Gives the bytes read, 0 at the entry's end, or a negative status. A warning is
            // negative too, so it fails the entry here, while into() accepts one from a header.
            const la_ssize_t got = library_.readData(reader_.get(), block.data(), block.size());
            if (got == 0) {
                if (options_.startWriteBack) {
                    // Starts writing, does not wait: the disk works while the next entries
                    // are read.
                    sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
                }
                return true;
            }
            // Encrypted entries are not always flagged; they fail here.
            if (got < 0 || !files::writeAll(file.get(), block.data(), static_cast<size_t>(got))) {
                unlinkat(folder, name.c_str(), 0);
                return false;
            }
            report();
        }
    }

    void report() {
        if (progress_.wanted()) {
            // Filter -1 counts the bytes taken from the archive file itself, before decompression,
            // so the position compares with archiveSize_.
            progress_.passed(library_.filterBytes(reader_.get(), -1));
        }
    }

    const ArchiveLibrary& library_;
    ArchivePtr reader_;
    const ExtractionOptions& options_;
    Readers& readers_;
    const unsigned index_;
    ReaderProgress progress_;
    const std::int64_t archiveSize_;
};

}  // namespace

bool extractWithLibarchive(const std::string& archivePath, std::int64_t archiveSize, int root,
                           const ExtractionOptions& options, unsigned readerCount) {
    const ArchiveLibrary* library = archiveLibrary();
    if (library == nullptr) {
        return false;
    }
    return readWithReaders(readerCount, [&](Readers& readers, unsigned index) {
        // libarchive converts names by the thread's current locale, so this is made on each
        // reader's own thread, before its Extraction.
        const Utf8ThreadLocale utf8;
        return Extraction(*library, archiveSize, options, readers, index).into(archivePath, root);
    });
}

}  // namespace zandrel::archive
