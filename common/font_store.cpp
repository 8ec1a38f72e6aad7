/*
 * Builds the paths of the font store from the program folder and lists what the store holds. Each
 * path is joined anew on every call, so it follows a changed programFolder.
 */
#include "common/font_store.h"

#include "common/folder_walk.h"
#include "common/names.h"
#include "common/path_join.h"

namespace zandrel {

std::string FontStore::workFolder() const {
    return joinPath(programFolder, names::kWorkFolder);
}

std::string FontStore::storeFolder() const {
    return joinPath(programFolder, names::kStoreFolder);
}

std::string FontStore::workPath(const std::string& name) const {
    return joinPath(workFolder(), name);
}

std::string FontStore::storePath(const std::string& fileName) const {
    return joinPath(storeFolder(), fileName);
}

bool isStagingFolderName(std::string_view name) {
    return name.starts_with(names::kStagingPrefix);
}

std::vector<std::string> storeEntriesBelow(const std::string& storeFolder, SymlinkRule rule,
                                           bool (*wanted)(EntryKind)) {
    std::vector<std::string> entries;
    walkFolder(storeFolder, rule, [&](const WalkEntry& entry) {
        // Returning false keeps the walk out of a staging folder, at whatever depth it lies; a
        // file with such a name is still offered to wanted.
        if (entry.kind == EntryKind::folder && isStagingFolderName(entry.name)) {
            return false;
        }
        if (wanted(entry.kind)) {
            entries.push_back(entry.path);
        }
        // Folders are entered even when wanted refuses them, so files inside them are still found.
        return true;
    });
    return entries;
}

}  // namespace zandrel
