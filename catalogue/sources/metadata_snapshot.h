#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sources/catalogue_source.h"

namespace zandrel::catalogue::sources {

// What a source's font files say about its packages, summarised once by
// make_snapshot.py from the real archive and joined at run time with the live index:
// names, languages, category, styles, licence and files need the fonts themselves, which
// no package list carries. A gzip-compressed TSV, one line per family:
//   package version key chinese english category languages scripts styles licence
//   installedBytes variable updated files [downloadBytes]
// (lists joined by ';'); a package without a scalable font has one line with an empty key;
// a family whose package the registry lacked (npm) has one line with an empty version.
struct SnapshotPackage {
    std::string version;           // the version the fonts were read from
    std::vector<Family> families;  // empty: the package holds no scalable font
};

class MetadataSnapshot {
public:
    // An empty snapshot when the file is missing; throws std::runtime_error when it is
    // there but unreadable.
    static MetadataSnapshot load(const std::string& path);
    // One line as written; tests and the script's output share it.
    static std::string lineOf(std::string_view package, std::string_view version,
                              const Family& family);

    const SnapshotPackage* find(std::string_view package) const;
    std::size_t size() const { return packages_.size(); }
    const std::map<std::string, SnapshotPackage, std::less<>>& packages() const {
        return packages_;
    }

private:
    std::map<std::string, SnapshotPackage, std::less<>> packages_;
};

}  // namespace zandrel::catalogue::sources
