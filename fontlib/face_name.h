#pragma once

#include <string>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// The face name of the first font in the bytes, recognised by their content whatever the
// file is called: TrueType/OpenType fonts and collections, WOFF, WOFF2, Windows font
// libraries (.fon), Embedded OpenType and Type 1 (PFA, PFB). Empty for anything else or when
// unreadable.
std::string faceNameOf(const ByteSource& source);

// The same for a file; empty when it is missing or not a regular file.
std::string faceNameOfFile(const std::string& path);

}  // namespace zandrel::fontlib
