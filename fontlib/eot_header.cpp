/*
 * Recognises an Embedded OpenType header and reads the family name behind it. Both public
 * functions go through readFixedPart, which demands the whole 84-byte part, the magic number and
 * one of three versions before a field is used. Multi-byte fields are little-endian.
 */
#include "fontlib/eot_header.h"

#include <array>
#include <vector>

#include "fontlib/text_decoding.h"

namespace zandrel::fontlib {
namespace {

// Fixed part of the header up to and including FamilyNameSize; FamilyName follows.
constexpr size_t kFixedSize = 84;
constexpr size_t kVersionAt = 8;
constexpr size_t kMagicAt = 34;
// The last two bytes of the fixed part, so the name starts at 82 + 2 = 84.
constexpr size_t kFamilyNameSizeAt = 82;
constexpr std::uint16_t kMagic = 0x504C;

bool readFixedPart(const ByteSource& source, std::array<std::uint8_t, kFixedSize>& header) {
    if (!source.read(0, header) || le16(&header[kMagicAt]) != kMagic) {
        return false;
    }
    const std::uint32_t version = le32(&header[kVersionAt]);
    return version == 0x00010000 || version == 0x00020001 || version == 0x00020002;
}

}  // namespace

bool isEot(const ByteSource& source) {
    std::array<std::uint8_t, kFixedSize> header{};
    return readFixedPart(source, header);
}

std::string eotFamilyName(const ByteSource& source) {
    std::array<std::uint8_t, kFixedSize> header{};
    if (!readFixedPart(source, header)) {
        return {};
    }
    // The field counts bytes, not characters, and its 16 bits limit this allocation to 65535 bytes
    // whatever the file claims.
    std::vector<std::uint8_t> name(le16(&header[kFamilyNameSizeAt]));
    if (!source.read(kFixedSize, name)) {
        return {};
    }
    return utf16leToUtf8(name);
}

}  // namespace zandrel::fontlib
