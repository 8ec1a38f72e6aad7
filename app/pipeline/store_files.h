#pragma once

#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/unique_fd.h"

namespace zandrel::pipeline {

// The names the store's files take up, compared without regard to letter case: read once
// for a whole installation, not once per font.
class StoreNames {
public:
    explicit StoreNames(const std::string& storeFolder);
    // The name of the store file that takes up fileName; empty when the name is free.
    std::string takenBy(const std::string& fileName) const;
    void add(const std::string& fileName);

private:
    std::unordered_map<std::u32string, std::string> names_;  // by caseBlindKey()
};

// A hidden folder in the store folder (names::kStagingPrefix) that an installation extracts
// into, so that its fonts take their store names by a rename on the store's own file system,
// without being written again. It is locked while it lives; one whose lock is free is the
// leftover of an installation that ended without cleaning up (removeStaleStagingFolders).
class StagingFolder {
public:
    // Makes the store folder when it is missing. On failure ec holds the errno and path()
    // is empty.
    StagingFolder(const std::string& storeFolder, std::error_code& ec);
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    // Deletes the folder with what is left in it, unless it was moved away.
    ~StagingFolder();

    const std::string& path() const { return path_; }
    // Gives the folder with its contents a new name that nothing takes yet (world-readable,
    // as extraction folders are); it is then no longer deleted.
    void moveTo(const std::string& to, std::error_code& ec);

private:
    std::string path_;
    UniqueFd lock_;
};

// Deletes the staging folders of the store that no installation holds, with their contents.
void removeStaleStagingFolders(const std::string& storeFolder);

// Brings the files' data to disk: writing starts for all of them before the first wait, and
// the waits run on several threads at once, so that journal commits and disk flushes each
// cover many files instead of one. False when any failed.
bool flushToDisk(const std::vector<std::string>& files);

// Gives a file that is complete on disk (flushToDisk) a name in another folder of the same
// file system, never over an existing file, and takes its old name away. The data is not
// written again. EXDEV when the folders are on different file systems.
void moveToNewFile(const std::string& from, const std::string& to, std::error_code& ec);

// The same, but the old name stays, for readers that still use it: true when the file has its
// new name. A file system without second names (EPERM, EMLINK) leaves the new name to
// moveToNewFile once nobody reads the old one; ec holds any other failure.
bool linkToNewFile(const std::string& from, const std::string& to, std::error_code& ec);

}  // namespace zandrel::pipeline
