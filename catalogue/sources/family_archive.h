#pragma once

#include <stop_token>
#include <string>

#include "catalogue/sources/catalogue_source.h"
#include "catalogue/sources/package_cache.h"

namespace zandrel::catalogue::sources {

// The family's archive as the server hands it to lumvane: a ZIP of its font files and its
// licence text (LICENSE-FAMILY.txt), made in the cache from the fetched package and kept
// there, so that the next request (a resumed download, say) is answered from the file.
// The archive appears by one rename once complete; a failure leaves none.
Outcome<std::string> familyArchive(const Family& family, CatalogueSource& source,
                                   const PackageCache& cache, const FetchProgress& progress,
                                   std::stop_token stop);

// The archive's file name in the cache and in the address: the id with ':' as '_'.
std::string familyArchiveName(const Family& family);

}  // namespace zandrel::catalogue::sources
