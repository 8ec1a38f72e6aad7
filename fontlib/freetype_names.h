#pragma once

#include <string>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// The face name of the first font as FreeType reads it: for wrapped (WOFF, WOFF2) and
// Windows library (.fon) fonts, and SFNT fonts whose name table gives nothing. The name
// records in familyNameOrder(), else FreeType's family name. FreeType reads through a
// stream over the source, taking only what it needs; WOFF and WOFF2, which it unwraps
// whole, go in as memory (up to 64 MiB).
std::string freetypeFaceName(const ByteSource& source);

}  // namespace zandrel::fontlib
