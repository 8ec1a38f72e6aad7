#pragma once

#include <string>
#include <system_error>

namespace zandrel::pipeline {

// The name of the store file that takes up fileName, compared without regard to letter
// case; empty when the name is free.
std::string storedNameFor(const std::string& storeFolder, const std::string& fileName);

// How a copy is kept until it is complete: as a file without a name (nothing is left if
// the process dies), or, where the file system has none, under a hidden temporary name in
// the target's folder.
enum class StagedAs { Unnamed, Named };

// Copies a file to a path where none exists yet, atomically: the copy is written to a
// temporary file in the target's folder, flushed to disk and only then given its name, so
// the name never stands for a partial file. An existing file is never replaced. On
// failure ec holds the errno and no file is left, temporary or final.
void copyToNewFile(const std::string& from, const std::string& to, std::error_code& ec,
                   StagedAs staging = StagedAs::Unnamed);

}  // namespace zandrel::pipeline
