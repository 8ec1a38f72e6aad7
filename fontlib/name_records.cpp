/*
 * Ranks the family-name records of a name table and turns a record's bytes into UTF-8.
 * familyNameOrder returns indices into the caller's span rather than records, so the caller can
 * fetch and try the strings one after another. decodeName picks the decoder from platform and
 * encoding; an empty result tells the caller to go on to the next index.
 */
#include "fontlib/name_records.h"

#include <algorithm>
#include <array>
#include <optional>

#include "fontlib/text_decoding.h"

namespace zandrel::fontlib {
namespace {

constexpr std::uint16_t kUnicodePlatform = 0;
constexpr std::uint16_t kMacPlatform = 1;
constexpr std::uint16_t kWindowsPlatform = 3;
constexpr std::uint16_t kFamilyNameId = 1;

// The position in this array is the rank, so reordering the entries changes which name is picked.
constexpr std::array<std::uint16_t, 6> kWindowsLanguages = {0x0804, 0x1004, 0x0C04,
                                                            0x1404, 0x0404, 0x0409};
constexpr std::array<std::uint16_t, 3> kMacLanguages = {33, 19, 0};  // zh-Hans, zh-Hant, en

// Lower ranks are picked first; records without a rank are never picked.
std::optional<size_t> rankOf(const NameRecord& record) {
    if (record.nameId != kFamilyNameId) {
        return std::nullopt;
    }
    // The ranks follow each other without gaps: listed Windows languages 0 to 5, other English 6,
    // other Windows 7, listed Macintosh languages 8 to 10, other Macintosh 11, Unicode 12. The
    // ends are computed from the array sizes, so a language added to either array shifts the later
    // ranks by itself.
    constexpr size_t kWindowsEnd = kWindowsLanguages.size() + 2;
    constexpr size_t kMacEnd = kWindowsEnd + kMacLanguages.size() + 1;
    switch (record.platform) {
        case kWindowsPlatform: {
            const auto* found =
                std::find(kWindowsLanguages.begin(), kWindowsLanguages.end(), record.language);
            if (found != kWindowsLanguages.end()) {
                return static_cast<size_t>(found - kWindowsLanguages.begin());
            }
            // The low ten bits hold the primary language without the region: 0x0809 gives 0x09 and
            // rank 6, while 0x0407 gives 0x07 and rank 7.
            const bool english = (record.language & 0x3FF) == 0x09;
            return kWindowsLanguages.size() + (english ? 0 : 1);
        }
        case kMacPlatform: {
            const auto* found =
                std::find(kMacLanguages.begin(), kMacLanguages.end(), record.language);
            // A language that is not listed leaves found at end(), index 3, which is the rank 11
            // kept for the rest.
            return kWindowsEnd + static_cast<size_t>(found - kMacLanguages.begin());
        }
        case kUnicodePlatform:
            return kMacEnd;
        default:
            return std::nullopt;
    }
}

// The iconv charset of a legacy encoding; null for encodings we do not decode that way.
const char* legacyCharset(const NameRecord& record) {
    if (record.platform == kWindowsPlatform) {
        switch (record.encoding) {
            case 2:
                return "CP932";
            case 3:
                return "GBK";
            case 4:
                return "BIG5";
            case 5:
                return "CP949";
            case 6:
                return "JOHAB";
            default:
                return nullptr;
        }
    }
    // The same number means another charset here than on the Windows platform: 2 is BIG5 here but
    // CP932 there.
    switch (record.encoding) {  // Macintosh script codes
        case 1:
            return "CP932";
        case 2:
            return "BIG5";
        case 3:
            return "CP949";
        case 25:
            return "GBK";
        default:
            return nullptr;
    }
}

}  // namespace

std::vector<size_t> familyNameOrder(std::span<const NameRecord> records) {
    std::vector<std::pair<size_t, size_t>> ranked;  // rank, index
    for (size_t i = 0; i < records.size(); ++i) {
        if (const auto rank = rankOf(records[i])) {
            ranked.emplace_back(*rank, i);
        }
    }
    // Records of equal rank must stay in table order, hence the stable sort on the rank alone.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> order;
    order.reserve(ranked.size());
    for (const auto& [rank, index] : ranked) {
        order.push_back(index);
    }
    return order;
}

std::string decodeName(const NameRecord& record, std::span<const std::uint8_t> text) {
    const bool utf16 = record.platform == kUnicodePlatform ||
                       (record.platform == kWindowsPlatform &&
                        (record.encoding == 0 || record.encoding == 1 || record.encoding == 10));
    if (utf16) {
        return utf16beToUtf8(text);
    }
    if (record.platform == kMacPlatform && record.encoding == 0) {
        return macRomanToUtf8(text);
    }
    const char* charset = legacyCharset(record);
    if (charset == nullptr) {
        return {};
    }
    // Macintosh texts are already plain byte streams and need no packing.
    if (record.platform == kMacPlatform) {
        return legacyToUtf8(charset, text);
    }
    // Windows legacy encodings store each character in 16 bits, high byte zero for the
    // single-byte ones: the byte stream is what remains without the zero bytes.
    std::vector<std::uint8_t> packed;
    // For example, 00 41 B0 A1 is packed to 41 B0 A1. A 16-bit zero ends the text, and an odd last
    // byte is left out.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        if (text[i] == 0 && text[i + 1] == 0) {
            break;
        }
        if (text[i] != 0) {
            packed.push_back(text[i]);
        }
        packed.push_back(text[i + 1]);
    }
    return legacyToUtf8(charset, packed);
}

}  // namespace zandrel::fontlib
