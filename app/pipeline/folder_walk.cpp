/*
 * Collects paths by depth-first recursion: one vector is handed down by reference, and each folder
 * string ends in a slash so that an entry's name can be appended directly.
 */
#include "app/pipeline/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include "common/path_join.h"

namespace zandrel::pipeline {
namespace {

void walk(const std::string& folder, std::vector<std::string>& files) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + name;
        struct stat info {};
        // lstat describes a link itself, so a link to a folder fails S_ISDIR; stat below then
        // follows the link and accepts it only when it ends at a regular file.
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            walk(path + "/", files);
        } else if (S_ISREG(info.st_mode) ||
                   (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) == 0 &&
                    S_ISREG(info.st_mode))) {
            files.push_back(path);
        }
    }
    closedir(listing);
}

}  // namespace

std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    walk(withTrailingSlash(folder), files);
    return files;
}

}  // namespace zandrel::pipeline
