#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>

#include "catalogue/family_service.h"

namespace zandrel::catalogue {

// What the catalogue page needs of a family's font files before it is installed: a preview
// face cut down to the characters the card shows (GET /api/jiazu/yulan?id=&t=) and the
// family's font files with their licence text (GET /api/jiazu/wenjian?id=). Both fetch the package
// into the per-user cache when it is small; a larger one is read only once it has been fetched for
// an installation, so that scrolling past Noto CJK never downloads 130 MB.
class FamilyPreview {
public:
    explicit FamilyPreview(FamilyService& families) : families_(families) {}

    void preview(const httplib::Request& request, httplib::Response& response);
    void files(const httplib::Request& request, httplib::Response& response);

private:
    // The family's files from the cache or a fetch; the status and answer to send on failure.
    struct Files {
        std::optional<sources::FetchedFamily> fetched;
        std::optional<sources::Family> family;
        int status = 200;
        std::string error;  // JSON body when fetched is empty
    };
    Files filesOf(const httplib::Request& request);

    FamilyService& families_;
};

// Packages up to this size are fetched for a preview (most of the archive's are far below).
inline constexpr std::uint64_t kPreviewFetchBytes = 8 * 1024 * 1024;

}  // namespace zandrel::catalogue
