/*
 * Drives the real uninstall window on an X display and checks it from two sides: through its GTK
 * objects, and through xdotool and xprop, which show what the X server and the window manager
 * hold. The fixture supplies temporary XDG folders and a program folder, so the removal works on
 * throwaway data. Window changes arrive through the main loop, so the tests pump or drain events
 * before they check them.
 */
#include "uninstall/main_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "common/names.h"
#include "platform/registry.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::uninstall;
using forms::Rect;
using test::drainEvents;
using test::pumpUntil;

namespace {

// Climbs from the background panel's widget to its window. The panel exists only after create(),
// so the window must be created first.
GtkWidget* toplevel(rg_WoDeZhuChuangKou& window) {
    return gtk_widget_get_toplevel(
        static_cast<GtkWidget*>(window.form().control<forms::Panel>(kBackground).nativeWidget()));
}

// A property of the window with the uninstaller's caption, as the X server holds it.
std::string windowProperty(const std::string& property) {
    // The anchors make the pattern match the plain caption only, so a window already showing the
    // working or done caption is not found.
    const std::string found =
        test::runProgram({"xdotool", "search", "--name", "^卸载Zandrel$"}).output;
    // xdotool prints one id per line and the first is taken. No match gives an empty string, which
    // callers inside pumpUntil read as "not yet".
    const std::string window = found.substr(0, found.find('\n'));
    return window.empty() ? std::string()
                          : test::runProgram({"xprop", "-id", window, property}).output;
}

class UninstallWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test touches GTK
        // without a display.
        ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
        folder_ = xdg_.makeFolder("program") + "/";
    }

    test::TempXdg xdg_;
    // Initialised from xdg_, so it must stay declared below it: members are built in declaration
    // order.
    const test::ScopedEnv messageLog_{"ZANDREL_MESSAGE_LOG", xdg_.root() + "/messages"};
    std::string folder_;
};

}  // namespace

TEST_F(UninstallWindowTest, IsAFixedPictureWindowOnTopWithoutMinimise) {
    rg_WoDeZhuChuangKou window(xdg_.dirs(), folder_, folder_ + "uninstall");
    window.create();
    GtkWidget* top = toplevel(window);
    // The size settles only as events are handled, so the checks on positions wait for it.
    ASSERT_TRUE(pumpUntil([&] {
        return window.form().width() == kDesignWidth && window.form().height() == kDesignHeight;
    }));
    EXPECT_EQ(window.captionText(), "卸载Zandrel");
    struct Expected {
        int id;
        Rect rect;
    };
    for (const Expected& e :
         {Expected{kBackground, {0, 0, 578, 384}}, Expected{kConfirmButton, {283, 304, 124, 38}},
          Expected{kCancelButton, {422, 304, 124, 38}}}) {
        EXPECT_EQ(window.form().control<forms::Control>(e.id).allocation(), e.rect) << e.id;
    }
    // GDK learns this state from the window manager's answer, so it turns up some time after the
    // request and needs a running window manager.
    EXPECT_TRUE(pumpUntil([&] {
        return (gdk_window_get_state(gtk_widget_get_window(top)) & GDK_WINDOW_STATE_ABOVE) != 0;
    })) << "always on top";
    // The Motif hints every window manager reads: functions (flag 1) are move (4) and
    // close (0x20) only, so there is no minimise; decorations are left to the window
    // manager, whose caption bar shows the captions.
    EXPECT_EQ(windowProperty("_MOTIF_WM_HINTS"),
              "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x24, 0x0, 0x0, 0x0\n");
    // Text without " = " means the property is not set yet, and four zeros mean a window without a
    // frame. Both keep the wait going until the window manager has added its caption bar.
    EXPECT_TRUE(pumpUntil([&] {
        const std::string extents = windowProperty("_NET_FRAME_EXTENTS");
        return extents.find(" = ") != std::string::npos &&
               extents.find(" = 0, 0, 0, 0") == std::string::npos;
    })) << "a caption bar: "
        << windowProperty("_NET_FRAME_EXTENTS");

    window.form().control<forms::PictureButton>(kCancelButton).click();
    EXPECT_TRUE(pumpUntil([&] { return !window.form().exists(); }));
    // Cancel goes straight to closing, so no message box may have left a text in the log.
    EXPECT_EQ(test::readFile(xdg_.root() + "/messages"), "");
}

TEST_F(UninstallWindowTest, StaysOpenWhenItsExecutableCannotBeRemoved) {
    // An empty file is enough for isCompleteInstallation, which asks whether a name exists and not
    // what is in it. Without it the removal would stop at the incomplete-installation message.
    test::writeFile(folder_ + "lumvane", "");
    std::error_code ec;
    platform::RegistryStore({xdg_.dirs().configHome})
        .setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                  platform::RegistryValue::text(folder_), ec);
    // A folder stands where the executable should be: unlinking it fails every time.
    const std::string executable = xdg_.makeFolder("not-a-file");
    rg_WoDeZhuChuangKou window(xdg_.dirs(), folder_, executable);
    window.create();
    // No user answers the question here: with the message log set, the click has to come back with
    // Ok for the checks below to hold.
    window.form().control<forms::PictureButton>(kConfirmButton).click();
    // Lets a requested close take effect, so that a window still there afterwards really was not
    // closed.
    drainEvents();
    EXPECT_TRUE(window.form().exists());
    // The done caption is set before the executable is tried, so it shows even when that last step
    // fails.
    EXPECT_EQ(window.captionText(), "卸载Zandrel - 卸载完成");
    EXPECT_FALSE(test::pathExists(folder_));
    EXPECT_TRUE(test::pathExists(executable));
    EXPECT_FALSE(platform::RegistryStore({xdg_.dirs().configHome})
                     .keyExists(std::string(names::kInstallKey), ec));
}

TEST_F(UninstallWindowTest, ItsQuestionBelongsToItsWindow) {
    // Unsets the variable that the fixture set, so that a real box appears on the display.
    const test::ScopedEnv noMessageLog("ZANDREL_MESSAGE_LOG", std::nullopt);
    rg_WoDeZhuChuangKou window(xdg_.dirs(), folder_, folder_ + "uninstall");
    window.create();
    ASSERT_TRUE(pumpUntil([&] { return !windowProperty("WM_NAME").empty(); }));
    const std::string owner =
        test::runProgram({"xdotool", "search", "--name", "^卸载Zandrel$"}).output;
    // The box runs its own loop until answered: it is looked at and answered from outside.
    std::string transientFor;
    // click() does not return until the box is answered, so a second thread has to play the user.
    // It writes transientFor, which is read only after join(), so no lock is needed.
    std::thread user([&] {
        const std::string box = test::runProgram({"timeout", "20", "xdotool", "search", "--sync",
                                                  "--name", "^确定卸载吗？$"})
                                    .output;
        const std::string id = box.substr(0, box.find('\n'));
        transientFor = test::runProgram({"xprop", "-id", id, "WM_TRANSIENT_FOR"}).output;
        // The box is activated first so that the key goes to it. Escape yields an answer other
        // than Ok, which leaves everything in place.
        test::runProgram({"xdotool", "windowactivate", "--sync", id, "key", "Escape"});
    });
    window.form().control<forms::PictureButton>(kConfirmButton).click();
    user.join();
    // xprop names the owner in hex, xdotool in decimal.
    char hex[32];
    // stoul stops at the newline after the first id. For example, 62914567 becomes 0x3c00007.
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(owner));
    EXPECT_NE(transientFor.find(hex), std::string::npos) << transientFor << " owner " << hex;
    EXPECT_TRUE(window.form().exists()) << "cancelled: nothing removed, the window stays";
}
