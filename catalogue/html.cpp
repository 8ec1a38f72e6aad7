/*
 * Text helpers for the pages: templates filled in a single pass, query values decoded, sizes and
 * counts written for a person to read.
 */
#include "catalogue/html.h"

#include <cstdio>

#include "common/percent_encoding.h"

namespace zandrel::catalogue {

std::string fillTemplate(std::string_view text,
                         const std::map<std::string, std::string, std::less<>>& values) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t open = text.find("{{", start);
        // An unclosed "{{" ends in npos just as a missing one does, and the rest is then copied as
        // it stands.
        const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
        if (close == std::string_view::npos) {
            out += text.substr(start);
            return out;
        }
        out += text.substr(start, open - start);
        if (const auto value = values.find(text.substr(open + 2, close - open - 2));
            value != values.end()) {
            out += value->second;
        }
        // The scan goes on behind the closing braces, so a "{{" inside an inserted value is not
        // filled in again.
        start = close + 2;
    }
}

std::string decodeQueryValue(std::string_view text) {
    return percentDecode(text, PlusSign::blank);
}

std::string formatBytes(std::uint64_t bytes) {
    constexpr double kKilo = 1024.0;
    char text[32];
    const double value = static_cast<double>(bytes);
    if (value >= kKilo * kKilo) {
        std::snprintf(text, sizeof text, "%.1f MB", value / (kKilo * kKilo));
    } else {
        // Below 1024 bytes, zero included, the text is "1 KB".
        std::snprintf(text, sizeof text, "%.0f KB", value < kKilo ? 1.0 : value / kKilo);
    }
    return text;
}

std::string formatCount(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Looks at the digits still to come: in "21008" three are left at i = 2, which gives
        // "21,008".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace zandrel::catalogue
