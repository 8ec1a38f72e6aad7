// lumvane as a native Wayland client of a real compositor (headless Weston): the window
// maps, the bundled catalogue loads, one install through the page works, and the
// compositor's own screenshot shows the top bar above the page.

#include <gdk/gdkwayland.h>
#include <signal.h>

#include "tests/shell/screen_harness.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::Point;
using test::pumpUntil;

namespace {

constexpr guint32 kSidebarColour = 0x1C2340;

// What the compositor shows on its output, taken with its screenshooter.
GdkPixbuf* compositorScreenshot(const test::TempXdg& xdg, const std::string& name) {
    const std::string folder = xdg.makeFolder("screenshot");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const test::RunResult shot =
        test::runProgram({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", folder});
    EXPECT_EQ(shot.status, 0) << shot.output;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (GdkPixbuf* picture = gdk_pixbuf_new_from_file(entry.path().string().c_str(), nullptr)) {
            test::savePicture(picture, name);
            return picture;
        }
    }
    ADD_FAILURE() << "no screenshot: " << shot.output;
    return nullptr;
}

// The compositor places the window: it is where the sidebar's full height begins.
std::optional<Point> windowOrigin(GdkPixbuf* screen, int windowHeight) {
    for (int y = 0; y < gdk_pixbuf_get_height(screen); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(screen); ++x) {
            if (test::hasColour(screen, {x, y}, kSidebarColour) &&
                !test::hasColour(screen, {x - 1, y}, kSidebarColour) &&
                !test::hasColour(screen, {x, y - 1}, kSidebarColour) &&
                test::hasColour(screen, {x + 60, y}, kSidebarColour) &&
                test::hasColour(screen, {x, y + windowHeight - 80}, kSidebarColour)) {
                return Point{x, y};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

using WaylandTest = test::LumvaneOnScreen;

TEST_F(WaylandTest, MapsLoadsInstallsAndShowsTheTopBarAboveThePage) {
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) << "run through with-weston.sh";
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(toplevel())));

    clickInPage(".install-button[data-font=\"hack\"]");
    EXPECT_TRUE(pumpUntil([&] {
        return test::sessionFonts(xdg_).find("Hack") != std::string::npos;
    })) << test::sessionFonts(xdg_);
    EXPECT_TRUE(test::pageSays(
        view_, "document.querySelector('.install-button[data-font=\"hack\"] span').textContent",
        "已安装"));

    GdkPixbuf* screen = nullptr;
    std::optional<Point> origin;
    pumpUntil(
        [&] {
            if (screen != nullptr) {
                g_object_unref(screen);
            }
            screen = compositorScreenshot(xdg_, "wayland-catalogue-layout.png");
            origin = screen != nullptr ? windowOrigin(screen, form().height()) : std::nullopt;
            return origin && test::pagePainted(screen, *origin, form().width(), form().height());
        },
        test::kFirstPaint);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(origin.has_value()) << "the window is not on the compositor's output";
    EXPECT_TRUE(test::pagePainted(screen, *origin, form().width(), form().height()));
    for (int id : {kTopBar, kResizeGrip, kSidebar}) {
        const auto& control = form().control<forms::Control>(id);
        const Point at = inWindow(control);
        EXPECT_LT(test::differenceOnScreen(screen, {origin->x + at.x, origin->y + at.y}, control),
                  0.02)
            << "control " << id << " is covered on the output";
    }
    g_object_unref(screen);
}

// The recovery program and the uninstaller are Wayland clients too: the one restores the
// store, the other shows its window and waits for the user.
TEST(WaylandPrograms, RecoveryRestoresTheStoreAndTheUninstallerWaitsForTheUser) {
    ASSERT_TRUE(forms::initToolkit());
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
    test::TempXdg xdg;
    const std::string folder = xdg.root() + "/program/";
    const test::RunResult setup = test::runProgram(
        {test::binPath("../zandrel-setup"), "--from", ZANDREL_BIN_DIR, "--to", folder});
    ASSERT_EQ(setup.status, 0) << setup.output;
    std::filesystem::create_directories(folder + "lianshiziti");
    std::filesystem::copy_file(test::testData("alpha.ttf"), folder + "lianshiziti/alpha.ttf");

    const test::RunResult recovery = test::runProgram({"timeout", "60", folder + "lumguard"});
    EXPECT_EQ(recovery.status, 0) << recovery.output;
    EXPECT_NE(test::sessionFonts(xdg).find("Zandrel Test Alpha"), std::string::npos)
        << test::sessionFonts(xdg);

    // Still there after a while, its window open; ended by the test.
    const test::RunResult uninstaller =
        test::runProgram({"timeout", "--preserve-status", "-s", "TERM", "4", folder + "uninstall"});
    EXPECT_EQ(uninstaller.status, 128 + SIGTERM) << uninstaller.output;
    EXPECT_TRUE(std::filesystem::exists(folder + "lumvane")) << "nothing was removed";
}
