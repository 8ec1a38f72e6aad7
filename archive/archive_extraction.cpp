#include "archive/archive_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/archive_library.h"
#include "common/cpu_cores.h"
#include "common/entry_name.h"
#include "common/files.h"
#include "common/inside_path.h"
#include "common/tree_delete.h"
#include "common/utf8_locale.h"

namespace zandrel::archive {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

using ArchivePtr = std::unique_ptr<::archive, decltype(&archive_read_free)>;

// The bytes a RAR archive stores as an entry's name. libarchive hands a RAR name with every
// stored "\" byte turned into "/", even one that is the trail byte of a code page 936
// character in a name without the Unicode flag. RAR takes "/" and "\" alike as separators,
// and entryNameOnDisk separates at "\" only once the name is decoded: each "/" goes back.
std::string storedRarName(std::string_view given) {
    std::string stored(given);
    std::replace(stored.begin(), stored.end(), '/', '\\');
    return stored;
}

// The parts of an entry's name below the destination ("." and empty parts dropped); none
// for a name that is missing, empty, absolute or has a ".." part.
std::optional<std::vector<std::string>> partsInside(const char* given, Format format) {
    if (given == nullptr) {
        return std::nullopt;
    }
    const std::string name =
        entryNameOnDisk(isRar(format) ? storedRarName(given) : std::string(given));
    const auto parts = partsInsideFolder(name, EmptyParts::dropped);
    if (!parts) {
        return std::nullopt;
    }
    return std::vector<std::string>(parts->begin(), parts->end());
}

// Opens (creating where missing) the folders of the given parts below a folder, never
// through a symbolic link.
UniqueFd openFolders(int base, const std::vector<std::string>& parts, size_t count) {
    UniqueFd folder(dup(base));
    for (size_t i = 0; i < count && folder.valid(); ++i) {
        mkdirat(folder.get(), parts[i].c_str(), 0755);
        folder = UniqueFd(openat(folder.get(), parts[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

// What the readers of one archive share: each takes the entries of its share of the names,
// and a failure of one ends the others at their next entry.
struct Readers {
    unsigned count = 1;
    std::atomic<bool> failed{false};
    // How far the helper readers have read; the first reader reports the least of all.
    std::vector<std::atomic<std::int64_t>> positions;
};

class Extraction {
public:
    Extraction(const ArchiveLibrary& library, std::int64_t archiveSize,
               const ExtractionOptions& options, Readers& readers, unsigned index)
        : library_(library),
          reader_(library.readNew(), library.readFree),
          archiveSize_(archiveSize),
          options_(options),
          readers_(readers),
          index_(index) {}

    bool into(const std::string& archivePath, int root) {
        if (!reader_) {
            return false;
        }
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
                report(archiveSize_);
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
        if (format == Format::tar || format == Format::compressed) {
            library_.supportAllFilters(reader);
            library_.supportTar(reader);
        }
    }

    // Entries of one stored name fall to one reader, so they are written in their order.
    bool isMine(archive_entry* entry) const {
        if (readers_.count == 1) {
            return true;
        }
        const char* stored = library_.entryPathname(entry);
        return std::hash<std::string_view>()(stored != nullptr ? stored : "") % readers_.count ==
               index_;
    }

    // Writes one entry. False ends the extraction as failed.
    bool extractEntry(archive_entry* entry, int root) {
        const auto parts = partsInside(library_.entryPathname(entry), options_.format);
        if (!parts) {
            return options_.escapingEntries == EscapingEntryRule::skip;
        }
        const auto type = library_.entryFiletype(entry);
        if (parts->empty() || library_.entryHardlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR)) {
            return true;  // left out (no part of a font package); the reader skips its data
        }
        if (type == AE_IFDIR) {
            return openFolders(root, *parts, parts->size()).valid();
        }
        const UniqueFd folder = openFolders(root, *parts, parts->size() - 1);
        return folder.valid() && writeFile(folder.get(), parts->back());
    }

    bool writeFile(int folder, const std::string& name) {
        const UniqueFd file(openat(folder, name.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            return false;
        }
        std::vector<char> block(kBlockSize);
        for (;;) {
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

    // Progress goes out from the first reader only, on the caller's thread: the share of the
    // archive that every reader has passed.
    void report(std::optional<std::int64_t> position = std::nullopt) {
        if (!options_.progress || archiveSize_ <= 0) {
            return;
        }
        std::int64_t read = position.value_or(library_.filterBytes(reader_.get(), -1));
        if (index_ > 0) {
            readers_.positions[index_ - 1] = read;
            return;
        }
        for (const auto& helper : readers_.positions) {
            read = std::min<std::int64_t>(read, helper);
        }
        const int percent =
            static_cast<int>(std::min<std::int64_t>(read * 100 / archiveSize_, 100));
        if (percent > lastPercent_) {
            lastPercent_ = percent;
            options_.progress(percent);
        }
    }

    const ArchiveLibrary& library_;
    ArchivePtr reader_;
    std::int64_t archiveSize_;
    const ExtractionOptions& options_;
    Readers& readers_;
    const unsigned index_;
    int lastPercent_ = 0;
};

// With a core to spare, more readers of the archive each take their share of the entries
// (readersFor says how many).
bool extractWithReaders(const ArchiveLibrary& library, const std::string& archivePath,
                        std::int64_t archiveSize, int root, const ExtractionOptions& options,
                        unsigned count) {
    Readers readers;
    readers.count = count;
    readers.positions = std::vector<std::atomic<std::int64_t>>(readers.count - 1);
    std::vector<std::jthread> helpers;
    std::vector<char> helperResults(readers.count - 1, 0);
    const auto read = [&](unsigned index) {
        const Utf8ThreadLocale utf8;
        const bool done =
            Extraction(library, archiveSize, options, readers, index).into(archivePath, root);
        if (!done) {
            readers.failed = true;
        }
        return done;
    };
    try {
        for (unsigned index = 1; index < readers.count; ++index) {
            helpers.emplace_back([&, index] { helperResults[index - 1] = read(index); });
        }
    } catch (const std::system_error&) {
        // A share would have no reader: the started ones stop, and one reader does it all.
        readers.failed = true;
        helpers.clear();
        return extractWithReaders(library, archivePath, archiveSize, root, options, 1);
    }
    const bool first = read(0);
    helpers.clear();  // joins
    return first && std::all_of(helperResults.begin(), helperResults.end(),
                                [](char done) { return done != 0; });
}

// A RAR variable-length number (7 bits a byte, low first) at at, which it moves past.
std::optional<std::uint64_t> rarNumber(std::string_view head, size_t& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; at < head.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(head[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Whether the main header of a RAR archive says its entries stand each on their own (not
// solid), so that a reader can skip the others' data. False for anything it cannot tell.
bool isNonSolidRar(Format format, const std::string& archivePath) {
    constexpr size_t kRar4Signature = 7;
    constexpr size_t kRar5Signature = 8;
    if (!isRar(format)) {
        return false;
    }
    const UniqueFd file(open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[64];
    const size_t got = file.valid() ? files::readUpTo(file.get(), bytes, sizeof bytes) : 0;
    const std::string_view head(bytes, got);
    if (format == Format::rar4) {
        // HEAD_CRC (2), HEAD_TYPE (1) 0x73 for the main header, HEAD_FLAGS (2); 0x0008 solid.
        const size_t at = kRar4Signature;
        return head.size() >= at + 5 && static_cast<unsigned char>(head[at + 2]) == 0x73 &&
               (static_cast<unsigned char>(head[at + 3]) & 0x08) == 0;
    }
    // RAR 5: CRC32 (4), header size, type 1 for the main header, header flags, the extra
    // area's size (flag 0x0001), the data size (flag 0x0002), archive flags; 0x0004 solid.
    size_t at = kRar5Signature + 4;
    const auto size = rarNumber(head, at);
    const auto type = rarNumber(head, at);
    const auto flags = rarNumber(head, at);
    if (!size || type != 1u || !flags || ((*flags & 0x1) != 0 && !rarNumber(head, at)) ||
        ((*flags & 0x2) != 0 && !rarNumber(head, at))) {
        return false;
    }
    const auto archiveFlags = rarNumber(head, at);
    return archiveFlags && (*archiveFlags & 0x4) == 0;
}

// ZIP entries stand each on their own, and so do those of a RAR archive that is not solid:
// a reader skips the others' data. A solid RAR archive's entries can only be read in turn,
// and so can a compressed stream's and (for want of a measure) every other format's.
unsigned readersFor(Format format, const std::string& archivePath) {
    const unsigned cores = std::min(usableCores(), 4u);
    return format == Format::zip || isNonSolidRar(format, archivePath) ? cores : 1;
}

}  // namespace

bool extractInto(const std::string& archivePath, const std::string& destination,
                 const ExtractionOptions& options) {
    // Anything but a regular file (a FIFO could block the reader for ever) is no archive.
    struct stat archiveInfo {};
    if (destination.empty() || options.format == Format::none ||
        stat(archivePath.c_str(), &archiveInfo) != 0 || !S_ISREG(archiveInfo.st_mode)) {
        return false;
    }
    const ArchiveLibrary* library = archiveLibrary();
    if (library == nullptr) {
        return false;
    }
    const bool created = mkdir(destination.c_str(), 0755) == 0;
    bool extracted = false;
    {
        const UniqueFd root(
            open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        extracted = root.valid() &&
                    extractWithReaders(*library, archivePath, archiveInfo.st_size, root.get(),
                                       options, readersFor(options.format, archivePath));
    }
    if (!extracted) {
        // Nothing half-extracted stays; a folder that was there before is not ours to take.
        if (created) {
            deleteTree(destination);
        }
        return false;
    }
    if (options.progress) {
        options.progress(100);
    }
    return true;
}

}  // namespace zandrel::archive
