/*
 * Builds the store's paths by joining fixed folder names, then a given name, onto programFolder;
 * it computes text only and neither creates nor checks anything on disk.
 */
#include "common/font_store.h"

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

}  // namespace zandrel
