#include "archive/archive_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/libarchive_extraction.h"
#include "archive/zip_extraction.h"
#include "common/cpu_cores.h"
#include "common/files.h"
#include "common/tree_delete.h"

namespace zandrel::archive {
namespace {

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
    const bool created = mkdir(destination.c_str(), 0755) == 0;
    bool extracted = false;
    {
        const UniqueFd root(
            open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const unsigned readers = readersFor(options.format, archivePath);
        // A plain ZIP archive is inflated by libdeflate, two to three times as fast as zlib
        // inside libarchive; what that reading does not fully understand goes to libarchive.
        const ZipReading direct =
            options.format == Format::zip && root.valid()
                ? extractZipDirectly(archivePath, root.get(), options, readers)
                : ZipReading::declined;
        extracted =
            direct == ZipReading::extracted ||
            (direct == ZipReading::declined && root.valid() &&
             extractWithLibarchive(archivePath, archiveInfo.st_size, root.get(), options, readers));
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
