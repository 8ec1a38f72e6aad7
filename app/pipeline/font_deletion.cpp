#include "app/pipeline/font_deletion.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/path_join.h"

namespace zandrel::pipeline {
namespace {

std::optional<std::string> realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// The prefix ends in a slash, so /a/fonts2/x is not below /a/fonts, and the folder itself is not
// below itself.
bool isBelow(const std::string& path, const std::string& folder) {
    const std::string prefix = withTrailingSlash(folder);
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

bool isBelowAny(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (isBelow(path, folder)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> deleteFontInside(const std::string& path,
                                            const std::vector<std::string>& folders) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec || !full.has_filename()) {
        return std::nullopt;
    }
    std::vector<std::string> realFolders;
    for (const std::string& folder : folders) {
        if (auto real = realPath(folder)) {
            realFolders.push_back(*real);
        }
    }
    const auto parent = realPath(full.parent_path().string());
    const auto target = realPath(full.string());
    if (!parent || !target) {
        return std::nullopt;
    }
    // The entry itself goes: a link inside is removed, never what it points to.
    std::string entry = joinPath(*parent, full.filename().string());
    if (!isBelowAny(entry, realFolders) || !isBelowAny(*target, realFolders) ||
        unlink(entry.c_str()) != 0) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace zandrel::pipeline
