// The tray icon in a real notification area (trayer, an XEmbed tray host), driven with real
// pointer input through the X server (xdotool).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/main_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_xdg.h"

extern char** environ;

using namespace zandrel;
using namespace zandrel::shell;
using test::drainEvents;
using test::pumpUntil;

namespace {

// A notification area on the test's display for as long as the object lives.
class TrayHost {
public:
    TrayHost() {
        // Across the top of the screen, icons from the left: the menu has room to open
        // below right of the pointer.
        const char* argv[] = {"trayer",   "--edge", "top",           "--align", "left",
                              "--height", "32",     "--SetDockType", "false",   nullptr};
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
    }
    ~TrayHost() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

struct Point {
    int x;
    int y;
};

Point centreOf(const forms::TrayArea& area) {
    return {area.x + area.width / 2, area.y + area.height / 2};
}

// Handles every event the display has sent so far.
void handlePendingEvents() {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

// Real pointer input: moves the pointer there and clicks `count` times. A lone click is
// followed by a rest longer than a double click takes, so the next click stands alone too.
void click(Point at, int button, int count = 1) {
    std::vector<std::string> argv = {"xdotool",
                                     "mousemove",
                                     std::to_string(at.x),
                                     std::to_string(at.y),
                                     "click",
                                     "--repeat",
                                     std::to_string(count),
                                     "--delay",
                                     "80",
                                     std::to_string(button)};
    if (count == 1) {
        argv.insert(argv.end(), {"sleep", "0.5"});
    }
    const test::RunResult result = test::runProgram(argv);
    ASSERT_EQ(result.status, 0) << result.output;
}

GtkMenu* openMenu() {
    GtkMenu* menu = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (gtk_widget_get_mapped(window) && child != nullptr && GTK_IS_MENU(child)) {
            menu = GTK_MENU(child);
        }
    }
    g_list_free(all);
    return menu;
}

Point menuOrigin(GtkMenu* menu) {
    Point origin{};
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu))),
                          &origin.x, &origin.y);
    return origin;
}

// The centre of the popup item with that text, on the screen.
Point itemCentre(GtkMenu* menu, const std::string& text) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    Point centre{-1, -1};
    for (GList* item = children; item != nullptr; item = item->next) {
        GtkWidget* entry = GTK_WIDGET(item->data);
        if (text == gtk_menu_item_get_label(GTK_MENU_ITEM(entry))) {
            GtkWidget* top = gtk_widget_get_toplevel(entry);
            int dx = 0;
            int dy = 0;
            gtk_widget_translate_coordinates(entry, top, 0, 0, &dx, &dy);
            const Point origin = menuOrigin(menu);
            centre = {origin.x + dx + gtk_widget_get_allocated_width(entry) / 2,
                      origin.y + dy + gtk_widget_get_allocated_height(entry) / 2};
        }
    }
    g_list_free(children);
    return centre;
}

}  // namespace

TEST(TrayHost, DoubleClickShowsTheWindowAndTheMenuEndsTheProgram) {
    ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
    test::TempXdg xdg;
    const std::string folder = xdg.makeFolder("program") + "/";
    test::writeFile(folder + "vizoze.ini", "[winfrom]\nguanbifs=1\n");
    TrayHost host;
    ASSERT_TRUE(host.started()) << "trayer is needed (scripts/install-deps.sh)";

    rg_WoDeZhuChuangKou window(folder);
    int waited = 0;
    window.handlers.waitForWorkers = [&] { ++waited; };
    window.Create();
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));
    // The host sizes an icon after taking it in.
    const auto iconPlaced = [&] {
        const auto area = window.trayIcon().screenArea();
        return area && area->width >= 16 && area->height >= 16;
    };
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
    ASSERT_TRUE(pumpUntil(iconPlaced)) << "the notification area did not take the icon";
    const Point icon = centreOf(*window.trayIcon().screenArea());

    click(icon, 1);
    handlePendingEvents();
    EXPECT_FALSE(window.form().isVisible()) << "a single click does nothing";

    click(icon, 1, 2);
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));

    // Back to the tray, then the menu's last item ends the program despite the close mode.
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
    ASSERT_TRUE(pumpUntil(iconPlaced));
    const Point again = centreOf(*window.trayIcon().screenArea());
    click(again, 3);
    GtkMenu* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (menu = openMenu()) != nullptr; }));
    Point origin{};
    EXPECT_TRUE(pumpUntil([&] {
        origin = menuOrigin(menu);
        return origin.x == again.x + 3 && origin.y == again.y + 3;
    })) << "menu at "
        << origin.x << "," << origin.y << ", pointer at " << again.x << "," << again.y;

    click(itemCentre(menu, "关闭软件"), 1);
    ASSERT_TRUE(pumpUntil([&] { return !window.form().exists(); }));
    EXPECT_FALSE(window.trayIcon().isShown());
    EXPECT_EQ(waited, 0);
}
