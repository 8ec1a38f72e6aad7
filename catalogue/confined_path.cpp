/*
 * Decides whether a path given from outside may be read or deleted, by resolving symbolic links
 * and comparing the result with resolved root folders. The two lookups share one check and return
 * the resolved path, so callers should open that and not the text they passed in. The deletion
 * check resolves only the folder, because removing a link removes the link and not its target.
 */
#include "catalogue/confined_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/inside_path.h"

namespace zandrel::catalogue {
namespace {

// realpath fails for a path that does not exist, so a missing file or root ends as nothing.
std::optional<std::string> resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool liesInside(const std::string& file, const std::string& root) {
    // The added slash stops a sibling from matching: "/srv/ab/x" starts with "/srv/a" but not with
    // "/srv/a/". The root "/" already ends in one.
    const std::string prefix = root == "/" ? root : root + "/";
    return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
}

bool hasPlainSegments(std::string_view relative) {
    return relative.find('\\') == std::string_view::npos &&
           relative.find('\0') == std::string_view::npos &&
           partsInsideFolder(relative, EmptyParts::refused).has_value();
}

std::optional<std::string> confined(const std::string& candidate, const std::string& root) {
    const std::optional<std::string> file = resolved(candidate);
    // The root is resolved as well; if it were reached through a link, its resolved files would
    // not start with its given name.
    const std::optional<std::string> base = resolved(root);
    if (!file || !base || !liesInside(*file, *base) || !isRegularFile(*file)) {
        return std::nullopt;
    }
    return file;
}

}  // namespace

std::optional<std::string> fileBelowRoot(const std::string& root, std::string_view relative) {
    if (!hasPlainSegments(relative)) {
        return std::nullopt;
    }
    return confined(root + "/" + std::string(relative), root);
}

std::optional<std::string> fileInsideRoots(std::string_view path,
                                           const std::vector<std::string>& roots) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    for (const std::string& root : roots) {
        if (std::optional<std::string> file = confined(std::string(path), root)) {
            return file;
        }
    }
    return std::nullopt;
}

bool isDeletableInsideRoots(std::string_view path, const std::vector<std::string>& roots) {
    // A trailing slash is refused because it leaves no entry name after the last slash, and lstat
    // would follow a link written that way.
    if (path.size() < 2 || path.front() != '/' || path.back() == '/' ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string entry(path);
    // For "/a/b/link" this resolves "/a/b/", leaving the link itself alone.
    const std::optional<std::string> folder = resolved(entry.substr(0, entry.rfind('/') + 1));
    struct stat entryInfo {};
    struct stat folderInfo {};
    if (!folder || lstat(entry.c_str(), &entryInfo) != 0 ||
        stat(folder->c_str(), &folderInfo) != 0) {
        return false;
    }
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        const std::optional<std::string> base = resolved(root);
        return base && (*folder == *base || liesInside(*folder, *base));
    });
    if (!inside || access(folder->c_str(), W_OK | X_OK) != 0) {
        return false;
    }
    const uid_t user = geteuid();
    // In a sticky folder write permission is not enough: ownership of the entry or folder, or
    // being root, decides.
    return (folderInfo.st_mode & S_ISVTX) == 0 || user == 0 || entryInfo.st_uid == user ||
           folderInfo.st_uid == user;
}

}  // namespace zandrel::catalogue
