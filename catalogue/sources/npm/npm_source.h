#pragma once

#include <memory>
#include <string>

#include "catalogue/sources/catalogue_source.h"
#include "catalogue/sources/metadata_snapshot.h"
#include "catalogue/sources/package_cache.h"

namespace zandrel::catalogue::sources {

// Google's font families as the npm registry holds them (@expo-google-fonts/*), through
// the npm client as the system configures it (its registry, proxy and cache; npm's own
// settings such as npm_config_registry are honoured). The registry offers no search, so the
// families are those of the snapshot; a fetch asks `npm view` for the newest version and
// its integrity, fetches it with `npm pack`, checks the tarball's SHA-512 against that
// integrity and takes its TTF/OTF files and LICENSE_FONT. Absent when there is no npm.
class NpmSource final : public CatalogueSource {
public:
    NpmSource(const SourceSettings& settings, std::shared_ptr<PackageCache> cache);

    std::string_view name() const override { return "npm"; }
    std::string_view title() const override { return "Google Fonts（npm）"; }
    std::optional<SourceError> unavailable() const override;
    Outcome<std::vector<Family>> list(std::stop_token stop) override;
    Outcome<FetchedFamily> fetch(const Family& family, const FetchProgress& progress,
                                 std::stop_token stop) override;

private:
    std::optional<SourceError> fetchPackage(const std::string& package, const std::string& version,
                                            const std::string& integrity, const std::string& key,
                                            const FetchProgress& progress, std::stop_token stop);

    std::string npm_;
    std::shared_ptr<PackageCache> cache_;
    MetadataSnapshot snapshot_;
};

}  // namespace zandrel::catalogue::sources
