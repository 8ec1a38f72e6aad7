/*
 * Chooses a name reader by the leading bytes of the source. For most formats a dedicated reader
 * goes first and FreeType steps in when it yields no name; Windows executables go straight to
 * FreeType, and Embedded OpenType has no fallback.
 */
#include "fontlib/face_name.h"

#include <array>
#include <optional>

#include "fontlib/eot_header.h"
#include "fontlib/font_tags.h"
#include "fontlib/freetype_names.h"
#include "fontlib/sfnt_names.h"
#include "fontlib/type1_names.h"
#include "fontlib/woff_names.h"

namespace zandrel::fontlib {
namespace {

constexpr std::uint16_t kExecutable = 0x4D5A;  // MZ

}  // namespace

std::string faceNameOf(const ByteSource& source) {
    std::array<std::uint8_t, 4> magic{};
    if (!source.read(0, magic)) {
        return {};
    }
    const std::uint32_t tag = be32(magic.data());
    // Offset 0 is a valid answer, so the optional itself, not its value, tells whether a font was
    // found.
    const auto firstFont =
        isSfntVersion(tag) ? std::optional<std::uint64_t>(0) : firstCollectionFont(source);
    if (firstFont) {
        std::string name = sfntFamilyName(source, *firstFont);
        return name.empty() ? freetypeFaceName(source) : name;
    }
    if (tag == kWoffTag || tag == kWoff2Tag) {
        // The name table alone, unwrapped; FreeType unwraps the whole font.
        if (const auto table = wrappedNameTable(source)) {
            // The table is a source of its own here, so its offset is 0.
            std::string name = nameTableFamilyName(MemorySource(*table), 0,
                                                   static_cast<std::uint32_t>(table->size()));
            if (!name.empty()) {
                return name;
            }
        }
        return freetypeFaceName(source);
    }
    // Two bytes decide here, so this test uses the upper half of the tag only.
    if (be16(magic.data()) == kExecutable) {
        return freetypeFaceName(source);
    }
    if (isType1(source)) {
        // The clear text names the font; FreeType decrypts the rest as well.
        std::string name = type1FamilyName(source);
        return name.empty() ? freetypeFaceName(source) : name;
    }
    return isEot(source) ? eotFamilyName(source) : std::string();
}

std::string faceNameOfFile(const std::string& path) {
    const auto source = FileSource::open(path);
    return source ? faceNameOf(*source) : std::string();
}

}  // namespace zandrel::fontlib
