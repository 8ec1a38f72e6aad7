#pragma once

// The system's small TrueType and OpenType files, the raw material of the benchmarks' stores.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zandrel::bench {

// Fonts up to 2 MiB below /usr/share/fonts, sorted, so every run uses the same files.
inline std::vector<std::string> smallSystemFonts() {
    constexpr std::uintmax_t kMaxFontSize = 2 << 20;
    std::vector<std::string> fonts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".ttf" || extension == ".otf") &&
            entry.file_size() <= kMaxFontSize) {
            fonts.push_back(entry.path().string());
        }
    }
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

}  // namespace zandrel::bench
