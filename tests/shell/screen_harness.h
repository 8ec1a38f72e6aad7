#pragma once

// The real lumvane start-up over the bundled catalogue, and what the screen shows of its
// window: for tests that look at the display (X or Wayland) rather than at the widget tree.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/startup.h"
#include "tests/catalogue/apt_fixture.h"
#include "tests/shell/view_harness.h"

namespace zandrel::test {

struct Point {
    int x = 0;
    int y = 0;
};

inline GtkWidget* widgetOf(const forms::Control& control) {
    return static_cast<GtkWidget*>(control.nativeWidget());
}

// Lets the program, the window manager and the web process answer for a while.
inline void settle(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// Font files fontconfig lists from the session font table, with their families.
inline std::string sessionFonts(const TempXdg& xdg) {
    const std::string listing = runProgram({"fc-list", "-f", "%{file}\t%{family}\n"}).output;
    const std::string table = xdg.dirs().runtimeDir + "/zandrel/fonts/";
    std::string fonts;
    size_t start = 0;
    while (start < listing.size()) {
        const size_t end = std::min(listing.find('\n', start), listing.size());
        const std::string line = listing.substr(start, end - start);
        if (line.rfind(table, 0) == 0) {
            fonts += line + "\n";
        }
        start = end + 1;
    }
    return fonts;
}

inline void savePicture(GdkPixbuf* picture, const std::string& name) {
    mkdir(ZANDREL_SCREENSHOT_DIR, 0755);
    gdk_pixbuf_save(picture, (std::string(ZANDREL_SCREENSHOT_DIR "/") + name).c_str(), "png",
                    nullptr, nullptr);
}

inline bool hasColour(GdkPixbuf* picture, Point at, guint32 rgb) {
    if (at.x < 0 || at.y < 0 || at.x >= gdk_pixbuf_get_width(picture) ||
        at.y >= gdk_pixbuf_get_height(picture)) {
        return false;
    }
    const guchar* p = gdk_pixbuf_get_pixels(picture) + at.y * gdk_pixbuf_get_rowstride(picture) +
                      at.x * gdk_pixbuf_get_n_channels(picture);
    return p[0] == ((rgb >> 16) & 0xFF) && p[1] == ((rgb >> 8) & 0xFF) && p[2] == (rgb & 0xFF);
}

// A web process on a busy machine may take long to paint its first page.
inline constexpr std::chrono::seconds kFirstPaint{60};

// Whether the web process has painted the page in a window shown at `origin`: a page not
// yet painted leaves the view white, and no bundled page is white all over.
inline bool pagePainted(GdkPixbuf* screen, Point origin, int width, int height) {
    for (int row = 1; row < 10; ++row) {
        for (int column = 1; column < 10; ++column) {
            const Point at = {origin.x + 64 + (width - 64) * column / 10,
                              origin.y + 64 + (height - 64) * row / 10};
            if (!hasColour(screen, at, 0xFFFFFF)) {
                return true;
            }
        }
    }
    return false;
}

// The share of a control's pixels on a screen picture (the control's top-left corner at
// `at`) that differ from what the control paints itself.
inline double differenceOnScreen(GdkPixbuf* screen, Point at, const forms::Control& control) {
    GtkWidget* widget = widgetOf(control);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(own);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(own);
    const guchar* ownPixels = cairo_image_surface_get_data(own);
    const int ownStride = cairo_image_surface_get_stride(own);
    const guchar* screenPixels = gdk_pixbuf_get_pixels(screen);
    const int screenStride = gdk_pixbuf_get_rowstride(screen);
    const int channels = gdk_pixbuf_get_n_channels(screen);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = at.x + x;
            const int sy = at.y + y;
            if (sx < 0 || sy < 0 || sx >= gdk_pixbuf_get_width(screen) ||
                sy >= gdk_pixbuf_get_height(screen)) {
                ++differing;
                continue;
            }
            const guchar* p = ownPixels + y * ownStride + x * 4;  // B, G, R, unused
            const guchar* s = screenPixels + sy * screenStride + sx * channels;
            if (std::abs(p[2] - s[0]) > 24 || std::abs(p[1] - s[1]) > 24 ||
                std::abs(p[0] - s[2]) > 24) {
                ++differing;
            }
        }
    }
    cairo_surface_destroy(own);
    return double(differing) / (width * height);
}

// lumvane as installed (the built program folder copied), over the bundled catalogue it
// starts for itself, started in this process so the test can reach its window.
class LumvaneOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(forms::initToolkit()) << "needs a display";
        folder_ = xdg_.makeFolder("program") + "/";
        copyProgramFiles(folder_);
        // The bundled catalogue, which the program starts for itself with its own key, over
        // an apt repository on 127.0.0.1: the page's previews never reach the network.
        ASSERT_NO_THROW(apt_ = std::make_unique<AptFixture>(xdg_, fixtureSnapshot()));
        std::filesystem::create_directory_symlink(apt_->root(), folder_ + "catalogue");
        startup_ = std::make_unique<shell::rg_QiDongLei>(folder_);
        ASSERT_TRUE(startup_->start());
        view_ = webViewOf(window());
        // Once the page is complete, its script has turned the buttons into install buttons.
        ASSERT_TRUE(pageSays(view_,
                             "document.readyState === 'complete' &&"
                             " document.querySelectorAll('.font-card').length > 0 &&"
                             " document.querySelectorAll('.font-card .install-button').length =="
                             " document.querySelectorAll('.font-card').length",
                             "true"))
            << evaluate(view_, "location.href + ' ' + document.title");
    }

    void TearDown() override {
        if (startup_ && window().form().exists()) {
            window().form().destroy();
        }
    }

    shell::rg_WoDeZhuChuangKou& window() { return startup_->window(); }
    forms::Form& form() { return window().form(); }
    GtkWindow* toplevel() { return GTK_WINDOW(form().nativeWindow()); }

    // Where a point of a control lies in the window.
    Point inWindow(const forms::Control& control, int x = 0, int y = 0) {
        Point at;
        gtk_widget_translate_coordinates(widgetOf(control), GTK_WIDGET(toplevel()), x, y, &at.x,
                                         &at.y);
        return at;
    }

    // Clicks a page's element through its script, as the user's click would reach it.
    void clickInPage(const std::string& selector) {
        EXPECT_EQ(evaluate(view_, "document.querySelector('" + selector + "').click(); 'clicked'"),
                  "clicked")
            << selector;
    }

    TempXdg xdg_;
    std::unique_ptr<AptFixture> apt_;
    std::string folder_;
    std::unique_ptr<shell::rg_QiDongLei> startup_;
    WebKitWebView* view_ = nullptr;
};

}  // namespace zandrel::test
