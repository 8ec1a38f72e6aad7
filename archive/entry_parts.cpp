#include "archive/entry_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "common/entry_name.h"
#include "common/inside_path.h"

namespace zandrel::archive {
namespace {

// The bytes a RAR archive stores as an entry's name. libarchive hands a RAR name with every
// stored "\" byte turned into "/", even one that is the trail byte of a code page 936
// character in a name without the Unicode flag. RAR takes "/" and "\" alike as separators,
// and entryNameOnDisk separates at "\" only once the name is decoded: each "/" goes back.
std::string storedRarName(std::string_view given) {
    std::string stored(given);
    std::replace(stored.begin(), stored.end(), '/', '\\');
    return stored;
}

}  // namespace

std::optional<std::vector<std::string>> partsInside(const char* given, Format format) {
    if (given == nullptr) {
        return std::nullopt;
    }
    const std::string name =
        entryNameOnDisk(isRar(format) ? storedRarName(given) : std::string(given));
    const auto parts = partsInsideFolder(name, EmptyParts::dropped);
    if (!parts) {
        return std::nullopt;
    }
    return std::vector<std::string>(parts->begin(), parts->end());
}

UniqueFd openFolders(int base, const std::vector<std::string>& parts, size_t count) {
    UniqueFd folder(dup(base));
    for (size_t i = 0; i < count && folder.valid(); ++i) {
        mkdirat(folder.get(), parts[i].c_str(), 0755);
        folder = UniqueFd(openat(folder.get(), parts[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

}  // namespace zandrel::archive
