#pragma once

#include <functional>
#include <string>

namespace zandrel::fontlib {

// Extracts a ZIP archive into destination, which is created when missing. Only files and
// folders are written, and only below destination: an entry with an absolute name or a
// ".." part fails the extraction, and links are skipped. Entry names are read as
// entryNameOnDisk() says. progress gets the share of the
// archive read so far, 0 to 100. On failure a destination this call created is removed.
bool extractZip(const std::string& archive, const std::string& destination,
                const std::function<void(int)>& progress);

}  // namespace zandrel::fontlib
