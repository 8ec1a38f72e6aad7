// One click in the bundled catalogue, through the real start-up, view, bridge, pipeline and
// lumload, up to fontconfig and the management page.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/startup.h"
#include "tests/catalogue/running_catalogue.h"
#include "tests/shell/view_harness.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::pageSays;
using test::pumpUntil;
namespace fs = std::filesystem;

namespace {

// Font files fontconfig lists from the session font table, with their families.
std::string sessionFonts(const test::TempXdg& xdg) {
    const std::string listing = test::runProgram({"fc-list", "-f", "%{file}\t%{family}\n"}).output;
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

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(InstallEndToEnd, OneClickInstallsAFontThatEveryProgramSeesAndTheManagementPageLists) {
    ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
    test::TempXdg xdg;
    // An installed program folder: the built programs and libraries.
    const std::string folder = xdg.makeFolder("program") + "/";
    for (const auto& entry : fs::directory_iterator(ZANDREL_BIN_DIR)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), folder + entry.path().filename().string());
        }
    }
    // The bundled catalogue, which the program starts for itself with its own key.
    fs::create_directory_symlink(std::string(ZANDREL_BIN_DIR) + "/catalogue", folder + "catalogue");

    rg_QiDongLei startup(folder);
    ASSERT_TRUE(startup.Start());
    rg_WoDeZhuChuangKou& window = startup.window();
    WebKitWebView* view = test::webViewOf(window);
    // Once the page is complete, its script has turned the buttons into install buttons.
    ASSERT_TRUE(pageSays(view,
                         "document.readyState === 'complete' &&"
                         " document.querySelectorAll('.install-button').length > 20",
                         "true"))
        << test::evaluate(view, "location.href + ' ' + document.title");

    // The program's own server, not whatever may answer on the built-in port.
    EXPECT_EQ(window.address().base.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_NE(window.address().base, "http://127.0.0.1:47800/");
    EXPECT_EQ(test::evaluate(view, "location.href").rfind(window.address().base, 0), 0u);

    // A ZIP and a RAR archive, one click each.
    for (const char* font : {"dejavu-serif", "hack"}) {
        EXPECT_EQ(test::evaluate(
                      view, std::string("document.querySelector('.install-button[data-font=\"") +
                                font + "\"]').click(); 'clicked'"),
                  "clicked");
    }
    ASSERT_TRUE(pumpUntil([&] {
        const std::string fonts = sessionFonts(xdg);
        return fonts.find("DejaVu Serif") != std::string::npos &&
               fonts.find("Hack") != std::string::npos;
    })) << sessionFonts(xdg)
        << "store: " << testing::PrintToString(filesIn(folder + "lianshiziti"))
        << " work: " << testing::PrintToString(filesIn(folder + "donwtmp"))
        << test::runProgram({"ls", "-lR", xdg.dirs().runtimeDir + "/zandrel"}).output;
    EXPECT_TRUE(pumpUntil([&] { return window.Progress() == 0; }))
        << "the bar returns to 0 after each archive";
    EXPECT_EQ(
        filesIn(folder + "lianshiziti"),
        (std::vector<std::string>{"DejaVuSerif-Bold.ttf", "DejaVuSerif.ttf", "Hack-Bold.ttf",
                                  "Hack-BoldItalic.ttf", "Hack-Italic.ttf", "Hack-Regular.ttf"}));
    EXPECT_TRUE(pumpUntil([&] { return filesIn(folder + "donwtmp").empty(); }))
        << "archives, extraction folders and lists are gone";

    // The management page lists the store through zitiguanli and zitishow.
    window.form().control<forms::PictureButton>(kTabManage).click();
    EXPECT_TRUE(pageSays(view,
                         "Array.from(document.querySelectorAll('*')).filter(function (e) {"
                         " return e.children.length === 0 && e.textContent.indexOf('" +
                             folder + "lianshiziti/Hack-Regular.ttf') >= 0; }).length > 0",
                         "true"));

    // The settings page: getpeizhi fills the switches, a switch writes through xiepeizhi.
    window.form().control<forms::PictureButton>(kTabSettings).click();
    const std::string showIcon = "document.querySelector('input[data-setting=\"showico\"]')";
    ASSERT_TRUE(
        pageSays(view, showIcon + " !== null && document.readyState === 'complete'", "true"));
    test::evaluate(view, showIcon + ".click(); 'clicked'");
    EXPECT_TRUE(pumpUntil([&] { return window.trayIcon().isShown(); }));
    EXPECT_NE(test::readFile(folder + "vizoze.ini").find("showico=1"), std::string::npos);
    // The key lives in the view's memory only, never in the cookie file.
    EXPECT_EQ(test::readFile(folder + "ckres/cookies.sqlite").find(window.address().key),
              std::string::npos);
    window.form().destroy();
}
