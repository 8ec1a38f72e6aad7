#pragma once

#include <string>

namespace zandrel {

// The page that hands the bundled catalogue's key to the user's web browser: opened as a
// file, it posts the key to <origin>/yaoshi, whose answer sets the key cookie. It lies in
// a folder of its own that only the user can read (below $XDG_RUNTIME_DIR, else /tmp), so
// neither a command line nor an address ever carries the key. Gives the page's path, or
// empty text when it cannot be written.
std::string writeKeyPage(const std::string& origin, const std::string& key);

// Removes the page and its folder.
void removeKeyPage(const std::string& page);

}  // namespace zandrel
