#pragma once

#include <string>

namespace zandrel {

// The font store below a program folder: the work folder for downloads, extraction
// folders and activation lists, and the flat store of managed font files.
struct FontStore {
    std::string programFolder;  // with its trailing '/'

    std::string workFolder() const;
    std::string storeFolder() const;
    std::string workPath(const std::string& name) const;
    std::string storePath(const std::string& fileName) const;
};

}  // namespace zandrel
