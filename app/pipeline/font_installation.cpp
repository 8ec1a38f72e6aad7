#include "app/pipeline/font_installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/pipeline/activation_list.h"
#include "app/pipeline/archive_extraction.h"
#include "app/pipeline/font_list.h"
#include "app/pipeline/store_files.h"
#include "common/folder_walk.h"
#include "common/inside_path.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "platform/installer_start.h"
#include "platform/process.h"

namespace zandrel::pipeline {
namespace {

// The store path that holds the font after this call; none when it could not be stored.
std::optional<std::string> storeFont(const FontStore& store, StoreNames& names,
                                     const std::string& font) {
    const std::string fileName = font.substr(folderOf(font).size());
    const std::string taken = names.takenBy(fileName);
    if (!taken.empty()) {
        return store.storePath(taken);
    }
    const std::string stored = store.storePath(fileName);
    std::error_code ec;
    moveToNewFile(font, stored, ec);
    if (ec) {
        return std::nullopt;
    }
    names.add(fileName);
    return stored;
}

// Failures stay silent: the fonts are in the store, and the next logon activates them.
// Returns once lumload has ended.
void activate(const FontStore& store, const std::vector<std::string>& stored) {
    const std::string listName = newListName();
    std::error_code ec;
    writeActivationList(store.workPath(listName), stored, ec);
    // Run as our own child to its end: waiting on a reaped child's pid could wait on another.
    platform::runToEnd({joinPath(store.programFolder, names::kActivator),
                        std::string(names::kListSwitch) + listName},
                       {}, {}, {}, ec);
}

// Only files that this archive's extraction wrote are taken: a path elsewhere in the list,
// from a name that held the list's separator, is no font of this archive.
bool isExtractedFile(const std::string& path, const std::string& folder) {
    const std::string prefix = withTrailingSlash(folder);
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    if (!partsInsideFolder(std::string_view(path).substr(prefix.size()), EmptyParts::refused)) {
        return false;
    }
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Installation installFontArchive(const FontStore& store, lumcore_meijuziti_fn meijuziti,
                                const std::string& archivePath, std::stop_token stop) {
    removeStaleStagingFolders(store.storeFolder());
    std::error_code ec;
    StagingFolder staging(store.storeFolder(), ec);
    if (ec || !extractForStore(archivePath, staging.path(), stop)) {
        return stop.stop_requested() ? Installation::Stopped : Installation::NotExtracted;
    }
    const char* found = meijuziti(staging.path().c_str());
    std::vector<std::string> fonts;
    for (std::string& font : splitFontList(found != nullptr ? found : "")) {
        if (isExtractedFile(font, staging.path())) {
            fonts.push_back(std::move(font));
        }
    }
    if (fonts.empty()) {
        // The archive's files stay in its extraction folder of the work folder. Where that
        // cannot take the staging folder's place (it is there already, or on another file
        // system), they are extracted there as before.
        std::string folder = extractionFolderOf(archivePath);
        staging.moveTo(folder, ec);
        if (ec) {
            folder = extractArchive(archivePath, stop);
            if (folder == names::kExtractionFailed) {
                return stop.stop_requested() ? Installation::Stopped : Installation::NotExtracted;
            }
        }
        unlink(archivePath.c_str());
        const std::vector<std::string> files = filesBelow(folder);
        if (files.size() == 1) {
            platform::startSignedInstaller(files.front());
        }
        return Installation::Done;
    }
    // A store name only ever stands for data on disk, even after a crash.
    if (!flushToDisk(fonts)) {
        return Installation::NotExtracted;
    }
    StoreNames names(store.storeFolder());
    std::vector<std::string> stored;
    bool stopped = false;
    for (const std::string& font : fonts) {
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        if (auto path = storeFont(store, names, font)) {
            stored.push_back(*path);
        }
    }
    // A stopped installation keeps its archive, so that asking again finishes it.
    if (stopped) {
        if (!stored.empty()) {
            activate(store, stored);
        }
        return Installation::Stopped;
    }
    // Every font is in the store now: the archive goes while lumload works. Its deletion
    // mostly waits for the file system (about 20 ms for 50 MB on disk), which lumload's
    // work then hides.
    std::jthread deletion;
    try {
        deletion = std::jthread([&archivePath] { unlink(archivePath.c_str()); });
    } catch (const std::system_error&) {
        unlink(archivePath.c_str());  // no thread to spare: before lumload, as it is all the same
    }
    if (!stored.empty()) {
        activate(store, stored);
    }
    return Installation::Done;
}

}  // namespace zandrel::pipeline
