#include "fontlib/font_files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/path_join.h"

namespace zandrel::fontlib {
namespace {

struct Entry {
    std::string name;
    bool folder = false;
    bool file = false;
};

Entry describe(const std::string& folder, const dirent& raw) {
    Entry entry{raw.d_name};
    if (raw.d_type == DT_DIR || raw.d_type == DT_REG) {
        entry.folder = raw.d_type == DT_DIR;
        entry.file = raw.d_type == DT_REG;
        return entry;
    }
    // Links count as files when they lead to one; a linked folder is not entered.
    struct stat info {};
    const std::string path = folder + entry.name;
    if (raw.d_type == DT_UNKNOWN && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        entry.folder = true;
    } else if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        entry.file = true;
    }
    return entry;
}

std::vector<Entry> readFolder(const std::string& folder) {
    std::vector<Entry> entries;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return entries;
    }
    while (const dirent* raw = readdir(dir)) {
        const std::string_view name = raw->d_name;
        if (name != "." && name != "..") {
            entries.push_back(describe(folder, *raw));
        }
    }
    closedir(dir);
    return entries;
}

std::vector<std::string> patterns() {
    std::vector<std::string> list;
    std::string_view rest = kFontPatterns;
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        list.emplace_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return list;
}

}  // namespace

std::vector<std::string> listFontFiles(const std::string& folder,
                                       const std::function<void()>& betweenFiles) {
    std::vector<std::string> found;
    if (folder.empty()) {
        return found;  // not the file system's root
    }
    static const std::vector<std::string> kPatterns = patterns();
    // Depth first with a stack of our own: a deep tree cannot exhaust the caller's stack.
    std::vector<std::string> pending{withTrailingSlash(folder)};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const std::vector<Entry> entries = readFolder(current);
        for (const std::string& pattern : kPatterns) {
            for (const Entry& entry : entries) {
                if (entry.file && fnmatch(pattern.c_str(), entry.name.c_str(), FNM_CASEFOLD) == 0) {
                    found.push_back(current + entry.name);
                    betweenFiles();
                }
            }
        }
        // Pushed in reverse so that subfolders are walked in the order they were read.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (entry->folder) {
                pending.push_back(current + entry->name + "/");
            }
        }
        betweenFiles();
    }
    // One sort at the end gives the order that sorting after every folder would give.
    std::sort(found.begin(), found.end());
    return found;
}

std::string joinList(const std::vector<std::string>& entries, std::string_view separator) {
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += entries[i];
    }
    return joined;
}

}  // namespace zandrel::fontlib
