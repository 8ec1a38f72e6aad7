// The main window as the X screen shows it (the root window, not what a widget paints),
// driven by the real pointer and keyboard through xdotool, over the bundled catalogue.

#include "tests/shell/screen_harness.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::Point;
using test::pumpUntil;
using test::settle;

namespace {

constexpr guint32 kProgressColour = 0x3D7BFD;

void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const test::RunResult result = test::runProgram(argv);
    ASSERT_EQ(result.status, 0) << result.output;
}

void movePointer(Point to) {
    ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y)}));
}

class ScreenTest : public test::LumvaneOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LumvaneOnScreen::SetUp());
        ASSERT_NO_FATAL_FAILURE(parkPointer());
    }

    Point onScreen(Point inWindow) {
        Point origin;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(toplevel())), &origin.x, &origin.y);
        return {origin.x + inWindow.x, origin.y + inWindow.y};
    }

    Point onScreen(const forms::Control& control, int x = 0, int y = 0) {
        return onScreen(inWindow(control, x, y));
    }

    // The bundled login page, on the login host of the program's own catalogue server.
    std::string loginAddress() {
        const std::string base = window().address().base;
        return "http://login.localhost" + base.substr(base.rfind(':')) + "denglu";
    }

    // The pointer rests on the sidebar's empty lower part, over no button.
    void parkPointer() {
        ASSERT_NO_FATAL_FAILURE(movePointer(onScreen({30, form().height() - 60})));
        settle(300);
    }

    void click(const forms::Control& control) {
        const forms::Rect rect = control.allocation();
        ASSERT_NO_FATAL_FAILURE(movePointer(onScreen(control, rect.width / 2, rect.height / 2)));
        settle(100);
        ASSERT_NO_FATAL_FAILURE(xdotool({"click", "1"}));
        settle(200);
    }

    // A press, a move in steps and a release, each answered before the next.
    void drag(Point from, Point to) {
        ASSERT_NO_FATAL_FAILURE(movePointer(from));
        settle(100);
        ASSERT_NO_FATAL_FAILURE(xdotool({"mousedown", "1"}));
        settle(200);
        for (int step = 1; step <= 4; ++step) {
            ASSERT_NO_FATAL_FAILURE(movePointer(
                {from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4}));
            settle(100);
        }
        ASSERT_NO_FATAL_FAILURE(xdotool({"mouseup", "1"}));
        settle(300);
    }

    // The screen as the display shows it, saved for a person to look at.
    GdkPixbuf* captureScreen(const std::string& name) {
        test::drainEvents();
        gdk_display_sync(gdk_display_get_default());
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                       gdk_window_get_height(root));
        test::savePicture(screen, name);
        return screen;
    }

    // The screen once the web process has painted the page.
    GdkPixbuf* captureWhenPainted(const std::string& name) {
        GdkPixbuf* screen = nullptr;
        pumpUntil(
            [&] {
                if (screen != nullptr) {
                    g_object_unref(screen);
                }
                screen = captureScreen(name);
                return test::pagePainted(screen, onScreen({0, 0}), form().width(), form().height());
            },
            test::kFirstPaint);
        return screen;
    }
};

}  // namespace

TEST_F(ScreenTest, TheScreenShowsTheControlsAboveThePageInBothLayouts) {
    const int controls[] = {kTopBar, kResizeGrip, kSidebar, kRightLine, kBottomLine};
    const struct {
        std::string address;
        int topBarX;
        const char* screenshot;
    } layouts[] = {
        {"", 235, "screen-catalogue-layout.png"},
        {loginAddress(), 64, "screen-login-layout.png"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.screenshot);
        if (!layout.address.empty()) {
            window().NavigateView(layout.address);
            ASSERT_TRUE(test::pageSays(view_, "location.pathname + ' ' + document.readyState",
                                       "/denglu complete"));
        }
        auto& topBar = form().control<forms::Panel>(kTopBar);
        ASSERT_TRUE(pumpUntil([&] { return topBar.allocation().x == layout.topBarX; }));
        GdkPixbuf* screen = captureWhenPainted(layout.screenshot);
        for (int id : controls) {
            const auto& control = form().control<forms::Control>(id);
            EXPECT_LT(test::differenceOnScreen(screen, onScreen(control), control), 0.02)
                << "control " << id << " is covered on the screen";
        }
        g_object_unref(screen);

        // Nothing has the keyboard focus, and the search hint is not selected.
        EXPECT_EQ(gtk_window_get_focus(toplevel()), nullptr);
        auto* search = GTK_EDITABLE(test::widgetOf(form().control<forms::Edit>(kSearchBox)));
        EXPECT_FALSE(gtk_editable_get_selection_bounds(search, nullptr, nullptr));
    }

    // The progress bar shows on the top bar's lower edge as far as it has come.
    window().setProgress(50);
    settle(200);
    GdkPixbuf* screen = captureScreen("screen-progress.png");
    const auto& bar = form().control<forms::ProgressBar>(kProgressBar);
    const int width = bar.allocation().width;
    EXPECT_TRUE(test::hasColour(screen, onScreen(bar, width / 4, 1), kProgressColour));
    EXPECT_FALSE(test::hasColour(screen, onScreen(bar, width * 3 / 4, 1), kProgressColour));
    g_object_unref(screen);
}

TEST_F(ScreenTest, TheWindowButtonsGripSidebarAndSearchAnswerThePointerAndKeyboard) {
    ASSERT_NO_FATAL_FAILURE(click(form().control<forms::PictureButton>(kMinimizeButton)));
    EXPECT_TRUE(pumpUntil([&] { return form().isMinimized(); }));
    form().restore();
    ASSERT_TRUE(pumpUntil([&] { return !form().isMinimized(); }));
    settle(300);

    auto& maximize = form().control<forms::PictureButton>(kMaximizeButton);
    ASSERT_NO_FATAL_FAILURE(click(maximize));
    EXPECT_TRUE(pumpUntil([&] { return form().isMaximized(); }));
    ASSERT_NO_FATAL_FAILURE(click(maximize));
    EXPECT_TRUE(pumpUntil([&] {
        return !form().isMaximized() && form().width() == kRestoredWidth &&
               form().height() == kDesignHeight;
    }));
    ASSERT_NO_FATAL_FAILURE(parkPointer());

    // The grip resizes, never below the design size.
    auto& grip = form().control<forms::Label>(kResizeGrip);
    ASSERT_NO_FATAL_FAILURE(drag(onScreen(grip, 2, 2), onScreen(grip, 202, 102)));
    EXPECT_TRUE(pumpUntil([&] { return form().width() >= 1300 && form().height() >= 750; }))
        << form().width() << "x" << form().height();
    ASSERT_NO_FATAL_FAILURE(drag(onScreen(grip, 2, 2), onScreen(grip, -600, -400)));
    EXPECT_TRUE(pumpUntil([&] {
        return form().width() == kDesignWidth && form().height() == kDesignHeight;
    })) << form().width()
        << "x" << form().height();

    // The sidebar moves the window, from where the pointer has passed the drag threshold.
    const Point before = onScreen({0, 0});
    ASSERT_NO_FATAL_FAILURE(drag(onScreen({30, 620}), onScreen({130, 660})));
    EXPECT_TRUE(pumpUntil([&] {
        const Point now = onScreen({0, 0});
        return now.x - before.x >= 70 && now.x - before.x <= 100 && now.y - before.y >= 25 &&
               now.y - before.y <= 40;
    }));

    // A search typed into the box and sent with Enter loads the search address.
    ASSERT_NO_FATAL_FAILURE(click(form().control<forms::Edit>(kSearchBox)));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "ctrl+a"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", "hei"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    EXPECT_TRUE(test::pageSays(view_, "location.pathname + location.search",
                               "/ziti/?txtiput=hei&ly=verarazod"));

    // The close button ends the window (the close mode is "end the program").
    ASSERT_NO_FATAL_FAILURE(click(form().control<forms::PictureButton>(kCloseButton)));
    EXPECT_TRUE(pumpUntil([&] { return !form().exists(); }));
}
