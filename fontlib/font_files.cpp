/*
 * Collects the paths of font files by walking a folder tree and matching each file's name against
 * the patterns in kFontPatterns. The walk reports to two callbacks, which add to found and call
 * betweenFiles, so the caller gets control while a long search runs. The list is sorted once the
 * walk is over.
 */
#include "fontlib/font_files.h"

#include <fnmatch.h>

#include <algorithm>

#include "common/folder_walk.h"

namespace zandrel::fontlib {
namespace {

std::vector<std::string> patterns() {
    std::vector<std::string> list;
    std::string_view rest = kFontPatterns;
    while (!rest.empty()) {
        // "*.eot|*.otf" has its bar at 5: the first five characters become an entry and the rest
        // starts at 6. Without a bar the remainder is the last entry.
        const size_t bar = rest.find('|');
        list.emplace_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return list;
}

}  // namespace

// betweenFiles is called without a test, so it must hold a function; an empty std::function would
// throw.
std::vector<std::string> listFontFiles(const std::string& folder,
                                       const std::function<void()>& betweenFiles) {
    std::vector<std::string> found;
    if (folder.empty()) {
        return found;  // not the file system's root
    }
    static const std::vector<std::string> kPatterns = patterns();
    const auto isFontFile = [](std::string_view name) {
        // fnmatch needs a terminating NUL, which a string_view does not promise.
        const std::string text(name);
        return std::any_of(kPatterns.begin(), kPatterns.end(), [&](const std::string& pattern) {
            return fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
        });
    };
    walkFolder(
        folder, SymlinkRule::follow,
        [&](const WalkEntry& entry) {
            // The kind is tested too, so a folder named "old.ttf" is not listed.
            if (entry.kind == EntryKind::file && isFontFile(entry.name)) {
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
