#include "uninstall/main_window.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "common/names.h"
#include "platform/registry.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::uninstall;
using forms::Rect;

namespace {

bool pumpUntil(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < giveUp) {
        g_main_context_iteration(nullptr, FALSE);
    }
    return condition();
}

GtkWidget* toplevel(rg_WoDeZhuChuangKou& window) {
    return gtk_widget_get_toplevel(static_cast<GtkWidget*>(
        window.form().control<forms::Panel>(kBackground).nativeWidget()));
}

// What the window manager lets the user do with the window (_NET_WM_ALLOWED_ACTIONS).
std::string allowedActions() {
    return test::runProgram({"xprop", "-name", "卸载Zandrel", "_NET_WM_ALLOWED_ACTIONS"}).output;
}

class UninstallWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
        setenv("ZANDREL_MESSAGE_LOG", (xdg_.root() + "/messages").c_str(), 1);
        folder_ = xdg_.makeFolder("program") + "/";
    }
    void TearDown() override { unsetenv("ZANDREL_MESSAGE_LOG"); }

    test::TempXdg xdg_;
    std::string folder_;
};

}  // namespace

TEST_F(UninstallWindowTest, IsAFixedPictureWindowOnTopWithoutMinimise) {
    rg_WoDeZhuChuangKou window(xdg_.dirs(), folder_, folder_ + "uninstall");
    window.Create();
    GtkWidget* top = toplevel(window);
    ASSERT_TRUE(pumpUntil([&] {
        return window.form().width() == kDesignWidth && window.form().height() == kDesignHeight &&
               allowedActions().find("_NET_WM_ACTION_CLOSE") != std::string::npos;
    }));
    EXPECT_EQ(window.Caption(), "卸载Zandrel");
    struct Expected {
        int id;
        Rect rect;
    };
    for (const Expected& e : {Expected{kBackground, {0, 0, 578, 384}},
                              Expected{kConfirmButton, {283, 304, 124, 38}},
                              Expected{kCancelButton, {422, 304, 124, 38}}}) {
        EXPECT_EQ(window.form().control<forms::Control>(e.id).allocation(), e.rect) << e.id;
    }
    EXPECT_TRUE(pumpUntil([&] {
        return (gdk_window_get_state(gtk_widget_get_window(top)) & GDK_WINDOW_STATE_ABOVE) != 0;
    })) << "always on top";
    const std::string actions = allowedActions();
    EXPECT_EQ(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << actions;

    window.form().control<forms::PictureButton>(kCancelButton).click();
    EXPECT_TRUE(pumpUntil([&] { return !window.form().exists(); }));
    EXPECT_EQ(test::readFile(xdg_.root() + "/messages"), "");
}

TEST_F(UninstallWindowTest, StaysOpenWhenItsExecutableCannotBeRemoved) {
    test::writeFile(folder_ + "lumvane", "");
    std::error_code ec;
    platform::RegistryStore({xdg_.dirs().configHome})
        .setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                  platform::RegistryValue::text(folder_), ec);
    // A folder stands where the executable should be: unlinking it fails every time.
    const std::string executable = xdg_.makeFolder("not-a-file");
    rg_WoDeZhuChuangKou window(xdg_.dirs(), folder_, executable);
    window.Create();
    window.form().control<forms::PictureButton>(kConfirmButton).click();
    for (int i = 0; i < 100; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(window.form().exists());
    EXPECT_EQ(window.Caption(), "卸载Zandrel - 卸载完成");
    EXPECT_FALSE(test::pathExists(folder_));
    EXPECT_TRUE(test::pathExists(executable));
    EXPECT_FALSE(platform::RegistryStore({xdg_.dirs().configHome})
                     .keyExists(std::string(names::kInstallKey), ec));
}
