#include "platform/folder_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zandrel::platform {

bool runsElevatedOver(const std::string& folder) {
    struct stat info {};
    return geteuid() == 0 && stat(folder.c_str(), &info) == 0 && info.st_uid != 0;
}

void giveToFolderOwner(const std::string& file) {
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    struct stat info {};
    if (geteuid() == 0 && stat(folder.c_str(), &info) == 0 && info.st_uid != 0) {
        // lchown: a link planted under the name must not hand over what it points to.
        (void)!lchown(file.c_str(), info.st_uid, info.st_gid);
    }
}

}  // namespace zandrel::platform
