/*
 * Builds the main window and its controls, keeps them fitted to the window's size and layout, and
 * turns window, tray and menu events into state changes. The constructor only connects callbacks;
 * the controls come into being in the form's creation callback, and methods that look one up by
 * its id work only after that. Resizing goes through fitControlsToSize and a change between
 * catalogue and login pages through ApplyLayout, which share layout_ by way of viewHeight. A close
 * request ends the window or hides it, depending on a setting that is read at that moment.
 */
#include "app/shell/main_window.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/shell/page_bridge.h"
#include "app/shell/tray_menu.h"
#include "common/files.h"
#include "common/font_store.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/elevated_start.h"
#include "platform/folder_owner.h"
#include "platform/message_box.h"

namespace zandrel::shell {
namespace {

using forms::Color;
using forms::Cursor;
using forms::PictureSet;
using forms::Rect;

constexpr Color kSidebarColour = Color::hex(0x1C2340);
constexpr Color kWhite = Color::hex(0xFFFFFF);
constexpr Color kButtonFace = Color::hex(0xF0F0F0);
constexpr Color kGripColour = Color::hex(0xE4E4E4);
constexpr Color kVersionColour = Color::hex(0x363E68);
constexpr Color kSearchBackground = Color::hex(0xEAEAEA);
constexpr Color kSearchText = Color::hex(0x808080);
// The top bar's left edge in the catalogue layout; in the login layout ApplyLayout moves it to the
// sidebar's right edge.
constexpr int kTopBarCatalogueX = 235;
constexpr const char* kSearchFont =
    "14pt \"Microsoft YaHei UI\", \"WenQuanYi Micro Hei\", sans-serif";

std::string png(int number) {
    return std::to_string(number) + ".png";
}

// Tabs show n, n+1, n+2 for normal, hover and pressed; disabled (selected) shows n+2.
PictureSet tabPictures(int first) {
    return {png(first), png(first + 1), png(first + 2), png(first + 2)};
}

// Window and link buttons: a for normal, b for the other three states.
PictureSet twoPictures(int normal, int other) {
    return {png(normal), png(other), png(other), png(other)};
}

// One sidebar tab. Each takes three pictures in a row, so firstPicture goes up in steps of three:
// 503 covers 503 to 505 and the next tab starts at 506. The place on screen comes from y alone,
// not from the order in the table: 个人中心 at 68 is the topmost.
struct Tab {
    int id;
    const char* label;
    int y;
    int firstPicture;
};

// Created in this order; the label is carried by the pictures.
constexpr Tab kTabs[] = {
    {kTabEnglish, "英文字体", 260, 503}, {kTabChinese, "中文字体", 196, 506},
    {kTabAll, "全部字体", 132, 509},     {kTabPersonal, "个人中心", 68, 512},
    {kTabIcons, "图形字体", 324, 515},   {kTabFavourites, "我的收藏", 388, 518},
    {kTabManage, "字体管理", 452, 521},  {kTabSettings, "软件设置", 521, 524},
};

}  // namespace

rg_WoDeZhuChuangKou::rg_WoDeZhuChuangKou(std::string programFolder)
    : programFolder_(std::move(programFolder)),
      settings_(programFolder_, platform::UserDirs::fromEnvironment()),
      address_(CatalogueAddress::fromEnvironment()),
      form_("Zandrel", kDesignWidth, kDesignHeight),
      answers_([this](const std::string& function, const std::vector<std::string>& args,
                      std::stop_token stop) {
          // The view is made only with the controls, so an answer that comes before it is dropped.
          if (view_ != nullptr) {
              view_->bridge().RunPageCall(function, args, std::move(stop));
          }
      }) {
    form_.setBackground(kWhite);
    form_.setIconPictures(png(500), png(100));
    // The controls come first, because the creation steps look up the resize grip and fail without
    // it.
    form_.onCreated = [this] {
        createControls();
        runCreationSteps();
    };
    form_.onSizeChanged = [this](int width, int height) { fitControlsToSize(width, height); };
    form_.onCloseRequest = [this] { handleCloseRequest(); };
    settings_.onTrayIcon = [this](bool shown) { shown ? ShowTrayIcon() : RemoveTrayIcon(); };
    tray_.onClick = [this](forms::TrayClick click, int x, int y) { handleTrayClick(click, x, y); };
    tray_.onCommand = [this](int command) { handleMenuCommand(command); };
    // The menu is built anew for each request; when building fails, an empty list is handed over.
    tray_.menuItems = [] {
        rg_TuoPanCaiChanLei menu;
        return menu.build() ? menu.popup() : std::vector<forms::TrayMenuItem>{};
    };
    form_.onStateChanged = [this] {
        // Completes what toggleMaximised began. Other state changes arrive here too, so the flag
        // tells a requested restore from the rest. It is cleared before the calls below, which may
        // change the state again and would otherwise run this block twice. The minimum is lowered
        // before the resize, since a drag of the grip may have raised it to 1150, above the 1135
        // asked for here.
        if (restoring_ && !form_.isMaximized()) {
            restoring_ = false;
            form_.setMinimumSize(kRestoredWidth, kDesignHeight);
            form_.resize(kRestoredWidth, kDesignHeight);
            SetWindowState(WindowState::NormalCentred);
        }
    };
}

// Whoever wants to hear of the window's end must set the form's onDestroyed before this call: the
// handler is moved into the new one and run after the icon is gone. A handler set later would
// replace both.
void rg_WoDeZhuChuangKou::create() {
    // The icon goes with the window, before whoever waits for the window's end hears of it.
    form_.onDestroyed = [this, ended = std::move(form_.onDestroyed)] {
        RemoveTrayIcon();
        if (ended) {
            ended();
        }
    };
    form_.create();
    SetWindowState(WindowState::NormalCentred);
}

void rg_WoDeZhuChuangKou::createControls() {
    forms::Form& w = form_;
    // The three edge lines start with stand-by positions; fitControlsToSize gives them their real
    // place and their thickness of one pixel.
    w.addLabel(kBottomLine, {1133, 141, 10, 10}, "", kButtonFace, kButtonFace);
    w.addLabel(kRightLine, {1133, 120, 10, 10}, "", kButtonFace, kButtonFace);
    w.addLabel(kTopLine, {1133, 101, 10, 10}, "", kButtonFace, kButtonFace);

    forms::Panel& sidebar = w.addPanel(kSidebar, {0, 0, 64, 680}, kSidebarColour);
    forms::Panel& logo = sidebar.addPanel(kLogo, {12, 11, 40, 40}, kSidebarColour);
    logo.setPicture(png(502), true);
    logo.setCursor(Cursor::Hand);
    for (const Tab& tab : kTabs) {
        forms::PictureButton& button =
            sidebar.addPictureButton(tab.id, {0, tab.y, 65, 63}, tabPictures(tab.firstPicture));
        button.setCursor(Cursor::Hand);
        // 全部字体 starts out disabled, which is the selected look, because the first page that
        // connectNavigation opens is its page.
        if (tab.id == kTabAll) {
            button.setEnabled(false);
        }
    }
    // The text is more than decoration: SelectTab reads it back from this label and appends it to
    // the addresses that carry a version.
    sidebar.addLabel(kVersionLabel, {7, 661, 32, 16}, kVersionText, kVersionColour, kSidebarColour);

    forms::Label& grip = w.addLabel(kResizeGrip, {1120, 665, 5, 5}, "", kGripColour, kGripColour);
    grip.setCursor(Cursor::SizeSouthEast);
    grip.onPress = [this] {
        // Dragging never goes below the design size, even after a restore to 1135 wide.
        form_.setMinimumSize(kDesignWidth, kDesignHeight);
        form_.beginResize();
    };

    forms::Panel& topBar = w.addPanel(kTopBar, {kTopBarCatalogueX, 0, 856, 64}, kWhite);
    forms::Panel& windowButtons = topBar.addPanel(kWindowButtons, {788, 8, 59, 18}, kWhite);
    forms::PictureButton& close =
        windowButtons.addPictureButton(kCloseButton, {40, 0, 19, 18}, twoPictures(527, 528));
    forms::PictureButton& maximize =
        windowButtons.addPictureButton(kMaximizeButton, {20, 0, 20, 18}, twoPictures(529, 530));
    forms::PictureButton& minimize =
        windowButtons.addPictureButton(kMinimizeButton, {0, 0, 20, 18}, twoPictures(531, 532));
    for (forms::PictureButton* button : {&close, &maximize, &minimize}) {
        button->setCursor(Cursor::Hand);
    }
    close.onClick = [this] { form_.close(); };
    maximize.onClick = [this] { toggleMaximised(); };
    minimize.onClick = [this] { SetWindowState(WindowState::Minimised); };

    forms::Panel& search = topBar.addPanel(kSearchPanel, {446, 13, 298, 38}, kWhite);
    search.setPicture(png(533), false);
    forms::Edit& searchBox = search.addEdit(kSearchBox, {14, 3, 248, 32});
    searchBox.setStyle(kSearchText, kSearchBackground, kSearchFont);
    searchBox.setText(kSearchHint);
    search.addPictureButton(kSearchButton, {256, 0, 42, 38}, twoPictures(534, 535))
        .setCursor(Cursor::Hand);

    topBar.addProgressBar(kProgressBar, {0, 62, 344, 2});
    // Stays hidden until showDeveloperButton is called.
    topBar.addPushButton(kDeveloperButton, {829, 24, 10, 10}, "\u00B7").setVisible(false);
    topBar.addPictureButton(kSubmissionButton, {5, 2, 214, 58}, twoPictures(536, 537))
        .setCursor(Cursor::Hand);
    topBar.addPictureButton(kResourcesButton, {223, 2, 184, 58}, twoPictures(538, 539))
        .setCursor(Cursor::Hand);

    // Comes after the buttons and the search box, as connectNavigation looks those up, sets the
    // view's address callback and opens the first page. The constructor may throw a StartupError,
    // and then view_ stays null.
    view_ = std::make_unique<CatalogueView>(w.addViewSlot(kCatalogueView, {62, -2, 1066, 680}),
                                            programFolder_, address_);
    connectNavigation();
}

void rg_WoDeZhuChuangKou::runCreationSteps() {
    form_.control<forms::Label>(kResizeGrip).setColors(kGripColour, kGripColour);
    // The store folders; a failure shows later, where they are used. Only folders made
    // now are handed to the program folder's owner.
    const FontStore store{programFolder_};
    for (const std::string& folder : {store.workFolder(), store.storeFolder()}) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::error_code ec;
            files::createFolders(folder, ec, 0755);
            if (!ec) {
                platform::giveToFolderOwner(folder);
            }
        }
    }
    // Of the settings only the tray icon applies at start.
    if (settings_.read(kShowIconKey) == "1") {
        ShowTrayIcon();
    }
}

// Places everything from the new size and the controls' present rectangles, so it keeps the top
// bar's left edge and serves both layouts. At 1150 by 680 in the catalogue layout the bar starts
// at 235 and is 915 wide, and the window buttons go to 915 - 59 - 8 = 848 within it.
void rg_WoDeZhuChuangKou::fitControlsToSize(int width, int height) {
    forms::Form& w = form_;
    auto& grip = w.control<forms::Label>(kResizeGrip);
    auto& sidebar = w.control<forms::Panel>(kSidebar);
    auto& view = w.control<forms::ViewSlot>(kCatalogueView);
    auto& topBar = w.control<forms::Panel>(kTopBar);
    auto& windowButtons = w.control<forms::Panel>(kWindowButtons);
    auto& version = w.control<forms::Label>(kVersionLabel);

    grip.move(width - grip.rect().width, height - grip.rect().height);
    sidebar.resize(sidebar.rect().width, height);
    // The view starts at 62, two pixels under the 64 wide sidebar. At a width of 1150 it becomes
    // 1150 - 64 + 3 = 1089 wide and ends at 1151, one pixel past the window, so no gap shows at
    // the right.
    view.resize(width - sidebar.rect().width + 3, viewHeight(height));
    const Rect bar = {topBar.rect().x, topBar.rect().y, width - topBar.rect().x,
                      topBar.rect().height};
    topBar.setRect(bar);
    windowButtons.move(bar.width - windowButtons.rect().width - 8, windowButtons.rect().y);
    auto& progress = w.control<forms::ProgressBar>(kProgressBar);
    progress.resize(bar.width, progress.rect().height);
    w.control<forms::Label>(kTopLine).setRect({bar.x, 0, bar.width, 1});
    w.control<forms::Label>(kBottomLine).setRect({bar.x, height - 1, bar.width, 1});
    w.control<forms::Label>(kRightLine).setRect({width - 1, 0, 1, height});
    // Three pixels above the bottom: at a height of 680 that is 680 - 16 - 3 = 661, the place it
    // was created at.
    version.move(version.rect().x, height - version.rect().height - 3);
}

// Runs on each address change of the view. For login pages the bar reaches to the sidebar and the
// view begins below it; otherwise the bar starts at 235 and the view runs up behind it. In a
// window 1150 wide the bar is 1086 wide for a login and 915 for the catalogue.
void rg_WoDeZhuChuangKou::ApplyLayout(Layout layout) {
    forms::Form& w = form_;
    const int width = w.width();
    auto& sidebar = w.control<forms::Panel>(kSidebar);
    auto& topBar = w.control<forms::Panel>(kTopBar);
    auto& view = w.control<forms::ViewSlot>(kCatalogueView);
    const int barX = layout == Layout::Login ? sidebar.rect().width : kTopBarCatalogueX;
    topBar.setRect({barX, topBar.rect().y, width - barX, topBar.rect().height});
    // Must be set before viewHeight is called below, which chooses the height by it.
    layout_ = layout;
    view.setRect({view.rect().x, layout == Layout::Login ? topBar.rect().height : -2,
                  view.rect().width, viewHeight(w.height())});

    const int barWidth = topBar.rect().width;
    w.control<forms::Label>(kTopLine).setRect({barX, 0, barWidth, 1});
    auto& progress = w.control<forms::ProgressBar>(kProgressBar);
    progress.resize(barWidth, progress.rect().height);
    auto& windowButtons = w.control<forms::Panel>(kWindowButtons);
    windowButtons.move(barWidth - windowButtons.rect().width - 8, windowButtons.rect().y);
}

// Below the top bar the view is cut to the visible part: a view that runs past the
// window's bottom leaves a blank band under the bar.
int rg_WoDeZhuChuangKou::viewHeight(int windowHeight) const {
    if (layout_ == Layout::Login) {
        return windowHeight - form_.control<forms::Panel>(kTopBar).rect().height;
    }
    // The view starts at -2 here, so a window 680 high gives 683 and the view ends at 681, one
    // pixel past the bottom.
    return windowHeight + 3;
}

void rg_WoDeZhuChuangKou::SetWindowState(WindowState state) {
    // The state is noted even while the window is not visible, but the form is then left alone.
    // Code that brings the window back must therefore show it before calling this.
    state_ = state;
    if (!form_.isVisible()) {
        return;
    }
    switch (state) {
        case WindowState::Normal:
            form_.restore();
            break;
        case WindowState::NormalCentred:
            // Centring is meant for a window of normal size, so a minimised or maximised one is
            // restored first; a normal one is only moved.
            if (form_.isMinimized() || form_.isMaximized()) {
                form_.restore();
            }
            form_.centreOnMonitor();
            break;
        case WindowState::Minimised:
            form_.minimize();
            break;
        case WindowState::Maximised:
            form_.maximize();
            break;
    }
}

void rg_WoDeZhuChuangKou::toggleMaximised() {
    // Maximising takes effect through SetWindowState at once, while restoring is finished in the
    // state callback. The flag is set before unmaximize, so that the callback finds it however
    // soon it comes.
    if (form_.isMaximized()) {
        // The window manager restores asynchronously; size and centre once it has.
        restoring_ = true;
        form_.unmaximize();
    } else {
        SetWindowState(WindowState::Maximised);
    }
}

void rg_WoDeZhuChuangKou::setProgress(int position) {
    form_.control<forms::ProgressBar>(kProgressBar).setPosition(position);
}

void rg_WoDeZhuChuangKou::showProgressBar() {
    form_.control<forms::ProgressBar>(kProgressBar).setVisible(true);
}

int rg_WoDeZhuChuangKou::progress() {
    return form_.control<forms::ProgressBar>(kProgressBar).position();
}

void rg_WoDeZhuChuangKou::showDeveloperButton() {
    form_.control<forms::PushButton>(kDeveloperButton).setVisible(true);
}

// The new copy must not find this one still holding the lock, so it goes first; the
// window goes whether or not the copy could start, and why it did not is said on stderr.
void rg_WoDeZhuChuangKou::restartElevated() {
    // The handlers are optional, and calling an empty std::function would throw.
    if (handlers.releaseSingleInstance) {
        handlers.releaseSingleInstance();
    }
    std::error_code ec;
    if (!platform::startElevated(joinPath(programFolder_, names::kMainProgram), ec)) {
        std::fprintf(stderr, "zandrel: no copy with administrator rights: %s\n",
                     ec.message().c_str());
    }
    destroySoon();
}

void rg_WoDeZhuChuangKou::showMessageAndClose(const std::string& text) {
    forms::showMessageBox("信息:", text, forms::MessageIcon::None, forms::MessageButtons::Ok,
                          &form_);
    destroySoon();
}

// The page's call is still waiting for its answer: the window goes right after it.
void rg_WoDeZhuChuangKou::destroySoon() {
    // The close mode is not read on this way out: the window goes even when the user chose to hide
    // it to the tray on closing.
    form_.destroyLater();
}

void rg_WoDeZhuChuangKou::ShowTrayIcon() {
    tray_.show(png(500), "Zandrel");
}

void rg_WoDeZhuChuangKou::RemoveTrayIcon() {
    tray_.remove();
}

void rg_WoDeZhuChuangKou::handleCloseRequest() {
    RemoveTrayIcon();
    // Only "1" hides the window; a missing or different value ends it. The workers are waited for
    // before destroy, while the window still exists.
    if (settings_.read(kCloseModeKey) != "1") {
        // Running work is stopped; only the file being written is waited for.
        if (handlers.waitForWorkers) {
            handlers.waitForWorkers();
        }
        form_.destroy();
        return;
    }
    // Shown whatever the icon setting says, because the icon is the way back to a hidden window.
    ShowTrayIcon();
    // Hidden without a tray to bring it back, the program could not be reached again.
    if (forms::TrayIcon::hostPresent()) {
        form_.hide();
    } else {
        SetWindowState(WindowState::Minimised);
    }
}

void rg_WoDeZhuChuangKou::showFromTray() {
    // Shown first, since SetWindowState does nothing to an invisible form.
    form_.show();
    SetWindowState(WindowState::Normal);
}

void rg_WoDeZhuChuangKou::handleTrayClick(forms::TrayClick click, int x, int y) {
    switch (click) {
        case forms::TrayClick::Left:
            // A single left click is ignored; the window comes back on a double click.
            break;
        case forms::TrayClick::DoubleLeft:
            showFromTray();
            break;
        case forms::TrayClick::Right: {
            rg_TuoPanCaiChanLei menu;
            if (menu.build()) {
                // The menu opens a little away from the pointer: a click at 100, 20 puts it at
                // 103, 23.
                tray_.popupMenu(menu.popup(), x + 3, y + 3);
            }
            break;
        }
    }
}

void rg_WoDeZhuChuangKou::handleMenuCommand(int command) {
    switch (command) {
        case rg_TuoPanCaiChanLei::kShowWindow:
            showFromTray();
            break;
        case rg_TuoPanCaiChanLei::kOpenSettings:
            // The window is brought back before the tab is chosen, so the settings page is opened
            // in a visible window.
            showFromTray();
            SelectTab(kTabSettings);
            break;
        case rg_TuoPanCaiChanLei::kOpenWebSite:
            // Passing exactly the base address matters: OpenInWebBrowser compares against it to
            // open the bundled catalogue's key page instead, when there is one.
            OpenInWebBrowser(address_.base);
            break;
        case rg_TuoPanCaiChanLei::kCloseProgram:
            // At once: neither the close mode nor running work is consulted.
            form_.destroy();
            break;
        default:
            break;
    }
}

}  // namespace zandrel::shell
