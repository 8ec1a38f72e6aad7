#include "app/pipeline/font_installation.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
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
#include "common/stand_in_channel.h"
#include "common/unique_fd.h"
#include "platform/installer_start.h"
#include "platform/process.h"

namespace zandrel::pipeline {
namespace {

// Where each font of the archive goes: its store path, and where lumload reads it until it is
// there (empty for a font whose name the store holds already, which is listed as it is). A
// name is taken by the first font that arrives under it, also within the archive. The fonts
// that go to the store wait in one folder under their store names (the staging folder itself
// when the archive held them so, or else one made in it), so that lumload reaches all of them
// through one link that it turns to the store afterwards.
struct StorePlan {
    std::vector<std::string> paths;
    std::vector<std::string> standIns;
    std::vector<std::string> moving;  // each stand-in once
};

std::optional<StorePlan> planStore(const FontStore& store, const std::string& stagingFolder,
                                   const std::vector<std::string>& fonts) {
    StoreNames names(store.storeFolder());
    std::set<std::string> arriving;                  // store paths this archive takes
    std::vector<std::string> sources(fonts.size());  // the font that takes each store path
    StorePlan plan;
    bool flat = true;  // every such font lies in the staging folder under its store name
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::string fileName = fonts[i].substr(folderOf(fonts[i]).size());
        const std::string taken = names.takenBy(fileName);
        const std::string path = store.storePath(taken.empty() ? fileName : taken);
        if (taken.empty()) {
            names.add(fileName);
            arriving.insert(path);
            sources[i] = fonts[i];
            flat = flat && fonts[i] == joinPath(stagingFolder, fileName);
        }
        plan.paths.push_back(path);
    }
    std::string waiting = stagingFolder;
    if (!flat) {
        waiting = joinPath(stagingFolder, std::string(names::kStagingPrefix) + "XXXXXX");
        if (mkdtemp(waiting.data()) == nullptr) {
            return std::nullopt;
        }
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::string& path = plan.paths[i];
        const std::string standIn = joinPath(waiting, path.substr(folderOf(path).size()));
        if (!sources[i].empty()) {
            if (!flat && rename(sources[i].c_str(), standIn.c_str()) != 0) {
                return std::nullopt;
            }
            plan.moving.push_back(standIn);
        }
        plan.standIns.push_back(arriving.count(path) > 0 ? standIn : std::string());
    }
    return plan;
}

// Runs lumload over the plan's list on a thread of its own, beside the flush: it reads the
// fonts where they are meanwhile, and links them to the store once told which reached it.
class Activation {
public:
    Activation(const FontStore& store, const StorePlan& plan)
        : command_{joinPath(store.programFolder, names::kActivator),
                   std::string(names::kListSwitch) + newListName()} {
        std::error_code ec;
        writeActivationList(store.workPath(command_[1].substr(names::kListSwitch.size())),
                            plan.paths, ec);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return;  // lumload then starts once the fonts are in the store
        }
        channel_.reset(ends[0]);
        UniqueFd theirs(ends[1]);
        try {
            lumload_ = std::jthread([this, theirs = std::move(theirs)]() mutable {
                std::error_code unstarted;
                platform::runToEnd(command_, std::string(kStandInChannelVariable) + "=3", {}, {},
                                   unstarted, std::move(theirs));
            });
        } catch (const std::system_error&) {
            channel_.reset();
            return;
        }
        sendStandIns(channel_.get(), plan.standIns);
    }

    // Waits until lumload is done with the stand-ins (or has gone): moving them before would
    // take files from under its reads.
    void waitUntilRead() const { waitUntilStandInsRead(channel_.get()); }

    // Tells lumload which fonts are in place (none when never called) and waits for its end.
    // A lumload that could not be started beside the flush runs now, over fonts in place.
    void finish(const std::vector<bool>& inPlace) {
        if (channel_.valid()) {
            sendInPlace(channel_.get(), inPlace);
            channel_.reset();
        }
        if (lumload_.joinable()) {
            lumload_.join();
        } else if (std::find(inPlace.begin(), inPlace.end(), true) != inPlace.end()) {
            std::error_code unstarted;
            platform::runToEnd(command_, {}, {}, {}, unstarted);
        }
        command_.clear();
    }
    ~Activation() { finish({}); }

private:
    std::vector<std::string> command_;  // lumload and its list
    UniqueFd channel_;
    std::jthread lumload_;
};

// Every font is in the store now: the archive goes while lumload works. Its deletion mostly
// waits for the file system (about 20 ms for 50 MB on disk), which lumload's work then hides.
std::jthread deleteArchive(const std::string& archivePath) {
    try {
        return std::jthread([archivePath] { unlink(archivePath.c_str()); });
    } catch (const std::system_error&) {
        unlink(archivePath.c_str());  // no thread to spare: before lumload, as it is all the same
        return {};
    }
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
    const std::optional<StorePlan> planned = planStore(store, staging.path(), fonts);
    if (!planned) {
        return Installation::NotExtracted;
    }
    const StorePlan& plan = *planned;
    Activation activation(store, plan);
    // A store name only ever stands for data on disk, even after a crash: the names come after
    // the flush, while lumload reads the fonts where they are.
    if (!flushToDisk(plan.moving)) {
        return Installation::NotExtracted;  // lumload takes its entries back
    }
    // A stopped installation keeps its archive, so that asking again finishes it. Past this
    // point it goes on to its end: the new names take a few milliseconds.
    if (stop.stop_requested()) {
        return Installation::Stopped;
    }
    // The store names come as second names while lumload may still read the first ones; where
    // the file system has no second names, they are moves once lumload has read the fonts.
    std::map<std::string, bool> stored;  // by stand-in
    std::vector<std::string> later;
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::string& standIn = plan.standIns[i];
        if (standIn.empty() || stored.count(standIn) > 0) {
            continue;
        }
        std::error_code unlinked;
        stored[standIn] = linkToNewFile(standIn, plan.paths[i], unlinked);
        if (!stored[standIn] && !unlinked) {
            later.push_back(standIn);
        }
    }
    std::jthread deletion;
    if (later.empty()) {
        deletion = deleteArchive(archivePath);
    }
    activation.waitUntilRead();
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::string& standIn = plan.standIns[i];
        if (std::find(later.begin(), later.end(), standIn) != later.end() && !stored[standIn]) {
            std::error_code unmoved;
            moveToNewFile(standIn, plan.paths[i], unmoved);
            stored[standIn] = !unmoved;
        }
    }
    if (!later.empty()) {
        deletion = deleteArchive(archivePath);
    }
    std::vector<bool> inPlace;
    for (const std::string& standIn : plan.standIns) {
        inPlace.push_back(standIn.empty() || stored[standIn]);
    }
    activation.finish(inPlace);
    return Installation::Done;
}

}  // namespace zandrel::pipeline
