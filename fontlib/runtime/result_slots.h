/*
 * Holds one heap copy of a text per slot until it is replaced or released.
 */
#pragma once

#include <cstddef>

namespace zandrel::fontlib::runtime {

const char* keepResult(unsigned slot, const char* text, size_t size);
void releaseResults();

}  // namespace zandrel::fontlib::runtime
