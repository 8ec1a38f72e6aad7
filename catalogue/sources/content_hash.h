#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel::catalogue::sources {

// A file's digest, read as it streams from the disk: SHA-256 as lowercase hex (package
// lists), SHA-512 as base64 (npm's "sha512-..." integrity). Nothing when it cannot be read.
std::optional<std::string> sha256HexOfFile(const std::string& path);
std::optional<std::string> sha512Base64OfFile(const std::string& path);

}  // namespace zandrel::catalogue::sources
