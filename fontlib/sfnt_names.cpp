#include "fontlib/sfnt_names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "fontlib/font_tags.h"
#include "fontlib/name_records.h"

namespace zandrel::fontlib {
namespace {

constexpr size_t kTableRecordSize = 16;
constexpr size_t kNameRecordSize = 12;
constexpr size_t kNameHeaderSize = 6;
// Name tables up to this size are read whole; bigger ones (long licence texts) in parts.
constexpr std::uint32_t kWholeNameTable = 64 << 10;

struct Table {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

std::optional<Table> findTable(const ByteSource& source, std::uint64_t fontOffset,
                               std::uint32_t wanted) {
    std::array<std::uint8_t, 12> header{};
    if (!source.read(fontOffset, header) || !isSfntVersion(be32(header.data()))) {
        return std::nullopt;
    }
    // The table count is a 16-bit value, so the directory takes at most 65535 * 16 bytes, just
    // under 1 MiB.
    std::vector<std::uint8_t> directory(be16(&header[4]) * kTableRecordSize);
    if (!source.read(fontOffset + header.size(), directory)) {
        return std::nullopt;
    }
    for (size_t at = 0; at < directory.size(); at += kTableRecordSize) {
        const std::uint8_t* record = directory.data() + at;
        if (be32(record) == wanted) {
            // The offset stored here counts from the start of the file, also inside a collection,
            // so fontOffset is not added.
            return Table{be32(record + 8), be32(record + 12)};
        }
    }
    return std::nullopt;
}

// The name from a table of at least a header's length.
std::string familyNameInTable(const ByteSource& source, std::uint64_t offset,
                              std::uint32_t length) {
    std::array<std::uint8_t, kNameHeaderSize> header{};
    if (!source.read(offset, header)) {
        return {};
    }
    const size_t count =
        std::min<size_t>(be16(&header[2]), (length - kNameHeaderSize) / kNameRecordSize);
    const std::uint64_t storage = be16(&header[4]);
    std::vector<std::uint8_t> raw(count * kNameRecordSize);
    if (!source.read(offset + kNameHeaderSize, raw)) {
        return {};
    }
    std::vector<NameRecord> records(count);
    for (size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = raw.data() + i * kNameRecordSize;
        records[i] = {be16(p), be16(p + 2), be16(p + 4), be16(p + 6)};
    }
    for (const size_t i : familyNameOrder(records)) {
        const std::uint8_t* p = raw.data() + i * kNameRecordSize;
        const std::uint64_t start = storage + be16(p + 10);
        const std::uint16_t textLength = be16(p + 8);
        if (start + textLength > length) {
            continue;  // points outside its own table
        }
        std::vector<std::uint8_t> text(textLength);
        if (!source.read(offset + start, text)) {
            continue;
        }
        if (std::string name = decodeName(records[i], text); !name.empty()) {
            return name;
        }
    }
    return {};
}

}  // namespace

bool isSfntVersion(std::uint32_t version) {
    return version == 0x00010000 || version == fontTag("OTTO") || version == fontTag("true") ||
           version == fontTag("typ1");
}

std::optional<std::uint64_t> firstCollectionFont(const ByteSource& source) {
    std::array<std::uint8_t, 16> header{};  // tag, version, font count, first offset
    if (!source.read(0, header) || be32(header.data()) != fontTag("ttcf") ||
        be32(&header[8]) == 0) {
        return std::nullopt;
    }
    return be32(&header[12]);
}

std::string sfntFamilyName(const ByteSource& source, std::uint64_t fontOffset) {
    const auto table = findTable(source, fontOffset, fontTag("name"));
    return table ? nameTableFamilyName(source, table->offset, table->length) : std::string();
}

std::string nameTableFamilyName(const ByteSource& source, std::uint64_t offset,
                                std::uint32_t length) {
    if (length < kNameHeaderSize) {
        return {};
    }
    if (length > kWholeNameTable || offset >= source.size()) {
        return familyNameInTable(source, offset, length);
    }
    // One read for the records and their texts instead of one per part. A table that runs
    // past the end of the file is read as far as it goes: what lies beyond stays unreadable,
    // as it is in the file.
    std::vector<std::uint8_t> table(
        static_cast<size_t>(std::min<std::uint64_t>(length, source.size() - offset)));
    if (!source.read(offset, table)) {
        return {};
    }
    return familyNameInTable(MemorySource(table), 0, length);
}

}  // namespace zandrel::fontlib
