#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// File helpers of the registry store and the desktop entries it writes for the Run key.
namespace zandrel::platform::files {

// The current errno as an error code.
std::error_code lastError();

// Creates the folder and any missing parents (0700, as XDG asks for folders it creates).
void createFolders(const std::string& folder, std::error_code& ec);

// Replaces the file with the content: a temporary file in the same folder, fsync, rename
// and fsync of the folder, so readers see the old or the new file, never a part of one.
// Missing parent folders are created.
void writeFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         std::error_code& ec);

// The whole file; nothing (and no error) when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path, std::error_code& ec);

// An exclusive flock on the file (created when missing), held until destruction.
class ExclusiveLock {
public:
    ExclusiveLock(const std::string& path, std::error_code& ec);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace zandrel::platform::files
