/*
 * Creates the Debian source and then the npm source, each given the same settings and the same
 * cache pointer; the caller owns the list, whose order is that of the push_back calls.
 */
#include "catalogue/sources/registered_sources.h"

#include "catalogue/sources/debian/debian_source.h"
#include "catalogue/sources/npm/npm_source.h"

namespace zandrel::catalogue::sources {

std::vector<std::unique_ptr<CatalogueSource>> registeredSources(
    const SourceSettings& settings, std::shared_ptr<PackageCache> cache) {
    std::vector<std::unique_ptr<CatalogueSource>> sources;
    sources.push_back(std::make_unique<DebianSource>(settings, cache));
    sources.push_back(std::make_unique<NpmSource>(settings, cache));
    return sources;
}

}  // namespace zandrel::catalogue::sources
