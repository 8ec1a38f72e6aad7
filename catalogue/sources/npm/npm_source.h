#pragma once

#include <map>
#include <memory>
#include <string>

#include "catalogue/sources/catalogue_source.h"
#include "catalogue/sources/npm/dev_index.h"
#include "catalogue/sources/package_cache.h"

namespace zandrel::catalogue::sources {

// Google's font families as the npm registry holds them (@expo-google-fonts/*), through
// the npm client as the system configures it (its registry, proxy and cache; npm's own
// settings such as npm_config_registry are honoured). The registry offers no search: the
// families are those @expo-google-fonts/dev exports (fetched once a day, kept in the
// cache), each with what the snapshot read from its package, or by the package rule when
// the snapshot does not know it. A fetch asks `npm view` for the newest version and its
// integrity, fetches it with `npm pack`, checks the tarball's SHA-512 against that
// integrity and takes its TTF/OTF files and LICENSE_FONT; when the registry cannot be
// reached, a package of the family the cache holds serves instead. Absent when there is no npm.
class NpmSource final : public CatalogueSource {
public:
    NpmSource(const SourceSettings& settings, std::shared_ptr<PackageCache> cache);

    std::string_view name() const override { return "npm"; }
    std::string_view title() const override { return "Google Fonts（npm）"; }
    std::optional<SourceError> unavailable() const override;
    Outcome<std::vector<Family>> list(std::stop_token stop) override;
    Outcome<FetchedFamily> fetch(const Family& family, const FetchProgress& progress,
                                 std::stop_token stop) override;
    bool isCached(const Family& family) const override;

private:
    struct Known {
        std::string package;
        std::string version;  // empty: the registry lacked the package
        Family family;
    };

    struct Newest {
        std::string version;
        std::string integrity;  // "sha512-..."
    };

    // `npm view`; tryOnce: without npm's retries.
    Outcome<Newest> newest(const std::string& package, bool tryOnce, std::stop_token stop) const;
    // `npm pack` of that version into folder; the tarball's path once its SHA-512 matched.
    Outcome<std::string> packVerified(const std::string& package, const Newest& newest,
                                      const std::string& folder, const FetchProgress& progress,
                                      std::stop_token stop) const;
    // The dev package's index: the cached one while it is a day old at most, otherwise the
    // registry's newest (the cached one when the registry cannot be reached, with why). A
    // registry that could not be reached is asked again after some minutes or once npm's
    // settings change, and that failure is kept beside the index.
    Outcome<DevIndex> devIndex(std::stop_token stop, std::optional<SourceError>& stale);
    Outcome<DevIndex> fetchDevIndex(std::stop_token stop);
    // The version of the family's package complete in the cache: the listed one, otherwise
    // the newest there.
    std::optional<std::string> cachedVersion(const Family& family) const;
    std::optional<SourceError> fetchPackage(const std::string& package, const Newest& newest,
                                            const std::string& key, const FetchProgress& progress,
                                            std::stop_token stop);

    std::string npm_;
    std::shared_ptr<PackageCache> cache_;
    std::string indexPath_;
    std::map<std::string, Known, std::less<>> known_;  // by family key in lower case
};

}  // namespace zandrel::catalogue::sources
