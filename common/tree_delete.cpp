#include "common/tree_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/folder_walk.h"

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

// Entries without write permission are made writable, folders usable before they are
// listed, and each folder is removed once its entries are gone.
void deleteContents(const std::string& folder) {
    walkFolder(
        folder, SymlinkRule::keep,
        [](const WalkEntry& entry) {
            struct stat info {};
            if (lstat(entry.path.c_str(), &info) != 0) {
                return false;
            }
            if (entry.kind == EntryKind::folder) {
                makeUsable(entry.path, info);
                return true;
            }
            if ((info.st_mode & S_IWUSR) == 0 && !S_ISLNK(info.st_mode)) {
                chmod(entry.path.c_str(), info.st_mode | S_IWUSR);
            }
            unlink(entry.path.c_str());
            return false;
        },
        [&folder](const std::string& done) {
            if (done != folder) {
                rmdir(done.c_str());
            }
        });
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
