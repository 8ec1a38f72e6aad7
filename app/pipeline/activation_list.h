#pragma once

#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace zandrel::pipeline {

// A fresh list name: 5 digits, 6 capital letters, ".kxlis", every character drawn
// uniformly and independently, e.g. 40927QHMZTA.kxlis.
std::string newListName(std::mt19937_64& random);
std::string newListName();

// The list text: full paths joined by "||", nothing before, after or around them.
std::string joinList(const std::vector<std::string>& paths);

// Writes the list in one go (created or truncated), UTF-8 without byte-order mark or
// terminator.
void writeActivationList(const std::string& path, const std::vector<std::string>& paths,
                         std::error_code& ec);

}  // namespace zandrel::pipeline
