/*
 * Keeps unpacked packages and archives below one folder, with no index in memory: a package counts
 * as present when its folder exists. A finished folder is renamed into place by keep(), so readers
 * see a package whole or not at all. Modification times serve as last-used times: has() and keep()
 * refresh them on a package already there, and trim() deletes from the oldest until the total
 * fits. The methods are const since the state they change is on disk, where other processes may
 * change it too.
 */
#include "catalogue/sources/package_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/folder_walk.h"
#include "common/tree_delete.h"

namespace zandrel::catalogue::sources {
namespace {

// Scratch folders older than this were left by a server that ended mid-fetch.
constexpr std::time_t kAbandonedScratchSeconds = 24 * 60 * 60;

// A null time sets both times to now. The result is ignored: a failure only makes the entry look
// older to trim().
void touch(const std::string& path) {
    utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

struct Held {
    std::string path;
    std::time_t used = 0;
    std::uint64_t bytes = 0;
};

}  // namespace

// Adds up file lengths, not disk blocks. A path that cannot be examined, such as one deleted
// meanwhile by another process, counts as 0.
std::uint64_t bytesBelow(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        return static_cast<std::uint64_t>(info.st_size);
    }
    std::uint64_t total = 0;
    for (const std::string& file : filesBelow(path)) {
        if (lstat(file.c_str(), &info) == 0) {
            total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    return total;
}

std::string cacheName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
        name += plain ? c : '_';
    }
    // Keeps "." and ".." from being used as names: "../x" first becomes ".._x" and then "_.._x",
    // and an empty text becomes "_".
    if (name.empty() || name.front() == '.') {
        name.insert(0, "_");
    }
    return name;
}

PackageCache::PackageCache(std::string folder, std::uint64_t limitBytes)
    : folder_(std::move(folder)), limitBytes_(limitBytes) {}

std::string PackageCache::packageFolder(std::string_view source, std::string_view key) const {
    return folder_ + "/packages/" + cacheName(source) + "/" + cacheName(key);
}

// Looks only for the folder and not at its contents, which relies on keep() being the one way in.
bool PackageCache::holds(std::string_view source, std::string_view key) const {
    struct stat info {};
    return stat(packageFolder(source, key).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives folder names, thus keys as cacheName wrote them: "1:2.0" comes back as "1_2.0", so compare
// with cacheName(key).
std::vector<std::string> PackageCache::keys(std::string_view source) const {
    std::vector<std::string> found;
    // A package folder appears whole by one rename, so each one there is complete.
    walkFolder(folder_ + "/packages/" + cacheName(source), SymlinkRule::keep,
               [&](const WalkEntry& entry) {
                   if (entry.kind == EntryKind::folder) {
                       found.emplace_back(entry.name);
                   }
                   return false;
               });
    return found;
}

bool PackageCache::has(std::string_view source, std::string_view key) const {
    if (!holds(source, key)) {
        return false;
    }
    touch(packageFolder(source, key));
    return true;
}

std::string PackageCache::archivePath(std::string_view name) const {
    return folder_ + "/archives/" + cacheName(name) + ".zip";
}

PackageCache::Scratch::~Scratch() {
    deleteTree(path_);
}

std::unique_ptr<PackageCache::Scratch> PackageCache::scratch(std::error_code& ec) const {
    const std::string work = folder_ + "/work";
    files::createFolders(work, ec);
    if (ec) {
        return nullptr;
    }
    // mkdtemp writes the real name over the X's in this string. The folder lies under folder_ like
    // packages/, since a rename works only within one file system.
    std::string pattern = work + "/fetch-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ec = files::lastError();
        return nullptr;
    }
    return std::make_unique<Scratch>(pattern);
}

bool PackageCache::keep(const std::string& completeFolder, std::string_view source,
                        std::string_view key, std::error_code& ec) const {
    const std::string target = packageFolder(source, key);
    // Creates the parent only. If the target itself were created here, the rename would fail with
    // EEXIST and an empty folder would pass for a kept package.
    files::createFolders(target.substr(0, target.rfind('/')), ec);
    if (ec) {
        return false;
    }
    // RENAME_NOREPLACE: a copy kept by another server is never swapped under its readers.
    if (renameat2(AT_FDCWD, completeFolder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    // errno must be read before any other call can change it. The caller's own folder stays where
    // it was in this case.
    if (errno == EEXIST) {
        touch(target);
        return true;
    }
    ec = files::lastError();
    return false;
}

std::unique_ptr<files::ExclusiveLock> PackageCache::lock(std::string_view source,
                                                         std::string_view key,
                                                         std::error_code& ec) const {
    const std::string locks = folder_ + "/locks";
    files::createFolders(locks, ec);
    if (ec) {
        return nullptr;
    }
    // The lock has a file of its own because the package folder does not exist before the first
    // fetch, and creating it early would make the package look complete.
    auto held = std::make_unique<files::ExclusiveLock>(
        locks + "/" + cacheName(source) + "-" + cacheName(key) + ".lock", ec);
    return ec ? nullptr : std::move(held);
}

// Paths in keepPaths are compared as text, so they must be spelled as packageFolder() and
// archivePath() give them. They still count towards the total: with a limit of 100, a kept 80, an
// older 30 and a newer 10, the 30 goes, leaving 90, and the 10 stays.
void PackageCache::trim(const std::vector<std::string>& keepPaths) const {
    std::vector<Held> held;
    std::uint64_t total = 0;
    const auto collect = [&](const std::string& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            return;
        }
        Held item{path, info.st_mtime, bytesBelow(path)};
        total += item.bytes;
        if (std::find(keepPaths.begin(), keepPaths.end(), path) == keepPaths.end()) {
            held.push_back(item);
        }
    };
    // With an error code, a folder that does not exist yet gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& source : std::filesystem::directory_iterator(folder_ + "/packages", ec)) {
        std::error_code inner;
        for (const auto& package : std::filesystem::directory_iterator(source.path(), inner)) {
            collect(package.path().string());
        }
    }
    for (const auto& archive : std::filesystem::directory_iterator(folder_ + "/archives", ec)) {
        collect(archive.path().string());
    }
    const std::time_t now = std::time(nullptr);
    // Scratch folders are outside the total and go by age alone; a younger one may belong to a
    // fetch still running.
    for (const auto& work : std::filesystem::directory_iterator(folder_ + "/work", ec)) {
        struct stat info {};
        if (lstat(work.path().c_str(), &info) == 0 &&
            now - info.st_mtime > kAbandonedScratchSeconds) {
            deleteTree(work.path().string());
        }
    }
    std::sort(held.begin(), held.end(),
              [](const Held& a, const Held& b) { return a.used < b.used; });
    for (const Held& item : held) {
        if (total <= limitBytes_) {
            break;
        }
        const bool gone = item.path.ends_with(".zip") ? std::remove(item.path.c_str()) == 0
                                                      : deleteTree(item.path);
        // Only a successful deletion lowers the total, so after a failure the loop goes on to the
        // next oldest.
        if (gone) {
            total -= item.bytes;
        }
    }
}

}  // namespace zandrel::catalogue::sources
