#include "activator/list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/names.h"
#include "common/text_pieces.h"

namespace zandrel::activator {

std::string commandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

// A plain byte search is exact in UTF-8: the ASCII bytes of the marker and of "||" never
// occur inside a multi-byte character, so no match can start in the middle of one.
std::string listFileName(std::string_view commandLine) {
    const auto marker = commandLine.find(names::kListMarker);
    if (marker == std::string_view::npos) {
        return {};
    }
    return std::string(commandLine.substr(marker + names::kListMarker.size()));
}

std::string readListText(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return {};
    }
    std::string content;
    files::readAll(fd.get(), content);  // a failed read keeps what came before it
    return content.substr(0, content.find('\0'));
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string_view> pieces = splitAt(text, names::kListSeparator);
    if (pieces.back().empty()) {
        pieces.pop_back();  // what the last separator ended, or an empty list
    }
    return {pieces.begin(), pieces.end()};
}

}  // namespace zandrel::activator
