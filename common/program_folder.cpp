/*
 * Finds the executable's folder by resolving the /proc/self/exe link and cutting off the file
 * name.
 */
#include "common/program_folder.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace zandrel {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string programFolder() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts a long target silently and adds no NUL, so a result that fills the buffer
        // may be incomplete and is fetched again with twice the room.
        if (static_cast<size_t>(length) < buffer.size()) {
            return folderOf(std::string(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zandrel
