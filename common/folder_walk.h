#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// What a walk makes of a symbolic link. Under every rule a folder reached through a link
// is never entered, so a link cannot make a walk loop or lead it out of the tree.
enum class SymlinkRule {
    // A link that leads to a regular file counts as a file; any other link as other.
    follow,
    // A link counts as other, wherever it leads.
    keep,
};

enum class EntryKind {
    folder,  // a real folder, never a link to one
    file,    // a regular file (under SymlinkRule::follow also a link to one)
    other,   // anything else: links the rule does not count as files, devices, pipes, sockets
};

struct WalkEntry {
    const std::string& path;  // the folder's path joined with the name
    std::string_view name;
    EntryKind kind;
};

// Walks the tree below a folder, depth first, with a stack of its own (a deep tree cannot
// exhaust the caller's stack) and one listing open at a time. visit sees each entry in the
// order the file system lists it; a folder for which visit returns true is walked right
// there, before the entries after it, and listed only then. leave runs after a folder's
// entries, for the given folder too. A folder that cannot be listed has no entries; an
// empty path names no folder.
void walkFolder(const std::string& folder, SymlinkRule rule,
                const std::function<bool(const WalkEntry&)>& visit,
                const std::function<void(const std::string& folder)>& leave = {});

// The full paths of the entries of the given kinds below a folder, in walk order.
std::vector<std::string> entriesBelow(const std::string& folder, SymlinkRule rule,
                                      bool (*wanted)(EntryKind));

// Regular files and links to them below a folder, in walk order.
std::vector<std::string> filesBelow(const std::string& folder);

}  // namespace zandrel
