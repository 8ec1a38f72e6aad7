#include "app/pipeline/font_inventory.h"

#include <algorithm>

#include "app/pipeline/face_name_reading.h"
#include "app/pipeline/utf8_text.h"
#include "common/ascii_case.h"
#include "common/folder_walk.h"

namespace zandrel::pipeline {
namespace {

bool passes(const std::string& category, const std::string& faceName) {
    if (category == kAllCategory || category == kStoreCategory) {
        return true;
    }
    return isChineseFaceName(faceName) == (category == kChineseCategory);
}

// Reports the files of one folder; false when stopped.
bool report(const InventorySources& sources, const std::string& folder, const std::string& category,
            std::stop_token stop) {
    bool stopped = false;
    readFaceNamesInOrder(filesBelow(folder), sources.kxgetzitiname,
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
    if (category == kStoreCategory) {
        report(sources, sources.storeFolder, category, stop);
    } else if (category == kAllCategory || category == kChineseCategory ||
               category == kEnglishCategory) {
        if (report(sources, sources.systemFontsFolder, category, stop)) {
            report(sources, sources.storeFolder, category, stop);
        }
    }
}

}  // namespace zandrel::pipeline
