#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zandrel::pipeline {

// Deletes the file a page named, when it lies inside one of the folders: the path is made
// absolute (against the working folder) and normalised, and both the entry's folder and
// the file it leads to, symbolic links resolved, must lie below one of them. A folder is
// never deleted. Gives the deleted entry's path (its folder resolved) when it was deleted.
std::optional<std::string> deleteFontInside(const std::string& path,
                                            const std::vector<std::string>& folders);

}  // namespace zandrel::pipeline
