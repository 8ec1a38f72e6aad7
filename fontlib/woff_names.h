#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fontlib/byte_source.h"

namespace zandrel::fontlib {

// The name table of a WOFF or WOFF2 font, unwrapped alone: a WOFF's other tables are not
// inflated, and a WOFF2's stream is decompressed only up to the end of its name table, with
// nothing rebuilt. nullopt when the file is neither, has no name table, wraps a collection
// (WOFF2) or is damaged where the table is.
std::optional<std::vector<std::uint8_t>> wrappedNameTable(const ByteSource& source);

}  // namespace zandrel::fontlib
