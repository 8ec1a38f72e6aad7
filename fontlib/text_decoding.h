#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Turning the texts that font files carry into UTF-8. Every decoder stops at the first
// zero character, as the face name ends there, and never yields invalid UTF-8.
namespace zandrel::fontlib {

std::string utf16beToUtf8(std::span<const std::uint8_t> bytes);
std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);
std::string macRomanToUtf8(std::span<const std::uint8_t> bytes);
// A legacy multi-byte text in the iconv charset given; undecodable bytes become U+FFFD.
std::string legacyToUtf8(const char* charset, std::span<const std::uint8_t> bytes);
// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace zandrel::fontlib
