/*
 * Searches the fonts folder level by level for a relative path. findInFontsFolder keeps a queue of
 * folders, tries the path below the front one and appends that folder's sorted subfolders at the
 * back. With folders a and b, and c inside a, the order is the top, a, b, a/c.
 */
#include "fontlib/font_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "common/path_join.h"

namespace zandrel::fontlib {
namespace {

bool exists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a font counts while a dangling one does not. A folder of
    // that name counts as well.
    return stat(path.c_str(), &info) == 0;
}

bool isRealFolder(const std::string& folder, const dirent& entry) {
    // Some file systems leave the type unknown; lstat then decides and, unlike stat, reports a
    // link to a folder as a link.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat info {};
    return lstat(joinPath(folder, entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Subfolders in byte order; symbolic links are not followed, so a loop cannot trap us.
std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened counts as having no subfolders, and the search goes on
    // elsewhere.
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Following "." or ".." would queue the same folders again without end.
        if (name != "." && name != ".." && isRealFolder(folder, *entry)) {
            found.push_back(joinPath(folder, name));
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::string findInFontsFolder(const std::string& path, const std::string& fontsFolder) {
    if (path.empty() || path.front() == '/') {
        return {};
    }
    std::deque<std::string> folders{fontsFolder};
    const bool bareName = path.find('/') == std::string::npos;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.front());
        folders.pop_front();
        if (std::string candidate = joinPath(folder, path); exists(candidate)) {
            return candidate;
        }
        // A path with a slash, such as "dejavu/x.ttf", is tried once, right below the fonts
        // folder.
        if (!bareName) {
            break;
        }
        for (std::string& sub : subfolders(folder)) {
            folders.push_back(std::move(sub));
        }
    }
    return {};
}

}  // namespace zandrel::fontlib
