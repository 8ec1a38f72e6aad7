#include "app/pipeline/font_installation.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/pipeline/activation_list.h"
#include "app/pipeline/archive_extraction.h"
#include "app/pipeline/folder_walk.h"
#include "app/pipeline/font_list.h"
#include "app/pipeline/store_files.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "common/tree_delete.h"
#include "platform/installer_start.h"
#include "platform/process.h"

namespace zandrel::pipeline {
namespace {

// The store path that holds the font after this call; none when it could not be copied.
std::optional<std::string> storeFont(const FontStore& store, const std::string& font) {
    const std::string fileName = font.substr(folderOf(font).size());
    const std::string taken = storedNameFor(store.storeFolder(), fileName);
    if (!taken.empty()) {
        return store.storePath(taken);
    }
    const std::string stored = store.storePath(fileName);
    std::error_code ec;
    copyToNewFile(font, stored, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        std::filesystem::create_directories(store.storeFolder(), ec);
        copyToNewFile(font, stored, ec);
    }
    if (ec) {
        return std::nullopt;
    }
    return stored;
}

// Failures stay silent: the fonts are in the store, and the next logon activates them.
void activate(const FontStore& store, const std::vector<std::string>& stored) {
    const std::string listName = newListName();
    std::error_code ec;
    writeActivationList(store.workPath(listName), stored, ec);
    platform::startDetached({joinPath(store.programFolder, names::kActivator),
                             std::string(names::kListSwitch) + listName},
                            ec);
}

}  // namespace

void installFontArchive(const FontStore& store, lumcore_meijuziti_fn meijuziti,
                        const std::string& archivePath) {
    const std::string folder = extractArchive(archivePath);
    if (folder == kExtractionFailed) {
        return;
    }
    unlink(archivePath.c_str());
    const char* found = meijuziti(folder.c_str());
    const std::vector<std::string> fonts = splitFontList(found != nullptr ? found : "");
    if (fonts.empty()) {
        const std::vector<std::string> files = filesBelow(folder);
        if (files.size() == 1) {
            platform::startSignedInstaller(files.front());
        }
        return;
    }
    std::vector<std::string> stored;
    for (const std::string& font : fonts) {
        if (auto path = storeFont(store, font)) {
            stored.push_back(*path);
        }
    }
    if (!stored.empty()) {
        activate(store, stored);
    }
    deleteTree(folder);
}

}  // namespace zandrel::pipeline
