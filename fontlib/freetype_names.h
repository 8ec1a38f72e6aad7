#pragma once

#include <string>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// The face name of the first font as FreeType reads it through a stream over the source:
// for wrapped (WOFF, WOFF2) and Windows library (.fon) fonts, and SFNT fonts whose name
// table gives nothing. The name records in familyNameOrder(), else FreeType's family name.
std::string freetypeFaceName(const ByteSource& source);

}  // namespace zandrel::fontlib
