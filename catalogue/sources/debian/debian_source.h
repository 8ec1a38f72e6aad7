#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/sources/catalogue_source.h"
#include "catalogue/sources/debian/apt_records.h"
#include "catalogue/sources/metadata_snapshot.h"
#include "catalogue/sources/package_archive.h"
#include "catalogue/sources/package_cache.h"

namespace zandrel::catalogue::sources {

// The machine's Debian archive through apt as the system configures it (its sources,
// mirrors, proxies and signed lists; APT_CONFIG is honoured as apt itself does). Lists
// come from the system's package lists, or, when those are missing or old, from lists
// of the user's own that apt fetches into the cache. Packages are fetched with
// `apt-get download` (which checks them against the signed lists), checked again against
// the record's SHA256 and read with libarchive; no package script runs and nothing is
// installed.
class DebianSource final : public CatalogueSource {
public:
    DebianSource(const SourceSettings& settings, std::shared_ptr<PackageCache> cache);

    std::string_view name() const override { return "debian"; }
    std::string_view title() const override { return "Debian 软件源"; }
    std::optional<SourceError> unavailable() const override;
    Outcome<std::vector<Family>> list(std::stop_token stop) override;
    Outcome<FetchedFamily> fetch(const Family& family, const FetchProgress& progress,
                                 std::stop_token stop) override;
    bool isCached(const Family& family) const override;

private:
    // The -o options that point apt at usable lists: none for the system's own, or the
    // user's lists in the cache (fetched when missing or old). Empty error when good.
    // oldest is the oldest list's change time.
    std::optional<SourceError> chooseLists(std::vector<std::string>& options, std::time_t& oldest,
                                           std::stop_token stop);
    // The families of the font records, joined with the snapshot; keeps the records and the
    // options for fetches.
    std::vector<Family> familiesOf(std::vector<AptRecord> records,
                                   const std::vector<std::string>& options);
    // Fetches the package into the cache; its tree as read stays in entries.
    std::optional<SourceError> fetchPackage(const AptRecord& record,
                                            const std::vector<std::string>& options,
                                            const FetchProgress& progress, std::stop_token stop,
                                            std::vector<PackageEntry>& entries);

    std::string aptGet_;
    std::string aptCache_;
    std::string aptConfig_;
    std::string listsFolder_;  // the user's own lists and apt's cache for them
    std::string indexFile_;    // the last listing's records (index_cache.h)
    std::string snapshotFile_;
    std::shared_ptr<PackageCache> cache_;
    MetadataSnapshot snapshot_;

    std::mutex lock_;
    std::vector<std::string> aptOptions_;  // of the last listing
    std::map<std::string, AptRecord, std::less<>> records_;
};

}  // namespace zandrel::catalogue::sources
