#pragma once

#include <string>

namespace zandrel::platform {

// Whether this process runs as root over a folder of another user: an elevated copy of a
// user's program, which must leave nothing of root's in that user's folders.
bool runsElevatedOver(const std::string& folder);

// In that case, hands a file the process made in the folder to the folder's owner, so
// that the user's own program can go on writing it. Otherwise does nothing.
void giveToFolderOwner(const std::string& file);

}  // namespace zandrel::platform
