/*
 * Brings files into a folder under names that are not yet in use, and keeps an index of taken
 * names that ignores letter case. copyToNewFile writes and syncs the data before the final name
 * appears. moveToNewFile only renames and syncs nothing, so its callers run flushToDisk over the
 * files first. The copy and the move report through an error code that they clear on entry.
 */
#include "app/pipeline/store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/pipeline/utf8_text.h"
#include "common/files.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "common/unique_fd.h"
#include "platform/folder_owner.h"

namespace zandrel::pipeline {
namespace {

using files::lastError;

bool copyData(int from, int to, std::error_code& ec) {
    char block[64 * 1024];
    for (;;) {
        const ssize_t got =
            files::retryOnInterrupt([&] { return read(from, block, sizeof block); });
        if (got < 0) {
            ec = lastError();
            return false;
        }
        if (got == 0) {
            return true;
        }
        // Only the bytes read are written: with full reads, a 100 KiB file goes out as 64 KiB and
        // then 36 KiB.
        if (!files::writeAll(to, block, static_cast<size_t>(got))) {
            ec = lastError();
            return false;
        }
    }
}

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

void copyToNewFile(const std::string& from, const std::string& to, std::error_code& ec,
                   StagedAs staging) {
    ec.clear();
    UniqueFd source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) {
        ec = lastError();
        return;
    }
    const std::string folder = folderOf(to).empty() ? "." : folderOf(to);
    UniqueFd target;
    std::string staged;  // the temporary name; empty for a file without one
    if (staging == StagedAs::Unnamed) {
        target.reset(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    }
    // errno still belongs to the failed open. Other errors, such as ENOENT for a missing folder,
    // skip the fallback and reach the caller, which can create the folder and try again.
    if (!target.valid() && (staging == StagedAs::Named || errno == EOPNOTSUPP || errno == EISDIR)) {
        // The file system has no unnamed files: a hidden name beside the final one.
        staged = joinPath(folder, "." + to.substr(folderOf(to).size()) + ".XXXXXX");
        // mkostemp overwrites the six X in place, so staged then holds the real name: /s/a.ttf is
        // staged as /s/.a.ttf. plus six characters.
        target.reset(mkostemp(staged.data(), O_CLOEXEC));
        if (target.valid()) {
            // mkostemp creates the file with mode 0600, which would keep other users from reading
            // the font.
            fchmod(target.get(), 0644);
        }
    }
    if (!target.valid()) {
        ec = lastError();
        return;
    }
    bool done = copyData(source.get(), target.get(), ec) && fsyncFile(target.get(), ec);
    source.reset();
    // An unnamed file can be linked only through its descriptor: AT_SYMLINK_FOLLOW leads from the
    // /proc entry to the file itself. Both calls fail with EEXIST when the final name is taken.
    if (done) {
        // Named only once complete, and never over an existing file.
        const int linked =
            staged.empty()
                ? linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(target.get())).c_str(),
                         AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW)
                : link(staged.c_str(), to.c_str());
        if (linked != 0) {
            ec = lastError();
            done = false;
        } else {
            platform::giveToFolderOwner(to);
        }
    }
    // After a successful link the data lives on under the final name; after a failure this removes
    // the partial copy.
    if (!staged.empty()) {
        unlink(staged.c_str());
    }
}

bool flushToDisk(const std::vector<std::string>& files) {
    const auto openFile = [](const std::string& file) {
        return UniqueFd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    };
    bool flushed = true;
    // The first pass starts the writing of every file, so that the waits in the second pass
    // overlap. Its result is not checked, because the fsync of the second pass decides.
    for (const std::string& file : files) {
        const UniqueFd fd = openFile(file);
        if (!fd.valid()) {
            flushed = false;
            continue;
        }
        sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // starts writing, does not wait
    }
    for (const std::string& file : files) {
        const UniqueFd fd = openFile(file);
        std::error_code ec;
        if (!fd.valid() || !fsyncFile(fd.get(), ec)) {
            flushed = false;
        }
    }
    return flushed;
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

}  // namespace zandrel::pipeline
