#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/unique_fd.h"

// File helpers every layer shares: POSIX calls with their errors as std::error_code.
namespace zandrel::files {

// The current errno as an error code.
std::error_code lastError();

// Calls call() again for as long as it fails with EINTR; its last result.
template <typename Call>
auto retryOnInterrupt(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

// Writes everything, going on after short writes and interruptions; false with errno set
// when a write fails. Only calls write(), so a child may use it between fork and exec.
bool writeAll(int fd, const void* data, size_t size);
bool writeAll(int fd, std::string_view data);

// Reads until size bytes are in, the file ends or a read fails; how many bytes came.
size_t readUpTo(int fd, void* data, size_t size);
// The same from the given offset on (pread: the file position stays, threads may share fd).
size_t readUpToAt(int fd, void* data, size_t size, off_t offset);

// Appends everything up to the end of the file; false with errno set when a read fails.
bool readAll(int fd, std::string& content);

// Creates the folder and any missing parents (0700 by default, as XDG asks for folders it
// creates).
void createFolders(const std::string& folder, std::error_code& ec, mode_t mode = 0700);

// How writeFileAtomically writes.
struct AtomicWrite {
    // Where the temporary file lives until the rename; empty: beside the file. Must be on
    // the same file system. Another folder keeps the temporary file out of sight of
    // anything that scans the file's own folder.
    std::string temporaryFolder;
    // The file and the rename are synced to the disk before returning.
    bool durable = true;
};

// Replaces the file with the content: a temporary file, rename (and, when durable, fsync of
// the file and of its folder), so readers see the old or the new file, never a part of one.
// Missing parent folders are created. True when the file was replaced.
bool writeFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         std::error_code& ec, const AtomicWrite& how = {});

// The whole file; nothing (and no error) when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path, std::error_code& ec);

// An exclusive flock on the file (created when missing), held until destruction.
class ExclusiveLock {
public:
    ExclusiveLock(const std::string& path, std::error_code& ec);
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    UniqueFd fd_;
};

}  // namespace zandrel::files
