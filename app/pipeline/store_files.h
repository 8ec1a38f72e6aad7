#pragma once

#include <string>
#include <system_error>

namespace zandrel::pipeline {

// The name of the store file that takes up fileName, compared without regard to letter
// case; empty when the name is free.
std::string storedNameFor(const std::string& storeFolder, const std::string& fileName);

// Copies a file to a path where none exists yet; an existing file is never replaced. On
// failure ec holds the errno and no partial copy is left.
void copyToNewFile(const std::string& from, const std::string& to, std::error_code& ec);

}  // namespace zandrel::pipeline
