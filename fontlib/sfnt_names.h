#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// True for the version tags a TrueType or OpenType font starts with.
bool isSfntVersion(std::uint32_t tag);

// Where the first font of a TrueType/OpenType collection starts; nullopt when the
// collection header is cut off or names no font.
std::optional<std::uint64_t> firstCollectionFont(const ByteSource& source);

// The family name that familyNameOrder() picks from the name table of the font starting
// at fontOffset. Reads only the table directory, the name records and the chosen strings.
// Empty when the font has no such table or no record that decodes.
std::string sfntFamilyName(const ByteSource& source, std::uint64_t fontOffset);

// The same from a name table of length bytes at offset, wherever it was found.
std::string nameTableFamilyName(const ByteSource& source, std::uint64_t offset,
                                std::uint32_t length);

}  // namespace zandrel::fontlib
