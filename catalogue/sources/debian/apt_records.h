#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue::sources {

// One package of the font section as apt's package lists describe it.
struct AptRecord {
    std::string package;
    std::string version;
    std::string section;
    std::string summary;               // the Description's first line
    std::string sha256;                // lowercase hex
    std::uint64_t size = 0;            // the .deb's bytes
    std::uint64_t installedBytes = 0;  // Installed-Size, which apt gives in KiB
};

// The records of `apt-cache dumpavail` output in Section fonts (also contrib/fonts,
// non-free/fonts), one per package. Records with a malformed name, version or hash are
// left out: they become arguments of apt and file names.
std::vector<AptRecord> fontRecords(std::string_view dumpavail);

// Whether a record describes a package that only pulls others in.
bool isTransitionalOrMeta(const AptRecord& record);

// Debian's rules: names [a-z0-9][a-z0-9+.-]+, versions [A-Za-z0-9.+~:-] starting with a
// digit.
bool isPackageName(std::string_view name);
bool isPackageVersion(std::string_view version);

}  // namespace zandrel::catalogue::sources
