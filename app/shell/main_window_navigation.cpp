// The main window's catalogue navigation: the selection group of tabs and link buttons,
// the search, the logo and the layout that follows the view's address.

#include <glib.h>

#include <cstdlib>
#include <utility>

#include "app/shell/main_window.h"
#include "common/names.h"
#include "common/percent_encoding.h"
#include "platform/environment_strings.h"
#include "platform/open_address.h"
#include "platform/registry.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {

struct GroupButton {
    int id;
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

constexpr const char* kFirstPage = "ziti?ly=verarazod";

const GroupButton* groupButton(int id) {
    for (const GroupButton& button : kSelectionGroup) {
        if (button.id == id) {
            return &button;
        }
    }
    return nullptr;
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
    };
    view_->NavigateView(address_.base + kFirstPage);
}

void rg_WoDeZhuChuangKou::markSelected(int buttonId) {
    for (const GroupButton& button : kSelectionGroup) {
        form_.control<forms::PictureButton>(button.id).setEnabled(button.id != buttonId);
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
    markSelected(kTabAll);
    NavigateView(searchAddress(text));
}

void rg_WoDeZhuChuangKou::searchWithEnter() {
    const std::string text = form_.control<forms::Edit>(kSearchBox).text();
    if (!text.empty() && text != kSearchHint) {
        NavigateView(searchAddress(text));
    }
}

}  // namespace zandrel::shell
