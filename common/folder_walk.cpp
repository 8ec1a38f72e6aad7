/*
 * Walks a folder tree with an explicit stack of frames, each holding one folder's finished listing
 * and the index of its next entry. walkFolder works on the top frame: it visits an entry, pushes a
 * frame when that entry is a folder to enter, and pops the frame once its entries run out.
 * entriesBelow and filesBelow are walks that collect the paths whose kind passes a test.
 */
#include "common/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include "common/path_join.h"

namespace zandrel {
namespace {

struct Listed {
    std::string name;
    EntryKind kind;
};

// The type readdir reports usually spares a system call per entry. Some file systems give
// DT_UNKNOWN, and then lstat decides, without following links.
EntryKind kindOf(const std::string& path, unsigned char type, SymlinkRule rule) {
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (lstat(path.c_str(), &info) != 0) {
            return EntryKind::other;
        }
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    switch (type) {
        case DT_DIR:
            return EntryKind::folder;
        case DT_REG:
            return EntryKind::file;
        case DT_LNK:
            // stat looks at the link's target, so a dangling link, or one to a folder, ends up as
            // other.
            return rule == SymlinkRule::follow && stat(path.c_str(), &info) == 0 &&
                           S_ISREG(info.st_mode)
                       ? EntryKind::file
                       : EntryKind::other;
        default:
            return EntryKind::other;
    }
}

// The whole listing, read before anything below the folder is visited.
std::vector<Listed> list(const std::string& folder, SymlinkRule rule) {
    // The directory is closed again before the caller goes deeper, so depth does not use up
    // descriptors.
    std::vector<Listed> entries;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return entries;
    }
    while (const dirent* raw = readdir(listing)) {
        const std::string_view name = raw->d_name;
        if (name != "." && name != "..") {
            entries.push_back({std::string(name), kindOf(folder + raw->d_name, raw->d_type, rule)});
        }
    }
    closedir(listing);
    return entries;
}

struct Frame {
    std::string folder;  // with its trailing '/'
    std::vector<Listed> entries;
    size_t next = 0;
};

}  // namespace

void walkFolder(const std::string& folder, SymlinkRule rule,
                const std::function<bool(const WalkEntry&)>& visit,
                const std::function<void(const std::string& folder)>& leave) {
    if (folder.empty()) {
        return;  // not the file system's root
    }
    const std::string top = withTrailingSlash(folder);
    std::vector<Frame> stack;
    stack.push_back({top, list(top, rule)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            // Moved out first, because pop_back destroys the frame that owns the string.
            const std::string done = std::move(frame.folder);
            stack.pop_back();
            if (leave) {
                // The starting folder is reported just as the caller spelled it; one below it
                // loses the added slash, "/a/b/" becoming "/a/b".
                leave(done == top ? folder : done.substr(0, done.size() - 1));
            }
            continue;
        }
        // The index advances before the visit, so the walk resumes at the following sibling once a
        // subfolder's frame is popped.
        const Listed& entry = frame.entries[frame.next++];
        const std::string path = frame.folder + entry.name;
        if (visit({path, entry.name, entry.kind}) && entry.kind == EntryKind::folder) {
            std::string below = path + "/";
            std::vector<Listed> entries = list(below, rule);
            stack.push_back({std::move(below), std::move(entries)});  // frame is stale now
        }
    }
}

std::vector<std::string> entriesBelow(const std::string& folder, SymlinkRule rule,
                                      bool (*wanted)(EntryKind)) {
    std::vector<std::string> found;
    walkFolder(folder, rule, [&](const WalkEntry& entry) {
        if (wanted(entry.kind)) {
            found.push_back(entry.path);
        }
        // True enters each folder, even one whose own kind is not wanted.
        return true;
    });
    return found;
}

std::vector<std::string> filesBelow(const std::string& folder) {
    return entriesBelow(folder, SymlinkRule::follow,
                        [](EntryKind kind) { return kind == EntryKind::file; });
}

}  // namespace zandrel
