#pragma once

#include <memory>
#include <string>

#include "app/shell/catalogue_view.h"
#include "platform/forms.h"

namespace zandrel::shell {

// Numeric ids of the main window's controls.
enum ControlId {
    kBottomLine = 101,
    kRightLine = 102,
    kTopLine = 103,
    kSidebar = 104,
    kLogo = 105,
    kTabEnglish = 106,
    kTabChinese = 107,
    kTabAll = 108,
    kTabPersonal = 109,
    kTabIcons = 110,
    kTabFavourites = 111,
    kTabManage = 112,
    kTabSettings = 113,
    kVersionLabel = 114,
    kResizeGrip = 115,
    kTopBar = 116,
    kWindowButtons = 117,
    kCloseButton = 118,
    kMaximizeButton = 119,
    kMinimizeButton = 120,
    kSearchPanel = 121,
    kSearchBox = 122,
    kSearchButton = 123,
    kProgressBar = 124,
    kDeveloperButton = 125,
    kSubmissionButton = 126,
    kResourcesButton = 127,
    kCatalogueView = 128,
};

enum class WindowState { Normal = 0, NormalCentred = 1, Minimised = 2, Maximised = 3 };
enum class Layout { Catalogue, Login };

inline constexpr const char* kVersionText = "v1.3";
inline constexpr int kDesignWidth = 1150;
inline constexpr int kDesignHeight = 680;
inline constexpr int kRestoredWidth = 1135;

// The borderless main window: a dark sidebar with the logo and eight tabs, a white top bar
// with two link buttons, the search and the window buttons, and the catalogue view.
class rg_WoDeZhuChuangKou {
public:
    explicit rg_WoDeZhuChuangKou(std::string programFolder);

    // Creates the window with its controls, runs the creation steps, centres and shows it.
    void Create();
    forms::Form& form() { return form_; }

    void SetWindowState(WindowState state);
    void ApplyLayout(Layout layout);
    void SetProgress(int position);
    int Progress();
    void ShowDeveloperButton();

private:
    void CreateControls();
    void RunCreationSteps();
    void LayOut(int width, int height);
    void ToggleMaximised();

    std::string programFolder_;
    forms::Form form_;
    WindowState state_ = WindowState::NormalCentred;
    bool restoring_ = false;
    std::unique_ptr<CatalogueView> view_;
};

}  // namespace zandrel::shell
