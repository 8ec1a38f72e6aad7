/*
 * Opens the main window on a real display and compares what GTK allocated, not just what was
 * requested, with fixed tables of rectangles. Layout, maximising and closing take effect through
 * the main loop, so the tests change something, pump events until a condition holds and then
 * compare. The fixture supplies a temporary program folder and leaves opening the window to each
 * test. Two further tests use bare forms to check delayed closing and the font of an edit's first
 * layout.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "app/shell/main_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::shell;
using forms::Rect;
using test::drainEvents;
using test::pumpUntil;

namespace {

// The rectangle is relative to the containing control: the close button at x 40 is 19 wide and so
// ends at 59, the width of the window button strip.
struct Expected {
    int id;
    Rect rect;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
        programFolder_ = xdg_.makeFolder("program") + "/";
    }

    // Kept apart from SetUp so that a test can put files into the program folder first. A failed
    // ASSERT leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void open() {
        window_ = std::make_unique<rg_WoDeZhuChuangKou>(programFolder_);
        window_->create();
        ASSERT_TRUE(pumpUntil([&] { return sizeIs(kDesignWidth, kDesignHeight); }));
    }

    // The sidebar spans the full height, so its allocation shows that the controls, too, have been
    // laid out for the new size.
    bool sizeIs(int width, int height) {
        forms::Form& form = window_->form();
        const auto& sidebar = form.control<forms::Panel>(kSidebar);
        return form.width() == width && form.height() == height &&
               sidebar.allocation().height == height;
    }

    // Uses EXPECT, so one run reports every control that is out of place.
    void expectRects(const std::vector<Expected>& table) {
        for (const Expected& e : table) {
            const Rect got = window_->form().control<forms::Control>(e.id).allocation();
            EXPECT_EQ(got, e.rect) << "control " << e.id << " is at " << got.x << "," << got.y
                                   << " " << got.width << "x" << got.height;
        }
    }

    // Draws the whole window into a picture for a person to look at.
    void screenshot(const std::string& name) {
        GtkWidget* window = gtk_widget_get_toplevel(static_cast<GtkWidget*>(
            window_->form().control<forms::Panel>(kSidebar).nativeWidget()));
        // Handles pending layout and draw events first, so the picture shows the current state.
        drainEvents();
        cairo_surface_t* surface = cairo_image_surface_create(
            CAIRO_FORMAT_RGB24, window_->form().width(), window_->form().height());
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(window, cr);
        // The result is ignored because the folder may exist already; a folder that can't be used
        // shows up when the PNG is written.
        mkdir(ZANDREL_SCREENSHOT_DIR, 0755);
        EXPECT_EQ(cairo_surface_write_to_png(
                      surface, (std::string(ZANDREL_SCREENSHOT_DIR "/") + name).c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    test::TempXdg xdg_;
    std::string programFolder_;
    // Declared last and so destroyed first, while the temporary folder still exists.
    std::unique_ptr<rg_WoDeZhuChuangKou> window_;
};

}  // namespace

TEST_F(MainWindowTest, ControlsSitWhereTheLayoutPutsThem) {
    ASSERT_NO_FATAL_FAILURE(open());
    // These places do not depend on the window size, so the same table is checked again after the
    // resize.
    const std::vector<Expected> fixed = {
        {kLogo, {12, 11, 40, 40}},
        {kTabPersonal, {0, 68, 65, 63}},
        {kTabAll, {0, 132, 65, 63}},
        {kTabChinese, {0, 196, 65, 63}},
        {kTabEnglish, {0, 260, 65, 63}},
        {kTabIcons, {0, 324, 65, 63}},
        {kTabFavourites, {0, 388, 65, 63}},
        {kTabManage, {0, 452, 65, 63}},
        {kTabSettings, {0, 521, 65, 63}},
        {kCloseButton, {40, 0, 19, 18}},
        {kMaximizeButton, {20, 0, 20, 18}},
        {kMinimizeButton, {0, 0, 20, 18}},
        {kSearchPanel, {446, 13, 298, 38}},
        {kSearchBox, {14, 3, 248, 32}},
        {kSearchButton, {256, 0, 42, 38}},
        {kSubmissionButton, {5, 2, 214, 58}},
        {kResourcesButton, {223, 2, 184, 58}},
    };
    expectRects(fixed);
    // These follow the window's edges at 1150x680. The top bar starts at 235 and takes the rest,
    // 1150 - 235 = 915, while the view ends at 62 + 1089 = 1151, one pixel past the right edge.
    expectRects({
        {kResizeGrip, {1145, 675, 5, 5}},
        {kSidebar, {0, 0, 64, 680}},
        {kCatalogueView, {62, -2, 1089, 683}},
        {kTopBar, {235, 0, 915, 64}},
        {kWindowButtons, {848, 8, 59, 18}},
        {kProgressBar, {0, 62, 915, 2}},
        {kTopLine, {235, 0, 915, 1}},
        {kBottomLine, {235, 679, 915, 1}},
        {kRightLine, {1149, 0, 1, 680}},
        {kVersionLabel, {7, 661, 32, 16}},
    });
    forms::Form& form = window_->form();
    EXPECT_FALSE(form.control<forms::PictureButton>(kTabAll).isEnabled());
    EXPECT_TRUE(form.control<forms::PictureButton>(kTabEnglish).isEnabled());
    EXPECT_FALSE(form.control<forms::PushButton>(kDeveloperButton).isVisible());
    EXPECT_TRUE(form.control<forms::ProgressBar>(kProgressBar).isVisible());
    EXPECT_EQ(window_->progress(), 0);
    EXPECT_EQ(form.control<forms::Edit>(kSearchBox).text(), "输入关键词搜索");
    screenshot("main_window.png");

    form.resize(1400, 900);
    ASSERT_TRUE(pumpUntil([&] { return sizeIs(1400, 900); }));
    expectRects(fixed);
    // The window grew by 250 and 220. Stretched controls gain that in size, as the top bar with
    // 915 + 250 = 1165; anchored ones move, as the grip from 1145,675 to 1395,895.
    expectRects({
        {kResizeGrip, {1395, 895, 5, 5}},
        {kSidebar, {0, 0, 64, 900}},
        {kCatalogueView, {62, -2, 1339, 903}},
        {kTopBar, {235, 0, 1165, 64}},
        {kWindowButtons, {1098, 8, 59, 18}},
        {kProgressBar, {0, 62, 1165, 2}},
        {kTopLine, {235, 0, 1165, 1}},
        {kBottomLine, {235, 899, 1165, 1}},
        {kRightLine, {1399, 0, 1, 900}},
        {kVersionLabel, {7, 881, 32, 16}},
    });
}

TEST_F(MainWindowTest, LoginLayoutPutsTheViewBelowTheTopBar) {
    ASSERT_NO_FATAL_FAILURE(open());
    window_->ApplyLayout(Layout::Login);
    // The result is not checked here: if the layout never arrives, the table below fails and
    // prints the actual rectangles.
    pumpUntil([&] { return window_->form().control<forms::Panel>(kTopBar).allocation().x == 64; });
    // The top bar now begins at the sidebar's edge, so it is 1150 - 64 = 1086 wide, and the window
    // buttons move right by the same 171 pixels, from 848 to 1019. The view starts under the bar
    // and keeps 680 - 64 = 616 of the height.
    expectRects({
        {kTopBar, {64, 0, 1086, 64}},
        {kCatalogueView, {62, 64, 1089, 616}},
        {kTopLine, {64, 0, 1086, 1}},
        {kProgressBar, {0, 62, 1086, 2}},
        {kWindowButtons, {1019, 8, 59, 18}},
    });
    // Switching back must restore the first layout's numbers exactly.
    window_->ApplyLayout(Layout::Catalogue);
    pumpUntil([&] { return window_->form().control<forms::Panel>(kTopBar).allocation().x == 235; });
    expectRects({{kTopBar, {235, 0, 915, 64}}, {kCatalogueView, {62, -2, 1089, 683}}});
}

TEST_F(MainWindowTest, MaximiseTwiceRestoresTo1135CentredAndDragsStayAtTheDesignSize) {
    ASSERT_NO_FATAL_FAILURE(open());
    forms::Form& form = window_->form();
    auto& maximize = form.control<forms::PictureButton>(kMaximizeButton);
    maximize.click();
    // The width is awaited along with the state, since the two may not change in the same turn of
    // the loop.
    ASSERT_TRUE(pumpUntil([&] { return form.isMaximized() && form.width() > 1150; }));
    maximize.click();
    // 1135 is narrower than the design width of 1150, so the design size can't be the minimum at
    // this point.
    ASSERT_TRUE(pumpUntil([&] { return !form.isMaximized() && sizeIs(1135, 680); }));
    GtkWidget* window = gtk_widget_get_toplevel(
        static_cast<GtkWidget*>(form.control<forms::Panel>(kSidebar).nativeWidget()));
    int x = 0;
    int y = 0;
    // The window manager may move the window after resizing it. The expected place assumes a
    // 1920x1080 screen: (1920 - 1135) / 2 is 392 in whole numbers, and (1080 - 680) / 2 is 200.
    pumpUntil([&] {
        gtk_window_get_position(GTK_WINDOW(window), &x, &y);
        return x == (1920 - 1135) / 2 && y == (1080 - 680) / 2;
    });
    EXPECT_EQ(x, (1920 - 1135) / 2);
    EXPECT_EQ(y, (1080 - 680) / 2);

    // Pressing the grip makes the design size the floor again.
    form.setMinimumSize(kDesignWidth, kDesignHeight);
    // Below the minimum in both directions, so the form has to stop at 1150x680.
    form.resize(800, 500);
    pumpUntil([&] { return sizeIs(1150, 680); });
    EXPECT_EQ(form.width(), 1150);
    EXPECT_EQ(form.height(), 680);
}

TEST_F(MainWindowTest, CreatesTheStoreFoldersAndLeavesAFileOfTheSameNameAlone) {
    // Must be written before open(), because creating the window is what makes the folders.
    test::writeFile(programFolder_ + "donwtmp", "not a folder");
    ASSERT_NO_FATAL_FAILURE(open());
    // The keyword struct is needed because the function stat has the same name.
    struct stat info {};
    ASSERT_EQ(stat((programFolder_ + "lianshiziti").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(test::readFile(programFolder_ + "donwtmp"), "not a folder");
}

// A close asked for the main loop's next turn (as a page's guanbi and glrun ask it) happens
// then, not at once, and needs nothing of the form object: the object may go first.
TEST(FormDestroyLater, ClosesOnTheNextTurnAndOutlivesItsFormObject) {
    ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
    forms::Form staying("staying", 200, 100);
    staying.create();
    staying.destroyLater();
    // No events have been handled since the request, so the window must still be there.
    EXPECT_TRUE(staying.exists());
    EXPECT_TRUE(pumpUntil([&] { return !staying.exists(); }));

    // Lives outside the block because the callback holds a reference to it and runs while the form
    // is being destroyed.
    int destroyed = 0;
    {
        forms::Form going("going", 200, 100);
        going.onDestroyed = [&destroyed] { ++destroyed; };
        going.create();
        going.destroyLater();
    }
    // The form's destructor closed the window and reported it, with the delayed close still
    // queued.
    EXPECT_EQ(destroyed, 1);
    drainEvents();  // the hop finds the window gone
    // Still 1: the queued close must neither report a second time nor touch the form object that
    // is gone.
    EXPECT_EQ(destroyed, 1);
}

// An edit lays out its text as soon as it is set, before the window is shown: that first
// layout must already be in the edit's own font, or the default font gets loaded for nothing.
TEST(FormEdit, TextSetBeforeTheWindowShowsIsLaidOutInTheEditsFont) {
    ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
    forms::Form form("edit", 300, 100);
    std::string firstLayoutFont;
    // Runs inside create(), so the layout is read before the main loop has turned.
    form.onCreated = [&] {
        forms::Edit& edit = form.addEdit(1, {10, 10, 200, 32});
        // The style has to come before the text, as setting the text causes the first layout.
        edit.setStyle(forms::Color::hex(0x808080), forms::Color::hex(0xEAEAEA),
                      "14pt \"DejaVu Serif\", serif");
        edit.setText("输入关键词搜索");
        // The entry owns this layout, so it is not released here; the font string below is ours
        // and g_autofree frees it after the copy.
        PangoLayout* layout = gtk_entry_get_layout(GTK_ENTRY(edit.nativeWidget()));
        g_autofree char* font = pango_font_description_to_string(
            pango_context_get_font_description(pango_layout_get_context(layout)));
        firstLayoutFont = font;
    };
    form.create();
    // Pango writes the family list first and the size in points last, without the quotes of the
    // style string.
    EXPECT_EQ(firstLayoutFont, "DejaVu Serif,serif 14");
}
