#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>

#include "catalogue/family_service.h"
#include "catalogue/preview_budget.h"

namespace zandrel::catalogue {

// What the catalogue page needs of a family's font files before it is installed: a preview
// face cut down to the characters the card shows (GET /api/jiazu/yulan?id=&t=) and the
// family's font files with their licence text (GET /api/jiazu/wenjian?id=). Both read the
// package from the per-user cache; one not there yet is fetched when the preview budget
// allows it, or when the user asked for it (ask=1), else the answer is 409 with kind
// "large", so that scrolling past Noto CJK never downloads 130 MB.
class FamilyPreview {
public:
    FamilyPreview(FamilyService& families, PreviewBudget::Limits limits)
        : families_(families), budget_(limits) {}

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
    PreviewBudget budget_;
};

}  // namespace zandrel::catalogue
