/*
 * Takes one piece per turn off the front of the text and trims it as a view, so only the kept
 * pieces are copied.
 */
#include "app/pipeline/font_list.h"

namespace zandrel::pipeline {

std::vector<std::string> splitFontList(std::string_view text) {
    std::vector<std::string> paths;
    while (true) {
        const size_t bar = text.find('|');
        std::string_view piece = text.substr(0, bar);
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be trimmed.
        while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= ' ') {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= ' ') {
            piece.remove_suffix(1);
        }
        if (!piece.empty()) {
            paths.emplace_back(piece);
        }
        if (bar == std::string_view::npos) {
            return paths;
        }
        text.remove_prefix(bar + 1);
    }
}

}  // namespace zandrel::pipeline
