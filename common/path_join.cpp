/*
 * Joins path texts without asking the file system, collapsing the run of slashes at the seam and
 * leaving those elsewhere alone.
 */
#include "common/path_join.h"

namespace zandrel {

std::string joinPath(std::string_view head, std::string_view tail) {
    if (head.empty()) {
        return std::string(tail);
    }
    if (tail.empty()) {
        return std::string(head);
    }
    // Stopping at one character keeps the root: "/" and "a" give "/a", while "a//" and "//b" give
    // "a/b".
    while (head.size() > 1 && head.back() == '/') {
        head.remove_suffix(1);
    }
    while (!tail.empty() && tail.front() == '/') {
        tail.remove_prefix(1);
    }
    std::string joined(head);
    if (joined.back() != '/') {
        joined += '/';
    }
    joined += tail;
    return joined;
}

std::string withTrailingSlash(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    std::string result(folder);
    // An empty folder becomes "/".
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    return result;
}

}  // namespace zandrel
