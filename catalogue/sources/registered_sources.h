#pragma once

#include <memory>
#include <vector>

#include "catalogue/sources/catalogue_source.h"
#include "catalogue/sources/package_cache.h"

namespace zandrel::catalogue::sources {

// Every source the catalogue offers, in the order the page lists them. A new source is a
// file or folder of its own beside these and one line in registered_sources.cpp.
// They share the one per-user package cache.
std::vector<std::unique_ptr<CatalogueSource>> registeredSources(
    const SourceSettings& settings, std::shared_ptr<PackageCache> cache);

}  // namespace zandrel::catalogue::sources
