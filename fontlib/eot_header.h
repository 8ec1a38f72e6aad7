#pragma once

#include <string>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// True when the bytes start with an Embedded OpenType header.
bool isEot(const ByteSource& source);

// The FamilyName of an Embedded OpenType header; empty when it is missing or cut off.
std::string eotFamilyName(const ByteSource& source);

}  // namespace zandrel::fontlib
