#pragma once

#include <string>

namespace zandrel {

// Deletes a folder with everything in it, depth first. Entries without write permission
// are made writable first. Failures on single entries are silent; the result says whether
// the folder itself is gone.
bool deleteTree(const std::string& folder);

}  // namespace zandrel
