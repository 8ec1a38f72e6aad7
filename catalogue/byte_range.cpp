#include "catalogue/byte_range.h"

#include <charconv>
#include <limits>
#include <optional>

#include "common/text_pieces.h"

namespace zandrel::catalogue {
namespace {

// Digits only, and no more than a signed 64-bit offset holds: what httplib refuses before
// routing is refused here too, so that one header never reads two ways.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

RangeAnswer interpretRange(std::string_view header, std::uint64_t size) {
    using Kind = RangeAnswer::Kind;
    constexpr std::string_view kUnit = "bytes=";
    header = trimmed(header, " \t");
    if (header.substr(0, kUnit.size()) != kUnit) {
        return {};
    }
    const std::string_view wanted = header.substr(kUnit.size());
    const std::size_t dash = wanted.find('-');
    if (dash == std::string_view::npos || wanted.find(',') != std::string_view::npos) {
        return {};
    }
    const std::string_view firstText = wanted.substr(0, dash);
    const std::string_view lastText = wanted.substr(dash + 1);
    if (firstText.empty()) {
        const std::optional<std::uint64_t> suffix = number(lastText);
        if (!suffix) {
            return {};
        }
        if (*suffix == 0 || size == 0) {
            return {Kind::Unsatisfiable};
        }
        const std::uint64_t length = *suffix < size ? *suffix : size;
        return {Kind::Partial, size - length, length};
    }
    const std::optional<std::uint64_t> first = number(firstText);
    if (!first) {
        return {};
    }
    if (*first >= size) {
        return {Kind::Unsatisfiable};
    }
    // An open range runs to the end; an end past the file is cut to it.
    std::uint64_t last = size - 1;
    if (!lastText.empty()) {
        const std::optional<std::uint64_t> asked = number(lastText);
        if (!asked || *asked < *first) {
            return {};
        }
        last = *asked < last ? *asked : last;
    }
    return {Kind::Partial, *first, last - *first + 1};
}

}  // namespace zandrel::catalogue
