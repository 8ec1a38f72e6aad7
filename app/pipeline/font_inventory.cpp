#include "app/pipeline/font_inventory.h"

#include <algorithm>
#include <vector>

#include "app/pipeline/face_name_reading.h"
#include "app/pipeline/utf8_text.h"
#include "common/ascii_case.h"
#include "common/folder_walk.h"
#include "common/font_file_names.h"
#include "common/font_store.h"

namespace zandrel::pipeline {
namespace {

bool passes(const std::string& category, const std::string& faceName) {
    if (category == kAllCategory || category == kStoreCategory) {
        return true;
    }
    // Only zh and en get here, as listFonts turns other categories away. A Chinese name gives true
    // == true for zh and true == false for en, so each file falls in exactly one of them.
    return isChineseFaceName(faceName) == (category == kChineseCategory);
}

// Reports the font files among the files; false when stopped.
bool report(const InventorySources& sources, std::vector<std::string> files,
            const std::string& category, std::stop_token stop) {
    std::erase_if(files, [](const std::string& path) { return !isListedFontPath(path); });
    bool stopped = false;
    readFaceNamesInOrder(files, sources.kxgetzitiname,
                         [&](const std::string& path, std::string faceName) {
                             if (stop.stop_requested()) {
                                 stopped = true;
                                 return false;
                             }
                             if (passes(category, faceName)) {
                                 sources.fontListed(faceName, path, stop);
                             }
                             return true;
                         });
    return !stopped;
}

}  // namespace

bool isChineseFaceName(std::string_view faceName) {
    for (const char32_t c : decodeUtf8(faceName)) {
        if (c >= U'\u4E00' && c <= U'\u9FA5') {
            return true;
        }
    }
    return containsIgnoringAsciiCase(faceName, "YaHei");
}

void listFonts(const InventorySources& sources, const std::string& category, std::stop_token stop) {
    // An installation's staging folder holds no font of the store yet.
    const auto storeFiles = [&] {
        return storeEntriesBelow(sources.storeFolder, SymlinkRule::follow,
                                 [](EntryKind kind) { return kind == EntryKind::file; });
    };
    if (category == kStoreCategory) {
        report(sources, storeFiles(), category, stop);
    } else if (category == kAllCategory || category == kChineseCategory ||
               category == kEnglishCategory) {
        if (report(sources, filesBelow(sources.systemFontsFolder), category, stop)) {
            report(sources, storeFiles(), category, stop);
        }
    }
}

}  // namespace zandrel::pipeline
