/*
 * Runs the recovery's startup object inside the test process and checks that it restores a font
 * and registers its autostart entry without its window ever being shown. A hook on the toolkit's
 * show signal collects window titles while start() runs, and the expected title must not be among
 * them.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>

#include "common/names.h"
#include "platform/forms.h"
#include "platform/registry.h"
#include "recovery/startup.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// Records the title of every window that is shown.
gboolean windowShown(GSignalInvocationHint*, guint, const GValue* parameters, gpointer titles) {
    GObject* object = static_cast<GObject*>(g_value_get_object(&parameters[0]));
    if (GTK_IS_WINDOW(object)) {
        const char* title = gtk_window_get_title(GTK_WINDOW(object));
        static_cast<std::vector<std::string>*>(titles)->push_back(title != nullptr ? title : "");
    }
    // TRUE keeps the hook installed; FALSE would remove it after the first widget shown.
    return TRUE;
}

}  // namespace

TEST(RecoveryWindow, DoesItsWorkWithoutEverShowingTheWindow) {
    ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
    test::TempXdg xdg;
    const std::string install = xdg.makeFolder("install") + "/";
    xdg.makeFolder("install/lianshiziti");
    std::filesystem::copy_file(test::testData("alpha.ttf"), install + "lianshiziti/alpha.ttf");
    std::error_code ec;
    platform::RegistryStore({xdg.dirs().configHome})
        .setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                  platform::RegistryValue::text(install), ec);
    ASSERT_FALSE(ec);

    std::vector<std::string> shown;
    // Signals are registered when a class is first initialised. Referencing the window class also
    // initialises its parent GtkWidget, without which the lookup below could find no signal.
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WINDOW));
    const guint showSignal = g_signal_lookup("show", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(showSignal, 0, windowShown, &shown, nullptr);
    recovery::rg_QiDongLei startup(xdg.dirs(), install + "lumguard");
    EXPECT_TRUE(startup.start());
    // The hook holds a pointer to the local vector, so it must go before the test ends.
    g_signal_remove_emission_hook(showSignal, hook);

    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Zandrel已装字体恢复程序"), 0);
    EXPECT_TRUE(test::freshFcFamilies().find("Zandrel Test Alpha") != std::string::npos);
    EXPECT_TRUE(test::pathExists(xdg.dirs().configHome + "/autostart/kxlumguard.desktop"));
}
