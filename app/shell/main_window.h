#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/catalogue_view.h"
#include "app/shell/page_protocol.h"
#include "app/shell/settings.h"
#include "platform/forms.h"
#include "platform/tray.h"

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
inline constexpr const char* kSearchHint = "输入关键词搜索";
inline constexpr const char* kSearchPrompt = "请输入关键词搜索";

// The borderless main window: a dark sidebar with the logo and eight tabs, a white top bar
// with two link buttons, the search and the window buttons, and the catalogue view.
class rg_WoDeZhuChuangKou {
public:
    explicit rg_WoDeZhuChuangKou(std::string programFolder);

    // Creates the window with its controls, runs the creation steps, centres and shows it.
    void create();
    forms::Form& form() { return form_; }

    void SetWindowState(WindowState state);
    void ApplyLayout(Layout layout);
    void setProgress(int position);
    void showProgressBar();
    int progress();
    void showDeveloperButton();
    // glrun: gives up the single-instance lock, starts a copy with administrator rights
    // and closes the window.
    void restartElevated();
    // guanbi: shows the text in a message box, then closes the window.
    void showMessageAndClose(const std::string& text);

    // Catalogue navigation (main thread).
    void SelectTab(int buttonId);
    void NavigateView(const std::string& url);
    void OpenInWebBrowser(const std::string& address);
    // The page's answers, through the catalogue view's bridge (any thread, while the
    // window lives).
    const PageAnswers& answers() const { return answers_; }
    const CatalogueAddress& address() const { return address_; }
    // Before create(): the start-up points the window at the catalogue it started.
    CatalogueAddress& address() { return address_; }
    CatalogueView* view() { return view_.get(); }

    // What the window asks of the program around it; connected at start-up.
    struct Handlers {
        // Gives up the single-instance lock before a new copy of the program starts.
        std::function<void()> releaseSingleInstance;
        // Stops the inventory worker and waits for its end, before the window closes.
        std::function<void()> waitForWorkers;
    } handlers;

    // Settings, tray icon and close handling.
    Settings& settings() { return settings_; }
    const forms::TrayIcon& trayIcon() const { return tray_; }
    void ShowTrayIcon();
    void RemoveTrayIcon();
    void handleTrayClick(forms::TrayClick click, int x, int y);
    void handleMenuCommand(int command);
    // Ends the program or, with guanbifs "1", hides it to the tray.
    void handleCloseRequest();

private:
    void showFromTray();
    void createControls();
    void runCreationSteps();
    void fitControlsToSize(int width, int height);
    int viewHeight(int windowHeight) const;
    void toggleMaximised();
    void connectNavigation();
    void markSelected(int buttonId, bool stillClickable = false);
    void followPage(const std::string& address);
    void searchWithButton();
    void searchWithEnter();
    std::string searchAddress(const std::string& text) const;
    std::string referralId() const;
    void destroySoon();

    std::string programFolder_;
    Settings settings_;
    // Outlives the form: destroying the window removes the icon.
    forms::TrayIcon tray_;
    CatalogueAddress address_;
    forms::Form form_;
    WindowState state_ = WindowState::NormalCentred;
    Layout layout_ = Layout::Catalogue;
    bool restoring_ = false;
    bool shownBefore_ = false;
    std::unique_ptr<CatalogueView> view_;
    PageAnswers answers_;
};

}  // namespace zandrel::shell
