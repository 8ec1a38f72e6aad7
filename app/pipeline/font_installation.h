#pragma once

#include <string>

#include "common/font_store.h"
#include "fontlib/lumcore.h"

namespace zandrel::pipeline {

// Installs a downloaded archive: extracts it, deletes it, stores the fonts meijuziti finds
// flat in the store (a name already taken, in any letter case, keeps the stored file),
// hands the stored files to lumload through an activation list and deletes the extraction
// folder. A failed extraction keeps the archive. An archive without fonts keeps its
// folder; a lone file in it is an installer, started only with a trusted signature.
void installFontArchive(const FontStore& store, lumcore_meijuziti_fn meijuziti,
                        const std::string& archivePath);

}  // namespace zandrel::pipeline
