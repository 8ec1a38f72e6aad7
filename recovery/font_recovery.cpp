#include "recovery/font_recovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include "common/names.h"
#include "common/path_join.h"
#include "platform/environment_strings.h"

namespace zandrel::recovery {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool isFolder(const std::string& path, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void collectFiles(const std::string& folder, std::vector<std::string>& files) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = joinPath(folder, name);
        if (isFolder(path, *entry)) {
            collectFiles(path, files);
        } else {
            files.push_back(path);
        }
    }
    closedir(listing);
}

}  // namespace

std::string readInstallDirectory(const platform::RegistryStore& registry) {
    std::error_code ec;
    const auto value = registry.getValue(std::string(names::kInstallKey),
                                         std::string(names::kInstallDirValue), ec);
    if (!value) {
        return {};
    }
    switch (value->type) {
        case platform::RegistryType::String:
            return value->data;
        case platform::RegistryType::ExpandString:
            return platform::expandEnvironmentStrings(value->data);
        default:
            return {};
    }
}

std::string storeFolderOf(const std::string& installDirectory) {
    return joinPath(installDirectory, names::kStoreFolder);
}

std::vector<std::string> listStoreFiles(const std::string& folder) {
    std::vector<std::string> files;
    collectFiles(folder, files);
    return files;
}

std::string normaliseSeparators(std::string path) {
    replaceAll(path, "/", "//");
    replaceAll(path, "///", "//");
    replaceAll(path, "///", "//");
    replaceAll(path, "//", "/");
    return path;
}

size_t restoreFonts(const std::vector<std::string>& files, platform::SessionFontTable& table) {
    for (const std::string& file : files) {
        const std::string path = normaliseSeparators(file);
        std::error_code ignored;
        table.remove(path, ignored);
        table.add(path, ignored);
    }
    std::error_code ignored;
    table.makeVisible(ignored);
    return files.size();
}

std::string recoveryMessage(size_t count) {
    return "成功恢复：" + std::to_string(count) + " 款字体";
}

std::string recoverFontStore(const platform::UserDirs& dirs) {
    const std::string installDirectory =
        readInstallDirectory(platform::RegistryStore({dirs.configHome}));
    platform::SessionFontTable table({dirs.runtimeDir, dirs.configHome, dirs.cacheHome});
    return recoveryMessage(restoreFonts(listStoreFiles(storeFolderOf(installDirectory)), table));
}

}  // namespace zandrel::recovery
