#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/accounts.h"
#include "catalogue/font_catalogue.h"

namespace zandrel::catalogue {

// Where the two faces of the site answer, as scheme://host:port.
struct Origins {
    std::string catalogue;
    std::string login;
};

// Who looks at a catalogue page.
struct Viewer {
    std::optional<Account> account;
    std::set<std::string> favourites;
};

// What the login page shows.
struct LoginView {
    std::string error;
    std::string name;
    std::string referral;
    std::optional<std::string> signedInAs;  // the login service's own session
};

// What became of a submission the submission page answers.
struct SubmissionNotice {
    enum class Kind { None, Incomplete, Saved, Unsaved };
    Kind kind = Kind::None;
    std::string fontName;  // the submitted font's name, when saved
    int number = 0;        // its registration number, when saved
};

// The site's pages as HTML documents. Every text that comes from a request, an account or
// the manifest is escaped on the way in.
class SitePages {
public:
    // Reads the layout and the page templates; throws std::runtime_error when one is missing.
    // sourceTitles: the font sources the catalogue lists, which every page's footer names.
    SitePages(const FontCatalogue& catalogue, const std::string& templateFolder, Origins origins,
              const std::vector<std::string>& sourceTitles);

    // "" for all fonts, or "zh", "en", "ico".
    std::string fontSection(std::string_view section, const Viewer& viewer) const;
    std::string searchResults(std::string_view text, const Viewer& viewer) const;
    std::string favourites(const Viewer& viewer) const;
    // One family of the sources: styles, licence, version, source, sizes (drawn by the page).
    std::string family(std::string_view id, const Viewer& viewer) const;
    std::string personalCentre(const Viewer& viewer, bool ticketRefused) const;
    std::string login(const LoginView& view) const;
    std::string management() const;
    std::string settings() const;
    std::string submission(const SubmissionNotice& notice) const;
    std::string resources() const;
    std::string notFound() const;

    const Origins& origins() const { return origins_; }

private:
    struct Page {
        std::string key;  // marks the page for the script and the navigation
        std::string title;
        std::string head;
        std::string content;
    };
    using Values = std::map<std::string, std::string, std::less<>>;
    // The template of templates/NAME.html with its values filled in; without values, as it is.
    std::string fill(std::string_view name, const Values& values = {}) const;
    std::string noticePart(std::string_view kind, std::string_view text) const;
    std::string render(const Page& page) const;
    std::string navigation(std::string_view current) const;
    std::string fontFaces(const std::vector<const FontRecord*>& fonts) const;
    std::string fontGrid(const std::vector<const FontRecord*>& fonts, const Viewer& viewer) const;
    std::string fontCard(const FontRecord& font, bool favourite) const;
    struct CataloguePreset {
        std::string text;
        std::string language;
        std::string category;
    };
    std::string familyCatalogue(const CataloguePreset& preset, const Viewer& viewer) const;
    std::string bundledPicks(const std::vector<const FontRecord*>& fonts,
                             const Viewer& viewer) const;
    std::string sectionChips(std::string_view current) const;
    std::string pageHeading(std::string_view title, std::string_view lead,
                            std::string_view count) const;
    std::string link(std::string_view path) const;

    const FontCatalogue& catalogue_;
    Origins origins_;
    std::string sources_;  // the footer's names of the sources, as markup
    Values templates_;     // by name: "layout", "guanli", "parts/font_card", ...
};

// Catalogue paths, below the catalogue's origin.
inline constexpr std::string_view kAllFontsPath = "/ziti?ly=verarazod";
inline constexpr std::string_view kPersonalCentrePath = "/ziti/ziti/my.html?ly=verarazod";
inline constexpr std::string_view kFavouritesPath = "/cang/?ly=verarazod";
inline constexpr std::string_view kManagementPath =
    "/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod";
inline constexpr std::string_view kSettingsPath = "/ziti/ziti/pages.html?ytyp=shezhi&ly=verarazod";
inline constexpr std::string_view kSubmissionPath =
    "/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod";
inline constexpr std::string_view kResourcesPath = "/ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod";

}  // namespace zandrel::catalogue
