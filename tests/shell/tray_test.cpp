/*
 * Drives a real main window and tray icon through GTK and checks what the user would meet: the
 * icon and its tooltip, the popup menu and the window's state. The helpers find GTK's own widgets
 * by walking its list of toplevels. The fixture brings up a tray host first; open() then builds a
 * window from an ini text, and closeToTray() takes it to the hidden state that several tests start
 * from. Many effects arrive through the main loop, so the tests pump events until a condition
 * holds.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After gtest: X11's macros (None, Bool) would break its declarations.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "app/shell/main_window.h"
#include "platform/tray.h"
#include "tests/shell/stand_in_browser.h"
#include "tests/shell/tray_host.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::drainEvents;
using test::pumpUntil;

namespace {

// The toolkit's top-level windows of one type, e.g. "GtkTrayIcon" (the icon's plug).
std::vector<GtkWidget*> toplevels(std::string_view typeName) {
    std::vector<GtkWidget*> found;
    // The list is the caller's to free, but it holds no reference to the widgets: the returned
    // pointers last only as long as their windows.
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // Compares the exact type, not the ancestry: "GtkWindow" leaves out a GtkTrayIcon although
        // that type derives from GtkWindow.
        if (typeName == G_OBJECT_TYPE_NAME(widget)) {
            found.push_back(widget);
        }
    }
    g_list_free(all);
    return found;
}

// With no icon or several, the result is a text such as "(0 icons)", so a failed comparison prints
// the count.
std::string iconTooltip() {
    const auto icons = toplevels("GtkTrayIcon");
    if (icons.size() != 1) {
        return "(" + std::to_string(icons.size()) + " icons)";
    }
    // GTK returns a copy to free, or null without a tooltip; a std::string must not be built from
    // null.
    gchar* text = gtk_widget_get_tooltip_text(icons.front());
    std::string tooltip = text != nullptr ? text : "";
    g_free(text);
    return tooltip;
}

// The open popup menu, if any.
GtkMenu* openMenu() {
    // GTK wraps a popup menu in a plain GtkWindow that may outlast the popup, so only a mapped one
    // counts as open.
    for (GtkWidget* window : toplevels("GtkWindow")) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (gtk_widget_get_mapped(window) && child != nullptr && GTK_IS_MENU(child)) {
            return GTK_MENU(child);
        }
    }
    return nullptr;
}

std::vector<GtkWidget*> menuItems(GtkMenu* menu) {
    std::vector<GtkWidget*> items;
    // Only the list is freed; the items still belong to the menu and must not be used after it is
    // gone.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = children; item != nullptr; item = item->next) {
        items.push_back(GTK_WIDGET(item->data));
    }
    g_list_free(children);
    return items;
}

std::string itemText(GtkWidget* item) {
    return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

class TrayTest : public ::testing::Test {
protected:
    explicit TrayTest(bool withTray = true) : withTray_(withTray) {}

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // display or its tray.
        ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
        if (!withTray_) {
            // The tray of a test before may take a moment to be gone from the display.
            ASSERT_TRUE(pumpUntil([] { return !forms::TrayIcon::hostPresent(); }));
            return;
        }
        // Hiding to the tray needs a tray that shows the icon.
        host_ = std::make_unique<test::TrayHost>();
        ASSERT_TRUE(host_->started()) << "trayer is needed (scripts/install-deps.sh)";
        // A started host may not have claimed the tray yet, so wait until the toolkit sees it too.
        ASSERT_TRUE(pumpUntil([] { return forms::TrayIcon::hostPresent(); }));
    }

    // A main window on a program folder of its own, with the given settings file.
    rg_WoDeZhuChuangKou& open(const std::string& settingsFile = "") {
        // The counter gives "program1/", "program2/" and so on, so settings from one round of a
        // loop cannot leak into the next. The final slash is needed because file names are
        // appended directly.
        const std::string folder = xdg_.makeFolder("program" + std::to_string(++windows_)) + "/";
        if (!settingsFile.empty()) {
            test::writeFile(folder + "vizoze.ini", settingsFile);
        }
        // The new window is constructed before the assignment destroys the previous one.
        // References from earlier open() calls dangle afterwards.
        window_ = std::make_unique<rg_WoDeZhuChuangKou>(folder);
        // Reset after the swap, so calls made while the old window goes away are not counted for
        // the new one.
        waited_ = 0;
        window_->handlers.waitForWorkers = [this] {
            EXPECT_TRUE(window_->form().exists()) << "the window goes after the workers";
            ++waited_;
        };
        window_->create();
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(pumpUntil([&] { return window_->form().isVisible(); }));
        return *window_;
    }

    // Closes the window with its close button; with guanbifs "1" it goes to the tray.
    void closeToTray() {
        // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        window_->form().control<forms::PictureButton>(kCloseButton).click();
        ASSERT_TRUE(pumpUntil([&] { return !window_->form().isVisible(); }));
        ASSERT_TRUE(window_->form().exists());
        ASSERT_TRUE(window_->trayIcon().isShown());
    }

    // Members are destroyed in reverse order: the window goes before the tray host, and both
    // before the folders they were given.
    test::TempXdg xdg_;
    bool withTray_;
    std::unique_ptr<test::TrayHost> host_;
    int windows_ = 0;
    std::unique_ptr<rg_WoDeZhuChuangKou> window_;
    // Calls of waitForWorkers since the last open().
    int waited_ = 0;
};

// Without showico there is no icon at start; it appears with the first close.
constexpr const char* kHideToTray = "[winfrom]\nguanbifs=1\n";

}  // namespace

TEST_F(TrayTest, TheIconShowsAtStartOnlyWhenShowicoIsOne) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"[winfrom]\nshowico=1\n", true},
        {"[winfrom]\nshowico=0\n", false},
        {"[winfrom]\nguanbifs=1\n", false},
    };
    for (const auto& [file, shown] : cases) {
        SCOPED_TRACE(file);
        open(file);
        EXPECT_EQ(window_->trayIcon().isShown(), shown);
        // Without an icon, iconTooltip() would return "(0 icons)".
        if (shown) {
            EXPECT_EQ(iconTooltip(), "Zandrel");
        }
    }
}

TEST_F(TrayTest, CloseEndsTheProgramOrHidesItToTheTray) {
    struct Case {
        const char* file;
        bool hidesToTray;
    };
    // guanbifs alone decides: showico=1 does not keep the program running, and showico=0 does not
    // stop the icon from appearing on a hiding close.
    const Case cases[] = {
        {"", false},
        {"[winfrom]\nshowico=1\n", false},
        {"[winfrom]\nguanbifs=0\nshowico=1\n", false},
        {kHideToTray, true},
        {"[winfrom]\nguanbifs=1\nshowico=0\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        rg_WoDeZhuChuangKou& window = open(c.file);
        window.form().control<forms::PictureButton>(kCloseButton).click();
        if (c.hidesToTray) {
            ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
            EXPECT_TRUE(window.form().exists());
            EXPECT_TRUE(window.trayIcon().isShown());
            EXPECT_EQ(waited_, 0);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !window.form().exists(); }));
            EXPECT_FALSE(window.trayIcon().isShown());
            // Looks at GTK's own list as well, so an icon widget left behind fails even if
            // isShown() is false.
            EXPECT_TRUE(toplevels("GtkTrayIcon").empty());
            EXPECT_EQ(waited_, 1);
        }
    }
}

TEST_F(TrayTest, PageSettingsSwitchTheIconAtOnceExceptTheCloseMode) {
    rg_WoDeZhuChuangKou& window = open();
    Settings& settings = window.settings();
    settings.handleXiepeizhi("showico", "1");
    EXPECT_TRUE(window.trayIcon().isShown());
    // An empty value turns the icon off, just as "0" does.
    settings.handleXiepeizhi("showico", "");
    EXPECT_FALSE(window.trayIcon().isShown());
    settings.handleXiepeizhi("guanbifs", "1");
    EXPECT_FALSE(window.trayIcon().isShown()) << "not before the next close";
    // With showico explicitly off, the close below shows that guanbifs still brings the icon up.
    settings.handleXiepeizhi("showico", "0");
    ASSERT_NO_FATAL_FAILURE(closeToTray());
}

TEST_F(TrayTest, DoubleClickShowsTheWindowInTheNormalStateAndASingleClickDoesNothing) {
    rg_WoDeZhuChuangKou& window = open(kHideToTray);
    // Maximised before hiding, so that the double click has a state to undo.
    window.form().maximize();
    ASSERT_TRUE(pumpUntil([&] { return window.form().isMaximized(); }));
    ASSERT_NO_FATAL_FAILURE(closeToTray());

    window.handleTrayClick(forms::TrayClick::Left, 10, 10);
    // Nothing should happen here, so there is no condition to wait for; pending events are run
    // before looking.
    drainEvents();
    EXPECT_FALSE(window.form().isVisible());
    EXPECT_EQ(openMenu(), nullptr);

    window.handleTrayClick(forms::TrayClick::DoubleLeft, 10, 10);
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));
    EXPECT_TRUE(pumpUntil([&] { return !window.form().isMaximized(); }));
    EXPECT_TRUE(window.trayIcon().isShown()) << "the icon stays until the next close";
}

TEST_F(TrayTest, MenuCommands) {
    struct Case {
        int command;
        bool visible;
        bool exists;
        bool settingsTab;
        bool webSite;
    };
    // For example, 20004 leaves the window hidden with its icon and opens the web site, while
    // 20003 ends both form and icon.
    const Case cases[] = {
        {20001, true, true, false, false},
        {20002, true, true, true, false},
        {20004, false, true, false, true},
        {20003, false, false, false, false},  // even though closing would hide to the tray
    };
    test::StandInBrowser browser(xdg_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        rg_WoDeZhuChuangKou& window = open(kHideToTray);
        ASSERT_NO_FATAL_FAILURE(closeToTray());
        // One browser serves all the cases and its record carries over, so each case compares with
        // the text from before its command.
        const std::string openedBefore = browser.opened();
        window.handleMenuCommand(c.command);
        drainEvents();
        // For 20003 and 20004 the window is hidden already and this holds at once; drainEvents()
        // above gives their effects time to happen.
        EXPECT_TRUE(pumpUntil([&] { return window.form().isVisible() == c.visible; }));
        EXPECT_EQ(window.form().exists(), c.exists);
        EXPECT_EQ(window.trayIcon().isShown(), c.exists);
        if (c.exists) {
            // The button of the current tab is disabled, so a disabled settings button means that
            // the settings tab is open.
            EXPECT_EQ(!window.form().control<forms::PictureButton>(kTabSettings).isEnabled(),
                      c.settingsTab);
        }
        if (c.webSite) {
            EXPECT_TRUE(pumpUntil([&] { return browser.opened() != openedBefore; }));
        } else {
            EXPECT_EQ(browser.opened(), openedBefore);
        }
        // Even 20003 ends the form without this call, unlike the close button, which makes one.
        EXPECT_EQ(waited_, 0);
    }
}

TEST_F(TrayTest, RightClickOpensTheFourItemsBelowRightOfThePointer) {
    rg_WoDeZhuChuangKou& window = open(kHideToTray);
    ASSERT_NO_FATAL_FAILURE(closeToTray());
    window.handleTrayClick(forms::TrayClick::Right, 300, 200);
    GtkMenu* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (menu = openMenu()) != nullptr; }));
    const auto items = menuItems(menu);
    std::vector<std::string> texts;
    for (GtkWidget* item : items) {
        texts.push_back(itemText(item));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"显示窗口", "软件设置", "Zandrel官网", "关闭软件"}));
    // Declared outside the wait so that a failure prints the last position seen. The click at 300,
    // 200 must put the menu's corner 3 pixels further each way, at 303, 203.
    int x = 0;
    int y = 0;
    ASSERT_TRUE(pumpUntil([&] {
        gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu))), &x,
                              &y);
        return x == 303 && y == 203;
    })) << x
        << "," << y;

    // Item 1 is the second entry, the settings; TRUE makes GTK close the menu as well.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), items[1], TRUE);
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));
    EXPECT_FALSE(window.form().control<forms::PictureButton>(kTabSettings).isEnabled());
    EXPECT_TRUE(pumpUntil([] { return openMenu() == nullptr; }));
}

TEST_F(TrayTest, TooltipIsCutAt126CharactersAndAMissingPictureRemovesTheIcon) {
    forms::TrayIcon tray;
    std::string long_;
    // Each character takes three bytes in UTF-8, so the expected 126 characters are 378 bytes; a
    // cut counted in bytes would fail.
    for (int i = 0; i < 130; ++i) {
        long_ += "字";
    }
    std::string cut;
    for (int i = 0; i < 126; ++i) {
        cut += "字";
    }
    tray.show("500.png", long_);
    EXPECT_EQ(iconTooltip(), cut);
    // The explicit length 8 keeps the embedded NUL in the string; the tooltip must end there.
    tray.show("500.png", std::string("Zan\0drel", 8));
    EXPECT_EQ(iconTooltip(), "Zan");
    tray.show("no such picture.png", "Zandrel");
    EXPECT_FALSE(tray.isShown());
    EXPECT_TRUE(toplevels("GtkTrayIcon").empty());
}

// The tray may destroy the window it embedded the icon in at any moment; a change to the
// icon that reaches the X server before we hear of it must not end the program.
TEST_F(TrayTest, ChangingAnIconWhoseWindowTheTrayDestroyedKeepsTheProgram) {
    forms::TrayIcon tray;
    tray.show("500.png", "Zandrel");
    // Until the icon is embedded, the tray has no part in its window and the case would not arise.
    ASSERT_TRUE(pumpUntil([&] { return tray.isEmbedded(); }));
    const auto icons = toplevels("GtkTrayIcon");
    ASSERT_EQ(icons.size(), 1u);
    // A second connection plays the tray: GDK's own connection learns of the loss only when it
    // reads the event.
    Display* trayConnection = XOpenDisplay(nullptr);
    ASSERT_NE(trayConnection, nullptr);
    XDestroyWindow(trayConnection, gdk_x11_window_get_xid(gtk_widget_get_window(icons.front())));
    // Waits until the server has destroyed the window. No events may be pumped between here and
    // show(), or GTK would hear of it first.
    XSync(trayConnection, False);
    XCloseDisplay(trayConnection);

    tray.show("500.png", "Zandrel 2");
    // X errors come back later than the request that caused them; the round trip brings them in
    // now.
    gdk_display_sync(gdk_display_get_default());
    drainEvents();  // an untrapped error about the window would end the program here
    tray.remove();
    gdk_display_sync(gdk_display_get_default());
    drainEvents();
    EXPECT_FALSE(tray.isShown());
}

// A desktop whose panel hosts no tray icons at all (GNOME without an extension).
class TrayTestWithoutTray : public TrayTest {
protected:
    // False makes SetUp wait until no host is present instead of starting one.
    TrayTestWithoutTray() : TrayTest(false) {}
};

TEST_F(TrayTestWithoutTray, ClosingToTheTrayMinimises) {
    rg_WoDeZhuChuangKou& window = open(kHideToTray);
    // The same settings and click hide the window when a tray is there.
    window.form().control<forms::PictureButton>(kCloseButton).click();
    EXPECT_TRUE(pumpUntil([&] { return window.form().isMinimized(); }));
    EXPECT_TRUE(window.form().isVisible()) << "a hidden window could not be reached again";
    EXPECT_TRUE(window.form().exists());
    EXPECT_EQ(waited_, 0);
}
