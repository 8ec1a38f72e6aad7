#pragma once

#include <cstdint>

namespace zandrel::fontlib {

// A four-byte tag as font files store it, big-endian.
constexpr std::uint32_t fontTag(const char (&name)[5]) {
    return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
           static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}

inline constexpr std::uint32_t kWoffTag = fontTag("wOFF");
inline constexpr std::uint32_t kWoff2Tag = fontTag("wOF2");

}  // namespace zandrel::fontlib
