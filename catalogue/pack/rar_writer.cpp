/*
 * Writes a RAR archive whose files are stored without compression. The output is the marker, the
 * archive header, then a header and the raw data for each entry, and an end header. Headers are
 * assembled as strings without their checksum, and block puts it in front. Sizes written into a
 * header count those two checksum bytes, so a changed field means a changed size.
 */
#include "catalogue/pack/rar_writer.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace zandrel::catalogue {
namespace {

constexpr char kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::uint8_t kArchiveHeader = 0x73;
constexpr std::uint8_t kFileHeader = 0x74;
constexpr std::uint8_t kEndHeader = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;       // a data area follows the header
constexpr std::uint16_t kEndWithoutNext = 0x4000;  // no volume follows
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint8_t kVersionToExtract = 20;
constexpr std::uint8_t kMethodStore = 0x30;
constexpr std::uint32_t kRegularFileMode = 0100644;
// The fixed part of a file header: 2 bytes of CRC from block and 30 that fileBlock writes besides
// the name.
constexpr std::size_t kFileHeaderSize = 32;

std::uint32_t crc32Of(const char* data, std::size_t size) {
    // The inner call yields zlib's starting value for a CRC.
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), size));
}

// Low byte first, whatever the machine's byte order; bits above the sixteenth are dropped.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A block header: its CRC is the low half of the CRC-32 of everything after the CRC field.
std::string block(const std::string& afterCrc) {
    std::string header;
    put16(header, crc32Of(afterCrc.data(), afterCrc.size()) & 0xFFFF);
    return header + afterCrc;
}

// Packs local time into 32 bits, so the result depends on the time zone. Seconds are halved to fit
// five bits, and years before 1980 become 1980. Example: 2024-03-05 14:30:10 has year 44 and
// second field 5, giving 0x586573C5.
std::uint32_t dosTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    const int year = local.tm_year + 1900 < 1980 ? 0 : local.tm_year + 1900 - 1980;
    return static_cast<std::uint32_t>(year) << 25 |
           static_cast<std::uint32_t>(local.tm_mon + 1) << 21 |
           static_cast<std::uint32_t>(local.tm_mday) << 16 |
           static_cast<std::uint32_t>(local.tm_hour) << 11 |
           static_cast<std::uint32_t>(local.tm_min) << 5 |
           static_cast<std::uint32_t>(local.tm_sec / 2);
}

std::string fileBlock(const ArchiveEntry& file) {
    for (const char c : file.name) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '/' || c == '\\') {
            throw std::runtime_error("not a plain ASCII file name: " + file.name);
        }
    }
    // Both size fields have 32 bits, so this has to precede the cast below, which would silently
    // cut a larger size.
    if (file.data.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("too large for a simple RAR header: " + file.name);
    }
    const auto size = static_cast<std::uint32_t>(file.data.size());
    std::string header;
    header += static_cast<char>(kFileHeader);
    put16(header, kLongBlock);
    put16(header, static_cast<std::uint32_t>(kFileHeaderSize + file.name.size()));
    // Equal to the unpacked size because the data is stored as it is.
    put32(header, size);  // packed size
    put32(header, size);  // unpacked size
    header += static_cast<char>(kHostUnix);
    put32(header, crc32Of(file.data.data(), file.data.size()));
    put32(header, dosTime(file.modified));
    header += static_cast<char>(kVersionToExtract);
    header += static_cast<char>(kMethodStore);
    put16(header, static_cast<std::uint32_t>(file.name.size()));
    put32(header, kRegularFileMode);
    header += file.name;
    return block(header);
}

}  // namespace

void writeStoredRar(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    std::string archiveHeader;
    archiveHeader += static_cast<char>(kArchiveHeader);
    put16(archiveHeader, 0);   // flags
    // 2 for the CRC, 1 type, 2 flags, 2 size and 6 reserved bytes.
    put16(archiveHeader, 13);  // header size
    put16(archiveHeader, 0);   // reserved
    put32(archiveHeader, 0);   // reserved

    std::string endHeader;
    endHeader += static_cast<char>(kEndHeader);
    put16(endHeader, kEndWithoutNext);
    // The smallest header: CRC, type, flags and size, with nothing after them.
    put16(endHeader, 7);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kMarker, sizeof kMarker);
    out << block(archiveHeader);
    for (const ArchiveEntry& file : entries) {
        // The data must follow its header directly and at exactly the packed size given there, as
        // that is how a reader finds the next block.
        out << fileBlock(file) << file.data;
    }
    out << block(endHeader);
    out.flush();
    // A failed stream stays failed, so one test after the flush covers all the writes above.
    if (!out) {
        throw std::runtime_error(path + ": cannot write the archive");
    }
}

}  // namespace zandrel::catalogue
