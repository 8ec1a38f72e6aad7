/*
 * Splits control-style text into paragraphs of named fields in one pass over its lines, for
 * fieldOf to look up by exact name. Each line ends a paragraph, is skipped as a comment, extends
 * the latest field or starts a new one. Malformed lines are dropped without an error.
 */
#include "catalogue/sources/control_fields.h"

namespace zandrel::catalogue::sources {

std::vector<ControlParagraph> parseControlParagraphs(std::string_view text) {
    std::vector<ControlParagraph> paragraphs;
    ControlParagraph current;
    // The value that continuation lines extend. Adding fields does not move map entries, so it
    // stays good within a paragraph, but it must be reset once current is handed over.
    std::string* last = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            if (!current.empty()) {
                paragraphs.push_back(std::move(current));
                current.clear();
            }
            last = nullptr;
            continue;
        }
        if (line.front() == '#') {
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (last != nullptr) {
                line.remove_prefix(1);
                *last += '\n';
                if (line != ".") {
                    *last += line;
                }
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // Continuation lines after a line without a colon are dropped with it, not joined to
            // the field before.
            last = nullptr;
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        last = &current[std::string(line.substr(0, colon))];
        *last = value;
    }
    if (!current.empty()) {
        paragraphs.push_back(std::move(current));
    }
    return paragraphs;
}

// The view points into paragraph, so it must not outlive it.
std::string_view fieldOf(const ControlParagraph& paragraph, std::string_view name) {
    const auto found = paragraph.find(name);
    return found != paragraph.end() ? std::string_view(found->second) : std::string_view();
}

}  // namespace zandrel::catalogue::sources
