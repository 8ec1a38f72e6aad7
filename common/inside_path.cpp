/*
 * Checks names and relative paths as text alone, without looking at the file system, so links on
 * the way are not noticed.
 */
#include "common/inside_path.h"

#include "common/text_pieces.h"

namespace zandrel {

bool isBareFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::optional<std::vector<std::string_view>> partsInsideFolder(std::string_view relative,
                                                               EmptyParts rule) {
    if (relative.empty() || relative.front() == '/') {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    for (const std::string_view part : splitAt(relative, "/")) {
        // Refused even where the path would end up inside, as in "a/../b".
        if (part == "..") {
            return std::nullopt;
        }
        if (part.empty() || part == ".") {
            if (rule == EmptyParts::refused) {
                return std::nullopt;
            }
            // With dropped parts, "." gives an empty list, not nullopt.
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

}  // namespace zandrel
