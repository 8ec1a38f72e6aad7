#pragma once

#include <stop_token>
#include <string>

#include "common/font_store.h"
#include "fontlib/lumcore.h"

namespace zandrel::pipeline {

enum class Installation {
    Done,          // extracted; the archive is gone
    NotExtracted,  // the archive could not be extracted, or its fonts not brought to disk,
                   // and stays
    Stopped,       // the stop request came first; the archive stays, no extraction folder
};

// Installs a downloaded archive: extracts it once, into a staging folder of the store
// (StagingFolder), brings the fonts meijuziti finds there to disk and renames them flat into
// the store (a name already taken, in any letter case, keeps the stored file), hands the
// stored files to lumload through an activation list (deleting the archive meanwhile) and
// deletes the staging folder. Staging folders that crashed installations left are deleted
// first. An archive without fonts keeps its extraction folder in the work folder; a lone file in it
// is an installer, started only with a trusted signature. The stop request is checked
// between files: the fonts stored so far are activated, the rest waits for the archive to
// be installed again.
Installation installFontArchive(const FontStore& store, lumcore_meijuziti_fn meijuziti,
                                const std::string& archivePath, std::stop_token stop = {});

}  // namespace zandrel::pipeline
