// The main window's catalogue navigation: the selection group of tabs and link buttons,
// the search, the logo and the layout that follows the view's address.

#include <glib.h>

#include <cstdlib>
#include <utility>

#include "app/shell/main_window.h"
#include "common/names.h"
#include "common/percent_encoding.h"
#include "common/text_pieces.h"
#include "platform/environment_strings.h"
#include "platform/open_address.h"
#include "platform/registry.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {

// One row drives everything about a button: connectNavigation wires its click, markSelected sets
// its state and SelectTab builds its address. A new button of the group needs only a new row here.
struct GroupButton {
    int id;
    // Joined by plain concatenation, query included, so the base has to end with a slash.
    const char* path;     // below the catalogue base address
    bool appendsVersion;  // the version label's text goes after the path
};

// The ten buttons of the selection group; exactly one of them is selected.
constexpr GroupButton kSelectionGroup[] = {
    {kTabPersonal, "ziti/ziti/my.html?ly=verarazod", false},
    {kTabAll, "ziti?ly=verarazod&vbb=", true},
    {kTabChinese, "ziti/zh/?ly=verarazod", false},
    {kTabEnglish, "ziti/en/?ly=verarazod", false},
    {kTabIcons, "ziti/ico/?ly=verarazod", false},
    {kTabFavourites, "cang/?ly=verarazod", false},
    {kTabManage, "ziti/ziti/pages.html?ytyp=guanli&ly=verarazod", false},
    {kTabSettings, "ziti/ziti/pages.html?ytyp=shezhi&ly=verarazod&vbb=", true},
    {kSubmissionButton, "ziti/ziti/pages.html?ytyp=tougao&ly=verarazod", false},
    {kResourcesButton, "ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod", false},
};

// The page of kTabAll without its version parameter.
constexpr const char* kFirstPage = "ziti?ly=verarazod";

// Gives null for an id outside the group; otherwise the pointer stays valid, since it points into
// the constant table.
const GroupButton* groupButton(int id) {
    for (const GroupButton& button : kSelectionGroup) {
        if (button.id == id) {
            return &button;
        }
    }
    return nullptr;
}

// Which page an address below the catalogue base shows: its path without a closing "/",
// the info pages told apart by their "ytyp", the search by its "txtiput". Other
// parameters (the version, "ly") do not change the page.
std::string pageOf(std::string_view address) {
    const std::size_t question = address.find('?');
    std::string_view path = address.substr(0, question);
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : address.substr(question + 1);
    for (const std::string_view parameter : splitAt(query, "&")) {
        if (path == "ziti" && parameter.starts_with("txtiput=")) {
            return "search";
        }
        if (path == "ziti/ziti/pages.html" && parameter.starts_with("ytyp=")) {
            return std::string(path) + "?" + std::string(parameter);
        }
    }
    return std::string(path);
}

// The button of the group whose page the address shows; the search results belong to
// 全部字体, as the search button selects it. Pages of no button (a family's page) give 0.
int buttonOfPage(std::string_view address) {
    const std::string page = pageOf(address);
    if (page == "search") {
        return kTabAll;
    }
    for (const GroupButton& button : kSelectionGroup) {
        if (pageOf(button.path) == page) {
            return button.id;
        }
    }
    return 0;
}

}  // namespace

void rg_WoDeZhuChuangKou::connectNavigation() {
    forms::Form& w = form_;
    for (const GroupButton& button : kSelectionGroup) {
        const int id = button.id;
        w.control<forms::PictureButton>(id).onClick = [this, id] { SelectTab(id); };
    }
    w.control<forms::PictureButton>(kSearchButton).onClick = [this] { searchWithButton(); };
    auto& searchBox = w.control<forms::Edit>(kSearchBox);
    searchBox.onActivate = [this] { searchWithEnter(); };
    searchBox.onButtonRelease = [&searchBox] {
        if (searchBox.text() == kSearchHint || searchBox.text() == kSearchPrompt) {
            searchBox.setText("");
        }
    };
    searchBox.onFocusOut = [&searchBox] {
        if (searchBox.text().empty()) {
            searchBox.setText(kSearchHint);
        }
    };
    w.control<forms::Panel>(kLogo).onClick = [this] { OpenInWebBrowser(address_.base); };
    w.control<forms::PushButton>(kDeveloperButton).onClick = [this] {
        view_->showDeveloperTools();
    };
    form_.onShown = [this] {
        // The page may be stale after a while in the tray.
        if (shownBefore_) {
            view_->reload();
        }
        shownBefore_ = true;
    };

    view_->onAddressChanged = [this](const std::string& address) {
        ApplyLayout(address.find(address_.loginDomain) != std::string::npos ? Layout::Login
                                                                            : Layout::Catalogue);
        followPage(address);
    };
    view_->NavigateView(address_.base + kFirstPage);
}

// The selected button is shown disabled and takes no click while its page is shown. On the
// search results 全部字体 is selected but still takes one: it leaves the search for every
// family.
void rg_WoDeZhuChuangKou::markSelected(int buttonId, bool stillClickable) {
    for (const GroupButton& button : kSelectionGroup) {
        auto& control = form_.control<forms::PictureButton>(button.id);
        const bool selected = button.id == buttonId;
        control.setEnabled(!selected || stillClickable);
        control.setSelectedLook(selected && stillClickable);
    }
}

// Links inside the pages (a section's chips, the site's own menu) and the search move to
// other pages too: the selected button is the page's, and the search text stays only on
// the search results.
void rg_WoDeZhuChuangKou::followPage(const std::string& address) {
    if (!address.starts_with(address_.base)) {
        return;
    }
    const std::string_view below = std::string_view(address).substr(address_.base.size());
    const bool searchResults = pageOf(below) == "search";
    int buttonId = buttonOfPage(below);
    // A page of no button (a family's) keeps the selection, no longer clickable.
    for (const GroupButton& button : kSelectionGroup) {
        if (buttonId == 0 && form_.control<forms::PictureButton>(button.id).hasSelectedLook()) {
            buttonId = button.id;
        }
    }
    if (buttonId != 0) {
        markSelected(buttonId, searchResults);
    }
    if (!searchResults) {
        auto& searchBox = form_.control<forms::Edit>(kSearchBox);
        if (searchBox.text() != kSearchHint) {
            searchBox.setText(kSearchHint);
        }
    }
}

void rg_WoDeZhuChuangKou::SelectTab(int buttonId) {
    const GroupButton* button = groupButton(buttonId);
    if (button == nullptr) {
        return;
    }
    if (buttonId == kTabPersonal) {
        const std::string referral = referralId();
        if (!referral.empty()) {
            answers_.referral(referral);
        }
    }
    markSelected(buttonId);
    std::string url = address_.base + button->path;
    if (button->appendsVersion) {
        url += form_.control<forms::Label>(kVersionLabel).text();
    }
    NavigateView(url);
}

// Read afresh at each call. A missing value, a failed read and a value that is not text all come
// back as an empty string, which SelectTab takes as nothing to pass on.
std::string rg_WoDeZhuChuangKou::referralId() const {
    const platform::UserDirs dirs = platform::UserDirs::fromEnvironment();
    std::error_code ec;
    const auto value =
        platform::RegistryStore({dirs.configHome})
            .getValue(std::string(names::kReferralKey), std::string(names::kReferralValue), ec);
    if (!value) {
        return {};
    }
    if (value->type == platform::RegistryType::String) {
        return value->data;
    }
    if (value->type == platform::RegistryType::ExpandString) {
        return platform::expandEnvironmentStrings(value->data);
    }
    return {};
}

void rg_WoDeZhuChuangKou::NavigateView(const std::string& url) {
    view_->NavigateView(url);
}

// Only an exact match with the base is swapped for browserAddress; a page below the base, or any
// address while browserAddress is empty, opens unchanged.
void rg_WoDeZhuChuangKou::OpenInWebBrowser(const std::string& address) {
    // The bundled catalogue answers only its key: the browser gets it first.
    const bool bundled = address == address_.base && !address_.browserAddress.empty();
    platform::openAddress(bundled ? address_.browserAddress : address);
}

// The typed text is encoded, so that "&", "#" or "%" in it search for themselves instead
// of breaking the query.
std::string rg_WoDeZhuChuangKou::searchAddress(const std::string& text) const {
    return address_.base + "ziti/?txtiput=" + percentEncode(text, isUnreservedInUri) +
           "&ly=verarazod";
}

void rg_WoDeZhuChuangKou::searchWithButton() {
    auto& searchBox = form_.control<forms::Edit>(kSearchBox);
    const std::string text = searchBox.text();
    if (text.empty() || text == kSearchHint || text == kSearchPrompt) {
        searchBox.setText(kSearchPrompt);
        return;
    }
    markSelected(kTabAll, true);
    NavigateView(searchAddress(text));
}

// Unlike the button, Enter leaves the group's selection as it is and shows no prompt for an empty
// box.
void rg_WoDeZhuChuangKou::searchWithEnter() {
    const std::string text = form_.control<forms::Edit>(kSearchBox).text();
    if (!text.empty() && text != kSearchHint) {
        NavigateView(searchAddress(text));
    }
}

}  // namespace zandrel::shell
