// One click in the bundled catalogue, through the real start-up, view, bridge, pipeline and
// lumload, up to fontconfig and the management page.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/shell/screen_harness.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::pageSays;
using test::pumpUntil;
using test::sessionFonts;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

using InstallEndToEnd = test::LumvaneOnScreen;

TEST_F(InstallEndToEnd, OneClickInstallsAFontThatEveryProgramSeesAndTheManagementPageLists) {
    const test::TempXdg& xdg = xdg_;
    const std::string& folder = folder_;
    rg_WoDeZhuChuangKou& window = this->window();
    WebKitWebView* view = view_;

    // The program's own server, not whatever may answer on the built-in port.
    EXPECT_EQ(window.address().base.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_NE(window.address().base, "http://127.0.0.1:47800/");
    EXPECT_EQ(test::evaluate(view, "location.href").rfind(window.address().base, 0), 0u);

    // A ZIP and a RAR archive, one click each.
    for (const char* font : {"dejavu-serif", "hack"}) {
        clickInPage(std::string(".install-button[data-font=\"") + font + "\"]");
    }
    ASSERT_TRUE(pumpUntil([&] {
        const std::string fonts = sessionFonts(xdg);
        return fonts.find("DejaVu Serif") != std::string::npos &&
               fonts.find("Hack") != std::string::npos;
    })) << sessionFonts(xdg)
        << "store: " << testing::PrintToString(filesIn(folder + "lianshiziti"))
        << " work: " << testing::PrintToString(filesIn(folder + "donwtmp"))
        << test::runProgram({"ls", "-lR", xdg.dirs().runtimeDir + "/zandrel"}).output;
    // The cards learn from the store that their fonts are installed; the others are not.
    for (const char* font : {"dejavu-serif", "hack"}) {
        EXPECT_TRUE(pageSays(view,
                             std::string("document.querySelector('.install-button[data-font=\"") +
                                 font + "\"] span').textContent",
                             "已安装"))
            << font;
    }
    EXPECT_EQ(test::evaluate(view,
                             "document.querySelectorAll('.install-button.is-installed')"
                             ".length"),
              "2");
    EXPECT_TRUE(pumpUntil([&] { return window.progress() == 0; }))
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
}

// A family of the Debian source: the card readies the archive on the server (apt fetches
// the package from the repository on 127.0.0.1), hands it to the program, and learns from
// the store that it is installed.
TEST_F(InstallEndToEnd, OneClickOnAFamilyOfTheArchiveInstallsItThroughTheSource) {
    WebKitWebView* view = view_;
    window().form().control<forms::PictureButton>(kTabChinese).click();
    ASSERT_TRUE(
        pageSays(view, "location.pathname + ' ' + document.readyState", "/ziti/zh/ complete"));
    const std::string button =
        "document.querySelector('.install-family[data-family=\"debian:fonts-zandrel-cjk:"
        "zandrel-test-cjk\"]')";
    ASSERT_TRUE(pageSays(view, button + " !== null", "true"));
    clickInPage(".install-family[data-family=\"debian:fonts-zandrel-cjk:zandrel-test-cjk\"]");
    ASSERT_TRUE(pumpUntil([&] {
        return sessionFonts(xdg_).find("Zandrel Test CJK") != std::string::npos;
    })) << sessionFonts(xdg_)
        << test::evaluate(view, button + ".parentNode.textContent")
        << " store: " << testing::PrintToString(filesIn(folder_ + "lianshiziti"));
    EXPECT_TRUE(pageSays(view, button + ".textContent", "已安装"));
    EXPECT_EQ(filesIn(folder_ + "lianshiziti"), (std::vector<std::string>{"ZandrelCjk.ttf"}));
}
