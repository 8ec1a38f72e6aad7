#include "recovery/font_recovery.h"

#include "common/folder_walk.h"
#include "common/font_store.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/environment_strings.h"

namespace zandrel::recovery {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so replacing "/" with "//" does not match its
    // own output and loop forever.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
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
        // A value of another type is treated like a missing one and gives an empty string.
        default:
            return {};
    }
}

std::string storeFolderOf(const std::string& installDirectory) {
    return joinPath(installDirectory, names::kStoreFolder);
}

std::vector<std::string> listStoreFiles(const std::string& folder) {
    // Every entry but a folder: links as they are, wherever they lead. An installation's
    // staging folder holds no font of the store yet.
    return storeEntriesBelow(folder, SymlinkRule::keep,
                             [](EntryKind kind) { return kind != EntryKind::folder; });
}

std::string normaliseSeparators(std::string path) {
    // Doubling first lets single and double separators end up alike: "a/b" goes to "a//b" and back
    // to "a/b", while "a//b" grows to four slashes, shrinks to three, then two, and ends as "a/b".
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
        // Errors of both calls are dropped, so one file cannot stop the rest.
        table.remove(path, ignored);
        table.add(path, ignored);
    }
    std::error_code ignored;
    // Called once after the loop, for the whole batch. The count returned below is the number of
    // files handed in.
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
