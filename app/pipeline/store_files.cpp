#include "app/pipeline/store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "app/pipeline/utf8_text.h"
#include "common/files.h"
#include "common/font_store.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "common/tree_delete.h"
#include "common/unique_fd.h"
#include "platform/folder_owner.h"

namespace zandrel::pipeline {
namespace {

using files::lastError;

// Threads that wait for files to reach the disk: the waits take no CPU.
constexpr size_t kFlushThreads = 8;

bool fsyncFile(int fd, std::error_code& ec) {
    if (fsync(fd) != 0) {
        ec = lastError();
        return false;
    }
    return true;
}

}  // namespace

StoreNames::StoreNames(const std::string& storeFolder) {
    DIR* listing = opendir(storeFolder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        // Every entry counts as taken, hidden names and folders included.
        add(entry->d_name);
    }
    closedir(listing);
}

std::string StoreNames::takenBy(const std::string& fileName) const {
    const auto found = names_.find(caseBlindKey(fileName));
    return found != names_.end() ? found->second : std::string();
}

void StoreNames::add(const std::string& fileName) {
    names_.emplace(caseBlindKey(fileName), fileName);
}

StagingFolder::StagingFolder(const std::string& storeFolder, std::error_code& ec) {
    ec.clear();
    for (;;) {
        std::string made = joinPath(storeFolder, std::string(names::kStagingPrefix) + "XXXXXX");
        if (mkdtemp(made.data()) == nullptr) {
            if (errno != ENOENT) {
                ec = lastError();
                return;
            }
            files::createFolders(storeFolder, ec, 0755);
            if (ec) {
                return;
            }
            continue;
        }
        UniqueFd folder(open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid() || flock(folder.get(), LOCK_EX) != 0) {
            ec = lastError();
            rmdir(made.c_str());
            return;
        }
        // Between mkdtemp and the lock another program's clean-up may have taken it for a
        // leftover and deleted it: then a fresh one.
        struct stat named {};
        struct stat locked {};
        if (stat(made.c_str(), &named) == 0 && fstat(folder.get(), &locked) == 0 &&
            named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
            path_ = std::move(made);
            lock_ = std::move(folder);
            return;
        }
    }
}

StagingFolder::~StagingFolder() {
    if (!path_.empty()) {
        deleteTree(path_);
    }
}

void StagingFolder::moveTo(const std::string& to, std::error_code& ec) {
    ec.clear();
    if (fchmod(lock_.get(), 0755) != 0 ||
        renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        ec = lastError();
        return;
    }
    path_.clear();
}

void removeStaleStagingFolders(const std::string& storeFolder) {
    DIR* listing = opendir(storeFolder.c_str());
    if (listing == nullptr) {
        return;
    }
    // Each held locked until it is gone, so that no installation can take it meanwhile.
    std::vector<std::pair<std::string, UniqueFd>> stale;
    while (const dirent* entry = readdir(listing)) {
        if (!isStagingFolderName(entry->d_name)) {
            continue;
        }
        UniqueFd folder(
            openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.valid() && flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
            stale.emplace_back(joinPath(storeFolder, entry->d_name), std::move(folder));
        }
    }
    closedir(listing);
    // Deleted after the listing, which deletions while it is read could put out of step.
    for (const auto& [folder, lock] : stale) {
        deleteTree(folder);
    }
}

bool flushToDisk(const std::vector<std::string>& files) {
    const auto openFile = [](const std::string& file) {
        return UniqueFd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    };
    bool flushed = true;
    for (const std::string& file : files) {
        const UniqueFd fd = openFile(file);
        if (!fd.valid()) {
            flushed = false;
            continue;
        }
        sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // starts writing, does not wait
    }
    // The waits run on several threads at once: the file system then commits their files
    // together, rather than one journal commit and disk flush after another.
    std::atomic<bool> synced{flushed};
    std::atomic<size_t> next{0};
    const auto syncSome = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            const UniqueFd fd = openFile(files[i]);
            std::error_code ec;
            if (!fd.valid() || !fsyncFile(fd.get(), ec)) {
                synced = false;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            while (helpers.size() + 1 < std::min(files.size(), kFlushThreads)) {
                helpers.emplace_back(syncSome);
            }
        } catch (const std::system_error&) {
            // Fewer helpers: the files are shared out all the same.
        }
        syncSome();
    }  // joins
    return synced;
}

void moveToNewFile(const std::string& from, const std::string& to, std::error_code& ec) {
    ec.clear();
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // EINVAL comes from a file system without this flag, ENOSYS from a kernel without the
        // call. EEXIST and EXDEV go to the caller, which may keep the existing file or copy
        // instead.
        if (errno != EINVAL && errno != ENOSYS) {
            ec = lastError();
            return;
        }
        // No rename that refuses to replace here: a second name, which link never puts over
        // a file, then the first name goes.
        if (link(from.c_str(), to.c_str()) != 0) {
            ec = lastError();
            return;
        }
        // Between the two calls both names exist, so an interruption leaves an extra name and not
        // a lost file.
        unlink(from.c_str());
    }
    platform::giveToFolderOwner(to);
}

bool linkToNewFile(const std::string& from, const std::string& to, std::error_code& ec) {
    ec.clear();
    if (link(from.c_str(), to.c_str()) != 0) {
        if (errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
            ec = lastError();
        }
        return false;
    }
    platform::giveToFolderOwner(to);
    return true;
}

}  // namespace zandrel::pipeline
