#include "app/pipeline/font_list.h"

#include <array>

#include "common/text_pieces.h"

namespace zandrel::pipeline {
namespace {

// Every character up to ' ', the zero included.
constexpr std::array<char, 33> kUpToBlank = [] {
    std::array<char, 33> characters{};
    for (size_t i = 0; i < characters.size(); ++i) {
        characters[i] = static_cast<char>(i);
    }
    return characters;
}();

}  // namespace

std::vector<std::string> splitFontList(std::string_view text) {
    std::vector<std::string> paths;
    for (const std::string_view piece : splitAt(text, "|")) {
        const std::string_view path =
            trimmed(piece, std::string_view(kUpToBlank.data(), kUpToBlank.size()));
        if (!path.empty()) {
            paths.emplace_back(path);
        }
    }
    return paths;
}

}  // namespace zandrel::pipeline
