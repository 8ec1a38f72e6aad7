#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue {

// The regular file that a relative request path names below a root folder, or nothing
// when it would leave the root: ".", ".." and empty segments, backslashes and NUL are
// refused, and the file, with symbolic links resolved, must still lie inside the root.
std::optional<std::string> fileBelowRoot(const std::string& root, std::string_view relative);

// The regular file at an absolute path when it lies, with symbolic links resolved, inside
// one of the roots; otherwise nothing.
std::optional<std::string> fileInsideRoots(std::string_view path,
                                           const std::vector<std::string>& roots);

// Whether this process may delete the entry at an absolute path (the entry itself, a link
// too): its folder, with symbolic links resolved, is one of the roots or lies inside one,
// and lets this user remove names (write and search rights; under the sticky bit the entry
// or the folder must be the user's own, or the user root).
bool isDeletableInsideRoots(std::string_view path, const std::vector<std::string>& roots);

}  // namespace zandrel::catalogue
