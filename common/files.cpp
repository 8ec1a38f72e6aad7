/*
 * Wraps POSIX file calls in loops that finish short transfers and repeat interrupted ones, and
 * builds on them whole-file reading, atomic replacement and an flock-based lock. writeAll and
 * readAll report a failure as false and leave the reason in errno, so their callers take
 * lastError() before any other call can overwrite it. Functions that take an ec clear it on entry,
 * except syncFolder, which only sets it on failure and so needs it passed in clear.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_join.h"
#include "common/program_folder.h"

namespace zandrel::files {
namespace {

// Syncs the folder's own entries, which is what makes a rename in it last. An empty path stands
// for the current folder, since open() refuses an empty name.
void syncFolder(const std::string& folder, std::error_code& ec) {
    const UniqueFd fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        ec = lastError();
        return;
    }
    if (::fsync(fd.get()) != 0) {
        ec = lastError();
    }
}

}  // namespace

std::error_code lastError() {
    return {errno, std::system_category()};
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(fd, next, size); });
        if (written < 0) {
            return false;
        }
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool writeAll(int fd, std::string_view data) {
    return writeAll(fd, data.data(), data.size());
}

// Bytes that came before a failed read still count, so a result below size does not tell the end
// of the file from an error.
size_t readUpTo(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = retryOnInterrupt([&] { return ::read(fd, bytes + done, size - done); });
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t readUpToAt(int fd, void* data, size_t size, off_t offset) {
    char* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = retryOnInterrupt([&] {
            // The offset moves along with the buffer: with offset 100 and size 50, a first read of
            // 20 bytes makes the next one ask for 30 bytes at 120.
            return ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        });
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

bool readAll(int fd, std::string& content) {
    char buffer[16384];
    for (;;) {
        const ssize_t count = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
}

// Works from the deepest folder upwards: an existing path ends the recursion, a missing one has
// its parent created first and is then made itself. stat() follows links, so a link to a folder
// counts as that folder.
void createFolders(const std::string& folder, std::error_code& ec, mode_t mode) {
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
    // Trailing slashes are skipped before the parent is cut off: "/a/b//" gives end 3 and slash 2,
    // so the parent is "/a". For "/a" the slash is at 0 and for "a" there is none; neither has a
    // parent to create.
    size_t end = folder.find_last_not_of('/');
    if (end == std::string::npos) {
        return;  // "/" always exists
    }
    const size_t slash = folder.find_last_of('/', end);
    if (slash != std::string::npos && slash > 0) {
        createFolders(folder.substr(0, slash), ec, mode);
        if (ec) {
            return;
        }
    }
    // Another process may create it between our stat and mkdir.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        ec = lastError();
    }
}

bool writeFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         std::error_code& ec, const AtomicWrite& how) {
    ec.clear();
    const std::string folder = folderOf(path);
    createFolders(folder, ec);
    if (ec) {
        return false;
    }
    const std::string temporaryFolder =
        how.temporaryFolder.empty() ? folder : withTrailingSlash(how.temporaryFolder);
    const size_t nameStart = path.find_last_of('/') + 1;  // npos + 1 == 0
    std::string temporary = temporaryFolder + "." + path.substr(nameStart) + ".XXXXXX";
    // mkostemp replaces the X's in place, so from here on temporary holds the real name that
    // rename and unlink need.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        ec = lastError();
        return false;
    }
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode exactly, whatever the
    // umask. The content is synced before the rename, as otherwise a crash could leave the final
    // name on a file whose data never reached the disk.
    const bool written = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), content) &&
                         (!how.durable || ::fsync(fd.get()) == 0);
    if (!written) {
        ec = lastError();
    }
    // The descriptor is closed even after an earlier error, but that first error is the one kept.
    if (!fd.close() && !ec) {
        ec = lastError();
    }
    if (!ec && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ec = lastError();
    }
    if (ec) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (how.durable) {
        // The rename itself is only durable once the folder is synced.
        syncFolder(folder, ec);
    }
    return !ec;
}

std::optional<std::string> readWholeFile(const std::string& path, std::error_code& ec) {
    ec.clear();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT) {
            ec = lastError();
        }
        return std::nullopt;
    }
    std::string content;
    if (!readAll(fd.get(), content)) {
        ec = lastError();
        return std::nullopt;
    }
    return content;
}

ExclusiveLock::ExclusiveLock(const std::string& path, std::error_code& ec) {
    ec.clear();
    createFolders(folderOf(path), ec);
    if (ec) {
        return;
    }
    fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd_.valid()) {
        ec = lastError();
        return;
    }
    // Blocks until any other holder lets go. The lock belongs to the open descriptor, so closing
    // fd_ releases it.
    if (retryOnInterrupt([&] { return ::flock(fd_.get(), LOCK_EX); }) != 0) {
        ec = lastError();
        fd_.reset();
    }
}

}  // namespace zandrel::files
