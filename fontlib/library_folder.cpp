#include "fontlib/library_folder.h"

#include <dlfcn.h>

#include "common/path_join.h"
#include "common/program_folder.h"

namespace zandrel::fontlib {
namespace {

// Any object of lumcore.so tells dladdr which file we were loaded from.
const char kAnchor = 0;

}  // namespace

std::string besideLumcore(const std::string& file) {
    Dl_info info{};
    const std::string folder = dladdr(&kAnchor, &info) != 0 && info.dli_fname != nullptr
                                   ? folderOf(info.dli_fname)
                                   : std::string();
    return joinPath(folder, file);
}

}  // namespace zandrel::fontlib
