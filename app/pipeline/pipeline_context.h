#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "fontlib/lumcore.h"
#include "platform/session_fonts.h"

namespace zandrel::pipeline {

// What the pipeline has to tell the page; the program turns each event into its answer.
// Callable from any thread.
struct PipelineEvents {
    // A file of an inventory run with its face name (empty when it has none). A row whose
    // run is stopped before it reaches the page is dropped: rows of a replaced inventory
    // run reach no page.
    std::function<void(const std::string& faceName, const std::string& path, std::stop_token run)>
        fontListed;
    // The end of a deletion request: whether the file went, and the page's token.
    std::function<void(bool deleted, const std::string& token)> fontDeleted;
};

// What the font pipeline takes from the program that runs it. Every member must be set.
struct PipelineContext {
    std::string programFolder;      // with its trailing '/'
    std::string catalogueAddress;   // archive addresses from the page are read against it
    std::string systemFontsFolder;  // listed by the inventory, and fonts may be deleted there
    platform::SessionFontRoots sessionFonts;  // a deleted store font leaves this table
    lumcore_kxgetzitiname_fn kxgetzitiname = nullptr;
    lumcore_meijuziti_fn meijuziti = nullptr;
    // Both called from the download thread; the program hands them to its main loop.
    std::function<void(int position)> setProgress;  // 0-100
    std::function<void()> showProgress;
    PipelineEvents events;
    // A transfer that receives nothing for this long ends its record.
    std::chrono::seconds stallLimit{60};
};

}  // namespace zandrel::pipeline
