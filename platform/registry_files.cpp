/*
 * Creates folders, replaces and reads whole files, and holds a lock between processes, all through
 * plain POSIX calls. Failures come back in an error code taken from errno, so it is read right
 * after the failing call, before a later call can change it. Writing and locking first create the
 * parent folders. A write replaces the file in one step but does not take the lock; a caller that
 * reads, changes and writes back must hold an ExclusiveLock across all three.
 */
#include "platform/registry_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/program_folder.h"

namespace zandrel::platform::files {
namespace {

// Writes everything, going on after short writes and interruptions.
bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Sets ec only on failure, so the caller must pass it cleared. An empty folder means the current
// one.
void syncFolder(const std::string& folder, std::error_code& ec) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec = lastError();
        return;
    }
    if (::fsync(fd) != 0) {
        ec = lastError();
    }
    ::close(fd);
}

}  // namespace

std::error_code lastError() {
    return {errno, std::system_category()};
}

void createFolders(const std::string& folder, std::error_code& ec) {
    ec.clear();
    if (folder.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            ec = std::error_code(ENOTDIR, std::system_category());
        }
        return;
    }
    size_t end = folder.find_last_not_of('/');
    if (end == std::string::npos) {
        return;  // "/" always exists
    }
    // Searching from the last character that is not a slash skips trailing slashes: for "/a/b/"
    // the parent is "/a", not "/a/b". A slash at position 0 ends the recursion, as the root needs
    // no creating.
    const size_t slash = folder.find_last_of('/', end);
    if (slash != std::string::npos && slash > 0) {
        createFolders(folder.substr(0, slash), ec);
        if (ec) {
            return;
        }
    }
    // Another process may create it between our stat and mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = lastError();
    }
}

void writeFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         std::error_code& ec) {
    ec.clear();
    const std::string folder = folderOf(path);
    createFolders(folder, ec);
    if (ec) {
        return;
    }
    const size_t nameStart = path.find_last_of('/') + 1;  // npos + 1 == 0
    // The name is appended directly, so folder must be empty or end in a slash. Being in the same
    // folder keeps the rename within one file system, where it is atomic.
    std::string temporary = folder + "." + path.substr(nameStart) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        ec = lastError();
        return;
    }
    // The chain stops at the first failure, so errno still belongs to that step. The data is
    // synced before the rename, or a crash could leave the new name on incomplete content.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    if (!written) {
        ec = lastError();
    }
    if (::close(fd) != 0 && !ec) {
        ec = lastError();
    }
    if (!ec && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ec = lastError();
    }
    if (ec) {
        ::unlink(temporary.c_str());
        return;
    }
    // The rename itself is only durable once the folder is synced.
    syncFolder(folder, ec);
}

// An empty file gives an empty string, unlike a missing one. After a read error the part already
// read is dropped.
std::optional<std::string> readWholeFile(const std::string& path, std::error_code& ec) {
    ec.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            ec = lastError();
        }
        return std::nullopt;
    }
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ec = lastError();
            break;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    if (ec) {
        return std::nullopt;
    }
    return content;
}

// Waits without a time limit. flock belongs to the open file, so a second lock on the same path in
// the same thread would wait for itself forever. On failure fd_ stays -1 and nothing is locked:
// check ec.
ExclusiveLock::ExclusiveLock(const std::string& path, std::error_code& ec) {
    ec.clear();
    createFolders(folderOf(path), ec);
    if (ec) {
        return;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        ec = lastError();
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ec = lastError();
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

ExclusiveLock::~ExclusiveLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace zandrel::platform::files
