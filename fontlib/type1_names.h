#pragma once

#include <string>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// Whether the bytes start as a Type 1 font does: a PFB's first segment header, or a PFA's
// "%!PS-AdobeFont" / "%!FontType" line.
bool isType1(const ByteSource& source);

// The family name of a Type 1 font, read from its clear text (the PFA's text before
// eexec, or the PFB's first segment, up to 64 KiB) as FreeType names it: the last
// /FamilyName, else /FontName, each a string or a name. The string's escapes are taken
// as PostScript reads them; a text that is not UTF-8 is ISO-8859-1. Empty when neither is
// there.
std::string type1FamilyName(const ByteSource& source);

}  // namespace zandrel::fontlib
