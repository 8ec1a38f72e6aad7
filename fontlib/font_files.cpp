#include "fontlib/font_files.h"

#include <algorithm>

#include "common/folder_walk.h"
#include "common/font_file_names.h"

namespace zandrel::fontlib {
std::vector<std::string> listFontFiles(const std::string& folder,
                                       const std::function<void()>& betweenFiles) {
    std::vector<std::string> found;
    if (folder.empty()) {
        return found;  // not the file system's root
    }
    static const FilePatterns kPatterns(kFontPatterns);
    walkFolder(
        folder, SymlinkRule::follow,
        [&](const WalkEntry& entry) {
            if (entry.kind == EntryKind::file && kPatterns.matches(entry.name)) {
                found.push_back(entry.path);
                betweenFiles();
            }
            return true;
        },
        [&](const std::string&) { betweenFiles(); });
    // One sort at the end gives the order that sorting after every folder would give.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace zandrel::fontlib
