#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/folder_walk.h"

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

// Whether a name of the store folder is an installation's staging folder (names::kStagingPrefix).
bool isStagingFolderName(std::string_view name);

// The store's entries of the given kinds below its folder, in walk order, without the
// staging folders of installations: what is there holds no font yet, or a crashed
// installation's cut one.
std::vector<std::string> storeEntriesBelow(const std::string& storeFolder, SymlinkRule rule,
                                           bool (*wanted)(EntryKind));

}  // namespace zandrel
