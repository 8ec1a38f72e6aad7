// The tray icon in a real notification area (trayer, an XEmbed tray host), driven with real
// pointer input through the X server (xdotool), and as a StatusNotifierItem on a real
// session bus for panels that host only those.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/main_window.h"
#include "platform/tray.h"
#include "tests/shell/status_notifier_watcher.h"
#include "tests/shell/tray_host.h"
#include "tests/shell/xembed_tray.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::drainEvents;
using test::pumpUntil;
using test::TrayHost;

namespace {

struct Point {
    int x;
    int y;
};

// Halves are rounded down: an area at x 10 with width 25 gives 22.
Point centreOf(const forms::TrayArea& area) {
    return {area.x + area.width / 2, area.y + area.height / 2};
}

// Handles every event the display has sent so far.
void handlePendingEvents() {
    // The round trip makes the server work through all earlier requests, so the events they cause
    // are in the queue before it is emptied. Iterating without blocking then ends as soon as
    // nothing is pending.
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
        // xdotool takes these words as one more command in its chain, so the rest is over by the
        // time the program ends.
        argv.insert(argv.end(), {"sleep", "0.5"});
    }
    const test::RunResult result = test::runProgram(argv);
    // A failed assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(result.status, 0) << result.output;
}

// GTK puts an open menu into a toplevel window of its own, so the menu is found as the child of
// one of the program's toplevels. Returns null while no menu is open, which lets callers poll it.
GtkMenu* openMenu() {
    GtkMenu* menu = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        // A menu that was closed can keep its window, so only a mapped one counts as open.
        if (gtk_widget_get_mapped(window) && child != nullptr && GTK_IS_MENU(child)) {
            menu = GTK_MENU(child);
        }
    }
    // Only the list is released; the windows in it belong to GTK.
    g_list_free(all);
    return menu;
}

// The position on the screen of the window around the menu. That window must be realized, as it is
// for a menu returned by openMenu.
Point menuOrigin(GtkMenu* menu) {
    Point origin{};
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu))),
                          &origin.x, &origin.y);
    return origin;
}

// The centre of the popup item with that text, on the screen.
Point itemCentre(GtkMenu* menu, const std::string& text) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    // Stays at -1, -1 when no item has the text.
    Point centre{-1, -1};
    for (GList* item = children; item != nullptr; item = item->next) {
        GtkWidget* entry = GTK_WIDGET(item->data);
        if (text == gtk_menu_item_get_label(GTK_MENU_ITEM(entry))) {
            GtkWidget* top = gtk_widget_get_toplevel(entry);
            int dx = 0;
            int dy = 0;
            // Gives the item's corner within the menu's window. Adding the window's origin and
            // half the item's size leads to its centre on the screen.
            gtk_widget_translate_coordinates(entry, top, 0, 0, &dx, &dy);
            const Point origin = menuOrigin(menu);
            centre = {origin.x + dx + gtk_widget_get_allocated_width(entry) / 2,
                      origin.y + dy + gtk_widget_get_allocated_height(entry) / 2};
        }
    }
    g_list_free(children);
    return centre;
}

// One bus for the whole program: the toolkit keeps its first session-bus connection.
const test::PrivateBus& sessionBus() {
    static const test::PrivateBus bus;
    // Set on each call, not just the first, because the temporary folders of each test clear the
    // variable while the bus itself lives on.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    return bus;
}

// Strings and object paths come back bare, other types in GVariant's text form, as with the
// tooltip's tuple. An unreadable property yields a marker text, so a failed comparison shows the
// cause.
std::string stringProperty(test::FakeWatcher& watcher, const std::string& item, const char* name) {
    GVariant* value = watcher.property(item, name);
    if (value == nullptr) {
        return "(unreadable)";
    }
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(value, nullptr)
                           : g_variant_print(value, TRUE);
    g_variant_unref(value);
    return text;
}

void callItem(test::FakeWatcher& watcher, const std::string& item, const char* method, int x,
              int y) {
    // Waits for the item's answer; an error or a timeout comes back as null and fails the test.
    GVariant* reply =
        watcher.call(item, "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", x, y));
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
}

// A panel that hosts StatusNotifierItems: a watcher on the test's session bus.
class StatusNotifierPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The members are built before SetUp runs, so the bus address is already in the
        // environment when the toolkit starts.
        ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon is needed (scripts/install-deps.sh)";
        ASSERT_TRUE(watcher_.running());
    }

    test::TempXdg xdg_;  // first: it clears the bus address the next member sets
    const test::PrivateBus& bus_ = sessionBus();
    // The bus is shared, but each test has its own watcher, so its lists start empty. It must
    // follow bus_, whose address it takes.
    test::FakeWatcher watcher_{bus_.address()};
};

// The labels of a dbusmenu's top level, by id.
std::vector<std::pair<int, std::string>> menuLabels(test::FakeWatcher& watcher,
                                                    const std::string& item) {
    std::vector<std::pair<int, std::string>> labels;
    // Asks for the layout below the root, id 0, at any depth (-1) and with all properties (an
    // empty list of names). The answer is a revision number followed by the root, whose third
    // field holds the children.
    GVariant* reply =
        watcher.call(item, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "/MenuBar");
    if (reply == nullptr) {
        return labels;
    }
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Each child is packed in a variant of its own, which has to be opened before its id and
        // properties can be read.
        GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
        gint id = 0;
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &id, &properties, nullptr);
        // Remains empty when an item has no label. The lookup only borrows the text, so it is
        // copied into the list before the properties are released.
        const gchar* label = "";
        g_variant_lookup(properties, "label", "&s", &label);
        labels.emplace_back(id, label);
        g_variant_unref(properties);
        g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return labels;
}

}  // namespace

TEST(TrayHost, DoubleClickShowsTheWindowAndTheMenuEndsTheProgram) {
    ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
    test::TempXdg xdg;
    const std::string folder = xdg.makeFolder("program") + "/";
    // With this setting, closing the window hides it in the tray instead of ending the program.
    test::writeFile(folder + "vizoze.ini", "[winfrom]\nguanbifs=1\n");
    TrayHost host;
    ASSERT_TRUE(host.started()) << "trayer is needed (scripts/install-deps.sh)";

    rg_WoDeZhuChuangKou window(folder);
    // Counts calls of the hook; ending the program from the tray menu must not make one.
    int waited = 0;
    window.handlers.waitForWorkers = [&] { ++waited; };
    window.create();
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));
    // The host sizes an icon after taking it in.
    const auto iconPlaced = [&] {
        const auto area = window.trayIcon().screenArea();
        // An area may be reported before the host has given the icon its size, and a centre taken
        // then would be wrong for the click.
        return area && area->width >= 16 && area->height >= 16;
    };
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
    ASSERT_TRUE(pumpUntil(iconPlaced)) << "the notification area did not take the icon";
    const Point icon = centreOf(*window.trayIcon().screenArea());

    ASSERT_NO_FATAL_FAILURE(click(icon, 1));
    // Lets any reaction to the click arrive first; without this the check below would pass simply
    // because nothing had been handled yet.
    handlePendingEvents();
    EXPECT_FALSE(window.form().isVisible()) << "a single click does nothing";

    // Two clicks 80 ms apart, which the toolkit takes as a double click.
    ASSERT_NO_FATAL_FAILURE(click(icon, 1, 2));
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));

    // Back to the tray, then the menu's last item ends the program despite the close mode.
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
    // The icon is placed anew each time the window goes to the tray, so its position is waited for
    // and read again.
    ASSERT_TRUE(pumpUntil(iconPlaced));
    const Point again = centreOf(*window.trayIcon().screenArea());
    ASSERT_NO_FATAL_FAILURE(click(again, 3));
    GtkMenu* menu = nullptr;
    // The condition also stores the menu it finds, for use in the steps below.
    ASSERT_TRUE(pumpUntil([&] { return (menu = openMenu()) != nullptr; }));
    Point origin{};
    // The menu opens 3 pixels right of and below the pointer. The position is polled since it may
    // settle only after the menu is mapped, and the last value read is kept for the failure
    // message.
    EXPECT_TRUE(pumpUntil([&] {
        origin = menuOrigin(menu);
        return origin.x == again.x + 3 && origin.y == again.y + 3;
    })) << "menu at "
        << origin.x << "," << origin.y << ", pointer at " << again.x << "," << again.y;

    ASSERT_NO_FATAL_FAILURE(click(itemCentre(menu, "关闭软件"), 1));
    ASSERT_TRUE(pumpUntil([&] { return !window.form().exists(); }));
    EXPECT_FALSE(window.trayIcon().isShown());
    EXPECT_EQ(waited, 0);
}

TEST_F(StatusNotifierPanel, APanelThatHostsOnlyStatusNotifierItemsGetsOne) {
    const std::string folder = xdg_.makeFolder("program") + "/";
    test::writeFile(folder + "vizoze.ini", "[winfrom]\nguanbifs=1\n");

    rg_WoDeZhuChuangKou window(folder);
    window.handlers.waitForWorkers = [] {};
    window.create();
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
    // Registration arrives over the bus while the loop runs, some time after the window is hidden.
    ASSERT_TRUE(pumpUntil([&] { return watcher_.items().size() == 1; }));
    std::string item = watcher_.items().back();
    // Only the prefix is fixed; the rest of the name is left open.
    EXPECT_EQ(item.rfind("org.kde.StatusNotifierItem-", 0), 0U) << item;
    EXPECT_TRUE(pumpUntil([&] { return window.trayIcon().isEmbedded(); }));
    EXPECT_EQ(stringProperty(watcher_, item, "Title"), "Zandrel");
    EXPECT_EQ(stringProperty(watcher_, item, "Status"), "Active");
    EXPECT_EQ(stringProperty(watcher_, item, "ToolTip"), "('', @a(iiay) [], 'Zandrel', '')")
        << "the tooltip's text, without a second copy of the picture";

    // The picture arrives whole, as ARGB in network byte order.
    GdkPixbuf* picture = gdk_pixbuf_new_from_resource("/org/zandrel/pictures/500.png", nullptr);
    ASSERT_NE(picture, nullptr);
    GVariant* pixmaps = watcher_.property(item, "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    // One picture in one size, stored as width, height and bytes.
    ASSERT_EQ(g_variant_n_children(pixmaps), 1U);
    gint width = 0;
    gint height = 0;
    GVariant* data = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &data);
    EXPECT_EQ(width, gdk_pixbuf_get_width(picture));
    EXPECT_EQ(height, gdk_pixbuf_get_height(picture));
    gsize size = 0;
    // The bytes belong to data, which therefore has to live until the last comparison.
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(data, &size, 1));
    // Four bytes for each pixel with no padding between rows. It has to hold before the pixel in
    // the middle is read below.
    ASSERT_EQ(size, static_cast<gsize>(width) * height * 4);
    const int channels = gdk_pixbuf_get_n_channels(picture);
    // Rows of the source picture may be padded, so they are stepped by the rowstride, while the
    // sent rows follow each other directly. For a 16 by 16 picture the middle pixel would be sent
    // at byte (8 * 16 + 8) * 4 = 544.
    const guint8* centre = gdk_pixbuf_read_pixels(picture) +
                           (height / 2) * gdk_pixbuf_get_rowstride(picture) +
                           (width / 2) * channels;
    const guint8* sent = argb + ((height / 2) * width + width / 2) * 4;
    // Alpha comes first, then red, green and blue. The source keeps alpha last, or has none and
    // then counts as opaque, 255.
    EXPECT_EQ(sent[0], channels == 4 ? centre[3] : 255);
    EXPECT_EQ(sent[1], centre[0]);
    EXPECT_EQ(sent[2], centre[1]);
    EXPECT_EQ(sent[3], centre[2]);
    g_variant_unref(data);
    g_variant_unref(pixmaps);
    g_object_unref(picture);

    // Activation is the icon's main action: the window comes back.
    callItem(watcher_, item, "Activate", 10, 10);
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));

    // The close hides the window again and publishes the icon anew; the panel's menu
    // request opens the tray menu at its position.
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return !window.form().isVisible(); }));
    // The watcher keeps the earlier entry, so the icon shown again appears as a second one, under
    // a new name.
    ASSERT_TRUE(pumpUntil([&] { return watcher_.items().size() == 2; }));
    EXPECT_FALSE(watcher_.hasOwner(item)) << "the first item left the bus";
    item = watcher_.items().back();
    // This call must be answered but have no effect: the window is still hidden when the menu is
    // checked below.
    callItem(watcher_, item, "SecondaryActivate", 10, 10);
    callItem(watcher_, item, "ContextMenu", 200, 300);
    GtkMenu* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (menu = openMenu()) != nullptr; }));
    EXPECT_FALSE(window.form().isVisible()) << "only the menu opens";
    Point origin{};
    EXPECT_TRUE(pumpUntil([&] {
        origin = menuOrigin(menu);
        // The requested 200, 300 plus the same 3 pixels as for a click on the icon.
        return origin.x == 203 && origin.y == 303;
    })) << "menu at "
        << origin.x << "," << origin.y;
    ASSERT_NO_FATAL_FAILURE(click(itemCentre(menu, "显示窗口"), 1));
    ASSERT_TRUE(pumpUntil([&] { return window.form().isVisible(); }));

    // Panels that draw the menu themselves read it over the bus; its last item ends the
    // program despite the close mode.
    window.form().control<forms::PictureButton>(kCloseButton).click();
    ASSERT_TRUE(pumpUntil([&] { return watcher_.items().size() == 3; }));
    item = watcher_.items().back();
    EXPECT_EQ(stringProperty(watcher_, item, "Menu"), "/MenuBar");
    const std::vector<std::pair<int, std::string>> labels = menuLabels(watcher_, item);
    // The ids on the bus count the items from 1 in display order; they are not the menu's command
    // numbers such as 20001.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "显示窗口"}, {2, "软件设置"}, {3, "Zandrel官网"}, {4, "关闭软件"}};
    EXPECT_EQ(labels, expected);
    // The arguments are the item's id, the event, its data and a time stamp. Id 4 is the last
    // label in the list above.
    GVariant* answer = watcher_.call(
        item, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", 4, "clicked", g_variant_new_int32(0), 0U), "/MenuBar");
    // The item has to answer the panel even though this very event ends the program.
    ASSERT_NE(answer, nullptr);
    g_variant_unref(answer);
    ASSERT_TRUE(pumpUntil([&] { return !window.form().exists(); }));
    EXPECT_TRUE(pumpUntil([&] { return !watcher_.hasOwner(item); }));
}

TEST_F(StatusNotifierPanel, TheItemFollowsTheIconsChanges) {
    forms::TrayIcon icon;
    icon.show("500.png", "Zandrel");
    ASSERT_TRUE(pumpUntil([&] { return watcher_.items().size() == 1; }));
    const std::string item = watcher_.items().back();
    EXPECT_EQ(stringProperty(watcher_, item, "Menu"), "/NO_DBUSMENU") << "an icon without a menu";
    // Showing an icon that is already shown updates it. Picture and text both change here, so one
    // signal is due for the picture and one each for the tooltip and the title.
    icon.show("501.png", "成功恢复：2 款字体");
    EXPECT_TRUE(pumpUntil([&] { return watcher_.signals().size() == 3; }));
    EXPECT_EQ(watcher_.signals(), (std::vector<std::string>{"NewIcon", "NewToolTip", "NewTitle"}));
    EXPECT_EQ(stringProperty(watcher_, item, "Title"), "成功恢复：2 款字体");
    EXPECT_EQ(watcher_.items().size(), 1U) << "an update is not a new item";

    // A picture that cannot be found takes the icon away, together with its item on the bus,
    // instead of leaving the old one in place.
    icon.show("no-such-picture.png", "Zandrel");
    EXPECT_FALSE(icon.isShown());
    EXPECT_TRUE(pumpUntil([&] { return !watcher_.hasOwner(item); }));
}

TEST_F(StatusNotifierPanel, AnXEmbedNotificationAreaIsPreferredToIt) {
    TrayHost host;
    ASSERT_TRUE(host.started());
    // The watcher is already running, so the notification area must be up before the icon is
    // shown; otherwise there would be no choice between the two to test.
    ASSERT_TRUE(pumpUntil(test::xembedTrayRunning));

    forms::TrayIcon icon;
    icon.show("500.png", "Zandrel");
    EXPECT_TRUE(pumpUntil([&] { return icon.screenArea().has_value(); }));
    // A registration still on its way would be handled here, so the empty list means that none was
    // sent.
    drainEvents();
    EXPECT_TRUE(watcher_.items().empty());
}
