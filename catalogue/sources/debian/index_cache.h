#pragma once

#include <ctime>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/sources/debian/apt_records.h"

namespace zandrel::catalogue::sources {

// The font records of the last listing, kept in the per-user cache so that a listing over
// unchanged lists costs no `apt-cache dumpavail` and no `apt-get indextargets`.
struct CachedIndex {
    std::vector<std::string> aptOptions;  // the -o options the records were read with
    std::time_t oldestList = 0;           // the oldest package list they came from
    std::vector<AptRecord> records;
};

// What the records are built from, as one text that changes whenever apt's data does: the
// configuration's folders and files (from `apt-config`, so APT_CONFIG counts), each file
// below the lists folders (the system's and the user's own) by name, size and change
// time, the status file, the sources and the snapshot file. Empty when apt-config fails.
std::string aptStateKey(const std::string& aptConfig, const std::string& ownListsFolder,
                        const std::string& snapshotFile, std::stop_token stop);

// The kept index when the file holds one complete index made under this key; nothing when
// it is missing, made under another key or damaged.
std::optional<CachedIndex> readCachedIndex(const std::string& path, const std::string& key);
// Replaces the file with the index and its key (one rename). False when it could not.
bool writeCachedIndex(const std::string& path, const std::string& key, const CachedIndex& index);

}  // namespace zandrel::catalogue::sources
