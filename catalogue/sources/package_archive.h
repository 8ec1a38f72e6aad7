#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue::sources {

// One entry of a package's file tree, its path as the package installs it, without a
// leading "./" or "/" ("usr/share/fonts/truetype/x/X.ttf").
struct PackageEntry {
    enum class Type { File, Symlink, Other };
    std::string path;
    Type type = Type::Other;
    std::string linkTarget;  // symlinks only, as written in the package
    std::string data;        // files that the caller wanted only
};

// Whether the caller wants a file's content.
using WantsContent = std::function<bool(std::string_view path)>;

// The file tree of a Debian package (.deb: an ar archive whose data.tar.* holds it) or of
// an npm tarball (.tgz). Nothing with a reason in `error` when the archive cannot be read.
std::optional<std::vector<PackageEntry>> readDebianPackage(const std::string& debPath,
                                                           const WantsContent& wants,
                                                           std::string& error);
std::optional<std::vector<PackageEntry>> readTarball(const std::string& path,
                                                     const WantsContent& wants, std::string& error);

// The entry a path names inside the package, following links that stay inside it (an
// absolute link is read as a path of the package's own tree); nullptr when the path or a
// link on the way leaves the package, or names nothing there, or the links loop.
const PackageEntry* resolveInsidePackage(const std::vector<PackageEntry>& entries,
                                         std::string_view path);

// "a/./b/../c" -> "a/c"; nothing when ".." climbs above the root.
std::optional<std::string> normalisedPackagePath(std::string_view path);

}  // namespace zandrel::catalogue::sources
