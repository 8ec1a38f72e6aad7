#include "archive/zip_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "common/files.h"
#include "common/utf8.h"

namespace zandrel::archive {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kLocatorSize = 20;
constexpr std::uint64_t kZip64EndSize = 56;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kLocalSize = 30;
constexpr std::uint64_t kLongestComment = 0xFFFF;
// A central directory larger than this (about 100,000 entries) is left to libarchive.
constexpr std::uint64_t kLargestDirectory = 16u << 20;

constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kStrongEncryption = 0x0040;
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kMaskedHeaders = 0x2000;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr unsigned kUnixHost = 3;
constexpr unsigned kDosHost = 0;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kFolderType = 0040000;
constexpr std::uint32_t kFileType = 0100000;
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

// Little-endian fields taken in turn from a byte range; a field past its end reads 0 and
// makes the cursor bad for good.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t take(size_t width) {
        if (!fits(width)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i]))
                     << (8 * i);
        }
        at_ += width;
        return value;
    }

    std::string_view takeBytes(size_t count) {
        if (!fits(count)) {
            return {};
        }
        const std::string_view taken = bytes_.substr(at_, count);
        at_ += count;
        return taken;
    }

    bool good() const { return good_; }
    bool atEnd() const { return good_ && at_ == bytes_.size(); }

private:
    bool fits(size_t count) {
        good_ = good_ && count <= bytes_.size() - at_;
        return good_;
    }

    std::string_view bytes_;
    size_t at_ = 0;
    bool good_ = true;
};

// Exactly count bytes at offset, within the file's size; none otherwise.
std::optional<std::string> readAt(int fd, std::uint64_t fileSize, std::uint64_t offset,
                                  std::uint64_t count) {
    if (offset > fileSize || count > fileSize - offset) {
        return std::nullopt;
    }
    std::string bytes(count, '\0');
    if (files::readUpToAt(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        bytes.size()) {
        return std::nullopt;
    }
    return bytes;
}

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The end record's place: the last one whose comment ends the file exactly.
std::optional<std::uint64_t> endRecordAt(std::string_view tail) {
    for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        FieldCursor fields(tail.substr(at));
        if (fields.take(4) != kEndSignature) {
            continue;
        }
        fields.takeBytes(16);
        if (fields.take(2) == tail.size() - at - kEndSize) {
            return at;
        }
    }
    return std::nullopt;
}

// Where the central directory is, from the end record and, when a ZIP64 locator stands
// before it, the ZIP64 end record; the directory must end where those records start.
std::optional<Directory> findDirectory(int fd, std::uint64_t fileSize) {
    if (fileSize < kEndSize) {
        return std::nullopt;
    }
    const std::uint64_t tailSize = std::min(fileSize, kEndSize + kLongestComment);
    const auto tail = readAt(fd, fileSize, fileSize - tailSize, tailSize);
    if (!tail) {
        return std::nullopt;
    }
    const auto endInTail = endRecordAt(*tail);
    if (!endInTail) {
        return std::nullopt;
    }
    const std::uint64_t endAt = fileSize - tailSize + *endInTail;
    FieldCursor end(std::string_view(*tail).substr(*endInTail));
    end.take(4);
    const std::uint64_t disk = end.take(2);
    const std::uint64_t directoryDisk = end.take(2);
    const std::uint64_t entriesHere = end.take(2);
    Directory directory;
    directory.entries = end.take(2);
    directory.size = end.take(4);
    directory.offset = end.take(4);
    std::uint64_t directoryEnd = endAt;

    const auto locator = endAt >= kLocatorSize
                             ? readAt(fd, fileSize, endAt - kLocatorSize, kLocatorSize)
                             : std::nullopt;
    FieldCursor locatorFields(locator ? std::string_view(*locator) : std::string_view());
    if (locator && locatorFields.take(4) == kZip64LocatorSignature) {
        const std::uint64_t recordDisk = locatorFields.take(4);
        const std::uint64_t recordAt = locatorFields.take(8);
        const std::uint64_t disks = locatorFields.take(4);
        const std::uint64_t locatorAt = endAt - kLocatorSize;
        if (recordDisk != 0 || disks > 1 || recordAt > locatorAt ||
            locatorAt - recordAt < kZip64EndSize) {
            return std::nullopt;
        }
        const auto record = readAt(fd, fileSize, recordAt, kZip64EndSize);
        if (!record) {
            return std::nullopt;
        }
        FieldCursor fields(*record);
        const bool signed64 = fields.take(4) == kZip64EndSignature;
        const std::uint64_t recordSize = fields.take(8);
        fields.take(4);  // versions
        const std::uint64_t disk64 = fields.take(4);
        const std::uint64_t directoryDisk64 = fields.take(4);
        const std::uint64_t entriesHere64 = fields.take(8);
        const Directory directory64{
            .entries = fields.take(8), .size = fields.take(8), .offset = fields.take(8)};
        // The 32-bit fields either give up (all ones) or say the same.
        const auto agrees = [](std::uint64_t narrow, std::uint64_t wide, std::uint64_t max) {
            return narrow == max || narrow == wide;
        };
        if (!signed64 || !fields.good() || recordSize != locatorAt - recordAt - 12 || disk64 != 0 ||
            directoryDisk64 != 0 || entriesHere64 != directory64.entries ||
            !agrees(disk, 0, kMax16) || !agrees(directoryDisk, 0, kMax16) ||
            !agrees(entriesHere, directory64.entries, kMax16) ||
            !agrees(directory.entries, directory64.entries, kMax16) ||
            !agrees(directory.size, directory64.size, kMax32) ||
            !agrees(directory.offset, directory64.offset, kMax32)) {
            return std::nullopt;
        }
        directory = directory64;
        directoryEnd = recordAt;
    } else if (disk != 0 || directoryDisk != 0 || entriesHere != directory.entries ||
               directory.entries == kMax16 || directory.size == kMax32 ||
               directory.offset == kMax32) {
        return std::nullopt;
    }
    if (directory.offset > directoryEnd || directory.size != directoryEnd - directory.offset ||
        directory.size > kLargestDirectory || directory.entries > directory.size / kCentralSize) {
        return std::nullopt;
    }
    return directory;
}

// What a central directory record says of an entry, and where its local header is.
struct CentralRecord {
    ZipEntry entry;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t localAt = 0;
};

// The extra fields of a header: none when they do not add up or hold a Unicode path (which
// libarchive may take for the name). Takes the 64-bit values of the fields that gave up.
bool readExtraFields(std::string_view extra, std::uint64_t* wide[], size_t wideCount) {
    FieldCursor fields(extra);
    bool zip64Seen = false;
    while (!fields.atEnd()) {
        const std::uint64_t id = fields.take(2);
        const std::string_view data = fields.takeBytes(fields.take(2));
        if (!fields.good() || id == kUnicodePathField) {
            return false;
        }
        if (id == kZip64Field && wide != nullptr && !zip64Seen) {
            zip64Seen = true;
            FieldCursor values(data);
            for (size_t i = 0; i < wideCount; ++i) {
                if (*wide[i] == kMax32) {
                    *wide[i] = values.take(8);
                }
            }
            if (!values.good()) {
                return false;
            }
        }
    }
    if (wide == nullptr) {
        return true;
    }
    // A field that gave up with no ZIP64 value for it.
    return std::none_of(wide, wide + wideCount,
                        [](const std::uint64_t* value) { return *value == kMax32; });
}

bool isPlainAscii(std::string_view name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One central directory record, which the cursor moves past; none for one not understood.
std::optional<CentralRecord> readCentralRecord(FieldCursor& fields) {
    CentralRecord record;
    ZipEntry& entry = record.entry;
    const bool signedRecord = fields.take(4) == kCentralSignature;
    const auto host = static_cast<unsigned>(fields.take(2) >> 8);
    fields.take(2);  // version needed
    record.flags = static_cast<std::uint16_t>(fields.take(2));
    record.method = static_cast<std::uint16_t>(fields.take(2));
    fields.take(4);  // time and date
    entry.crc = static_cast<std::uint32_t>(fields.take(4));
    entry.storedSize = fields.take(4);
    entry.size = fields.take(4);
    const size_t nameLength = fields.take(2);
    const size_t extraLength = fields.take(2);
    const size_t commentLength = fields.take(2);
    const std::uint64_t startDisk = fields.take(2);
    fields.take(2);  // internal attributes
    const std::uint64_t attributes = fields.take(4);
    record.localAt = fields.take(4);
    entry.name = std::string(fields.takeBytes(nameLength));
    const std::string_view extra = fields.takeBytes(extraLength);
    fields.takeBytes(commentLength);
    if (!fields.good() || !signedRecord) {
        return std::nullopt;
    }
    // ZIP64 gives, in this order, the values of the fields that gave up (and a disk number,
    // which an archive of one disk does not need).
    std::uint64_t* wide[] = {&entry.size, &entry.storedSize, &record.localAt};
    if (!readExtraFields(extra, wide, std::size(wide)) || startDisk != 0) {
        return std::nullopt;
    }
    if ((record.flags & (kEncrypted | kStrongEncryption | kMaskedHeaders)) != 0 ||
        (record.method != kStored && record.method != kDeflated)) {
        return std::nullopt;
    }
    const std::string_view name = entry.name;
    if (name.empty() || name.find('\0') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos ||
        !((record.flags & kUtf8Name) != 0 ? isValidUtf8(name) : isPlainAscii(name))) {
        return std::nullopt;
    }
    // The type as libarchive takes it: Unix mode bits, the DOS folder bit, a final "/".
    bool folder = name.back() == '/';
    if (host == kUnixHost) {
        const auto type = static_cast<std::uint32_t>(attributes >> 16) & kTypeMask;
        if (type != 0 && type != kFileType && type != kFolderType) {
            return std::nullopt;
        }
        folder = folder || type == kFolderType;
    } else if (host == kDosHost) {
        folder = folder || (attributes & kDosFolder) != 0;
    }
    entry.folder = folder;
    entry.deflated = record.method == kDeflated;
    if ((folder && entry.size != 0) || (!entry.deflated && entry.storedSize != entry.size) ||
        entry.size > kLargestWholeEntry || entry.storedSize > kLargestWholeEntry) {
        return std::nullopt;
    }
    return record;
}

// Checks an entry's local header against its central record and finds where its data starts.
bool readLocalHeader(int fd, std::uint64_t fileSize, CentralRecord& record) {
    ZipEntry& entry = record.entry;
    const auto header = readAt(fd, fileSize, record.localAt, kLocalSize + entry.name.size());
    if (!header) {
        return false;
    }
    FieldCursor fields(*header);
    const bool signedHeader = fields.take(4) == kLocalSignature;
    fields.take(2);  // version needed
    const std::uint64_t flags = fields.take(2);
    const std::uint64_t method = fields.take(2);
    fields.take(4);  // time and date
    const std::uint64_t crc = fields.take(4);
    const std::uint64_t storedSize = fields.take(4);
    const std::uint64_t size = fields.take(4);
    const std::uint64_t nameLength = fields.take(2);
    const std::uint64_t extraLength = fields.take(2);
    const std::string_view name = fields.takeBytes(entry.name.size());
    if (!fields.good() || !signedHeader || flags != record.flags || method != record.method ||
        nameLength != entry.name.size() || name != entry.name) {
        return false;
    }
    const std::uint64_t extraAt = record.localAt + kLocalSize + nameLength;
    const auto extra = readAt(fd, fileSize, extraAt, extraLength);
    std::uint64_t localSize = size;
    std::uint64_t localStoredSize = storedSize;
    std::uint64_t* wide[] = {&localSize, &localStoredSize};
    if (!extra || !readExtraFields(*extra, wide, std::size(wide))) {
        return false;
    }
    // libarchive takes the central record's values and fails on a local value that differs;
    // a zero (sizes after the data, or a writer that leaves them out) says nothing.
    const auto differs = [](std::uint64_t local, std::uint64_t central) {
        return local != 0 && local != central;
    };
    if (differs(crc, entry.crc) || differs(localStoredSize, entry.storedSize) ||
        differs(localSize, entry.size)) {
        return false;
    }
    entry.dataOffset = extraAt + extraLength;
    return true;
}

}  // namespace

std::optional<std::vector<ZipEntry>> readZipDirectory(int fd, std::uint64_t fileSize) {
    const auto directory = findDirectory(fd, fileSize);
    if (!directory) {
        return std::nullopt;
    }
    const auto bytes = readAt(fd, fileSize, directory->offset, directory->size);
    if (!bytes) {
        return std::nullopt;
    }
    FieldCursor fields(*bytes);
    std::vector<CentralRecord> records;
    records.reserve(directory->entries);
    for (std::uint64_t i = 0; i < directory->entries; ++i) {
        auto record = readCentralRecord(fields);
        if (!record) {
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    if (!fields.atEnd()) {
        return std::nullopt;
    }
    std::sort(records.begin(), records.end(),
              [](const CentralRecord& a, const CentralRecord& b) { return a.localAt < b.localAt; });
    std::vector<ZipEntry> entries;
    entries.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        CentralRecord& record = records[i];
        // Each entry's data ends before the next entry's header, the last one's before the
        // central directory.
        const std::uint64_t limit =
            i + 1 < records.size() ? records[i + 1].localAt : directory->offset;
        if (record.localAt >= limit || !readLocalHeader(fd, fileSize, record) ||
            record.entry.dataOffset > limit ||
            record.entry.storedSize > limit - record.entry.dataOffset) {
            return std::nullopt;
        }
        entries.push_back(std::move(record.entry));
    }
    return entries;
}

}  // namespace zandrel::archive
