#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "app/pipeline/pipeline_context.h"
#include "fontlib/lumcore.h"

namespace zandrel::pipeline {

// The categories of the font-management page.
inline constexpr std::string_view kStoreCategory = "ztgj";  // the store, every file
inline constexpr std::string_view kAllCategory = "all";
inline constexpr std::string_view kChineseCategory = "zh";
inline constexpr std::string_view kEnglishCategory = "en";

struct InventorySources {
    std::string systemFontsFolder;
    std::string storeFolder;
    lumcore_kxgetzitiname_fn kxgetzitiname = nullptr;
    decltype(PipelineEvents::fontListed) fontListed;
};

// True when the face name has a character from U+4E00 to U+9FA5, or "YaHei" in any
// letter case.
bool isChineseFaceName(std::string_view faceName);

// Lists the font files of a category (isListedFontPath: a file that is no font is no row for
// anyone): one fontListed event (face name, path) per listed file, in the
// order of the walk, as soon as its name and those before it are known (names are read on several
// threads, readFaceNamesInOrder). "ztgj" lists the store; "all", "zh" and "en" the system fonts
// folder and then the store, through the category's filter; any other category lists nothing. Ends
// early, between two files, on a stop request.
void listFonts(const InventorySources& sources, const std::string& category, std::stop_token stop);

}  // namespace zandrel::pipeline
