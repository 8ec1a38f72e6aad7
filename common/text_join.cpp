/*
 * Separators depend on the index, not on the text so far, so empty entries keep theirs: "" and "a"
 * give "|a" with "|".
 */
#include "common/text_join.h"

namespace zandrel {

std::string joinWith(const std::vector<std::string>& entries, std::string_view separator) {
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += entries[i];
    }
    return joined;
}

}  // namespace zandrel
