#include "common/tree_delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_join.h"

namespace zandrel {
namespace {

constexpr mode_t kOwnerAll = S_IRWXU;

// Removing an entry needs write and search permission on the folder that holds it, and
// listing a folder needs read permission, so a folder gets all owner rights before use.
void makeUsable(const std::string& folder, const struct stat& info) {
    if ((info.st_mode & kOwnerAll) != kOwnerAll) {
        chmod(folder.c_str(), info.st_mode | kOwnerAll);
    }
}

void deleteContents(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = joinPath(folder, name);
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            makeUsable(path, info);
            deleteContents(path);
            rmdir(path.c_str());
        } else {
            if ((info.st_mode & S_IWUSR) == 0 && !S_ISLNK(info.st_mode)) {
                chmod(path.c_str(), info.st_mode | S_IWUSR);
            }
            unlink(path.c_str());
        }
    }
    closedir(listing);
}

}  // namespace

bool deleteTree(const std::string& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    makeUsable(folder, info);
    deleteContents(folder);
    return rmdir(folder.c_str()) == 0;
}

}  // namespace zandrel
