#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zandrel::fontlib {

// One record of an SFNT name table, without its text.
struct NameRecord {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint16_t language = 0;
    std::uint16_t nameId = 0;
};

// Indices of the family-name records (name ID 1) in the order a Chinese-locale desktop
// picks them: Windows records for zh-CN, zh-SG, zh-HK, zh-MO, zh-TW, en-US, any English,
// then the other Windows records in table order; then Macintosh records (Simplified
// Chinese, Traditional Chinese, English, the rest); then Unicode-platform records.
std::vector<size_t> familyNameOrder(std::span<const NameRecord> records);

// The record's text as UTF-8, up to its first zero character; empty when its encoding is
// not one we can decode.
std::string decodeName(const NameRecord& record, std::span<const std::uint8_t> text);

}  // namespace zandrel::fontlib
