#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/files.h"

namespace zandrel::catalogue::sources {

// The per-user cache of fetched packages, shared by every source and by the servers of
// one user:
//   packages/SOURCE/KEY/  a package's verified files, unpacked; complete or absent
//   archives/NAME.zip     a family's archive as the server hands it out
//   work/                 scratch folders of fetches under way
//   locks/                one lock file per package, held while it is fetched
// It is kept within a bound: after each fetch the least recently used packages and
// archives go until the rest fits.
class PackageCache {
public:
    PackageCache(std::string folder, std::uint64_t limitBytes);

    const std::string& folder() const { return folder_; }
    // Where a package's complete files are kept (whether they are there or not).
    std::string packageFolder(std::string_view source, std::string_view key) const;
    // True when the package is complete in the cache; marks it as just used.
    bool has(std::string_view source, std::string_view key) const;
    // True when the package is complete in the cache; marks nothing.
    bool holds(std::string_view source, std::string_view key) const;
    // The keys of a source's packages complete in the cache; marks nothing.
    std::vector<std::string> keys(std::string_view source) const;
    std::string archivePath(std::string_view name) const;

    // A new empty folder below work/, deleted with everything in it on destruction.
    class Scratch {
    public:
        explicit Scratch(std::string path) : path_(std::move(path)) {}
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        const std::string& path() const { return path_; }

    private:
        std::string path_;
    };
    std::unique_ptr<Scratch> scratch(std::error_code& ec) const;

    // Moves a complete folder in as the package's files with one rename. When the package
    // is there already (another server kept it first) that copy stays and this is true too.
    bool keep(const std::string& completeFolder, std::string_view source, std::string_view key,
              std::error_code& ec) const;

    // Held while a package is fetched, so that two fetches of one package wait for each other.
    std::unique_ptr<files::ExclusiveLock> lock(std::string_view source, std::string_view key,
                                               std::error_code& ec) const;

    // Deletes the least recently used packages and archives until the cache is within its
    // bound; the paths named are kept whatever their age.
    void trim(const std::vector<std::string>& keepPaths) const;

private:
    std::string folder_;
    std::uint64_t limitBytes_;
};

// The bytes of a file, or of the files below a folder (links not followed).
std::uint64_t bytesBelow(const std::string& path);

// A name made of [A-Za-z0-9._+-], any other byte as '_' (a version "1:2.0~b1" is
// "1_2.0_b1"); never empty and never starting with '.'.
std::string cacheName(std::string_view text);

}  // namespace zandrel::catalogue::sources
