#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::activator {

// The program's arguments joined by single blanks: the whole command line as one text.
std::string commandLineOf(int argc, char** argv);

// Everything after the first "vizozedr:" on the command line, unchanged; empty without one.
std::string listFileName(std::string_view commandLine);

// The list file's text up to its first zero byte; empty when it cannot be read.
std::string readListText(const std::string& path);

// Splits on "||": each separator ends an item (which may be empty); a non-empty rest after
// the last one is a further item.
std::vector<std::string> splitList(std::string_view text);

}  // namespace zandrel::activator
