#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "fontlib/lumcore.h"

namespace zandrel::pipeline {

// Runs a function of the page's script object with text arguments; callable from any
// thread. The caller quotes and escapes the arguments. A call whose stop token is raised
// before it reaches the page is dropped: rows of a replaced inventory run reach no page.
using PageCall = std::function<void(const std::string& function,
                                    const std::vector<std::string>& args, std::stop_token stop)>;

// What the font pipeline takes from the program that runs it. Every member must be set.
struct PipelineContext {
    std::string programFolder;      // with its trailing '/'
    std::string catalogueAddress;   // archive addresses from the page are read against it
    std::string systemFontsFolder;  // listed by the inventory, and fonts may be deleted there
    lumcore_kxgetzitiname_fn kxgetzitiname = nullptr;
    lumcore_meijuziti_fn meijuziti = nullptr;
    // Both called from the download thread; the program hands them to its main loop.
    std::function<void(int position)> setProgress;  // 0-100
    std::function<void()> showProgress;
    PageCall runPageCall;
    // A transfer that receives nothing for this long ends its record.
    std::chrono::seconds stallLimit{60};
};

}  // namespace zandrel::pipeline
