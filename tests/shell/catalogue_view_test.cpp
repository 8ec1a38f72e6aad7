/*
 * Drives a real catalogue window and its WebKit view against a local HTTP server, and checks the
 * calls between page and program, navigation, the tab buttons, search, cookies and start-up
 * failures. The fixture's open() makes the window, routes page commands through PageProtocol into
 * recorders and waits for the start page. Tests then serve pages of their own, navigate or click
 * controls, and read the outcome from the page, the server's request list or files. The engine
 * works asynchronously, so most checks pump the event loop until a condition holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/pipeline/font_processing.h"
#include "app/shell/page_bridge.h"
#include "app/shell/startup_error.h"
#include "common/font_store.h"
#include "common/names.h"
#include "platform/registry.h"
#include "tests/fontlib/lumcore_library.h"
#include "tests/shell/view_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"

using namespace zandrel;
using namespace zandrel::shell;
using test::pageSays;
using test::pumpUntil;

namespace {

// A page that records what the program calls on it.
const char* kRecordingPage = R"(<!doctype html><meta charset="utf-8"><body>
<script>
window.calls = [];
window.vudiviv = {
  zitishow: function (a, b) { window.calls.push([a, b]); },
  deljieguo: function (a, b) { window.deleted = a + ':' + b; },
  xiepeizhi: function (a, b) {
    var r = new XMLHttpRequest(); r.open('GET', '/record?' + a + '=' + b, false); r.send();
  }
};
</script>)";

// Each entry is one command: its name first, then the arguments its handler received. Tests
// compare the whole list, so order and argument count matter as well as the texts.
struct Recorded {
    std::vector<std::vector<std::string>> commands;
};

// The window is not made in SetUp() but by open(), so that a test can first put pages, environment
// settings, registry values or files in place that the window needs from its start.
class CatalogueViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(forms::initToolkit()) << "needs a display (run through with-desktop.sh)";
        programFolder_ = xdg_.makeFolder("program") + "/";
        // The window's first navigation goes to /ziti, so this page has to be served before open()
        // is called.
        server_.page("/ziti", kRecordingPage);
    }

    // host: as the server sees it in requests of the catalogue (127.0.0.1:PORT when empty).
    void open(std::string host = {}) {
        if (host.empty()) {
            host = server_.host();
        }
        window_ = std::make_unique<rg_WoDeZhuChuangKou>(programFolder_);
        // Makes a handler that fits hooks with different signatures: whatever text arguments the
        // hook passes follow the name. A download command with an address and "extra" is recorded
        // as three texts, a hook without arguments as the name alone.
        auto record = [this](const char* name) {
            return [this, name](auto... args) {
                recorded_.commands.push_back({name, std::string(args)...});
            };
        };
        fonts_.inventory = record("zitiguanli");
        fonts_.queueDownload = record("nzian");
        fonts_.expectDownload = record("zhunbeixiazai");
        window_->create();
        // The commands reach the window and the test's font work, as start-up wires them;
        // each command reads fonts_ anew, so a test may change it later.
        window_->view()->bridge().onPageCommand = [this](const std::string& function,
                                                         const std::vector<std::string>& args) {
            PageProtocol(*window_, fonts_).DispatchPageCommand(function, args);
        };
        // A borrowed pointer to the view inside window_. It goes stale when window_ is reset, and
        // a further open() fetches the new one.
        view_ = test::webViewOf(*window_);
        ASSERT_NE(view_, nullptr);
        // The request shows that the engine asked for the start page; the check after it shows
        // that the page's script has run and can take calls. A fatal failure here merely returns
        // from open(), which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(pumpUntil([&] { return server_.requested(host + "/ziti?ly=verarazod"); }));
        ASSERT_TRUE(pageSays(view_, "typeof window.vudiviv", "object"));
    }

    // Takes a path with a leading slash, which is cut off because server_.base() already ends in
    // one. It waits for both the address and the end of loading, since the address can change
    // while the document is still on its way.
    void load(const std::string& path) {
        window_->NavigateView(server_.base() + path.substr(1));
        ASSERT_TRUE(pumpUntil([&] {
            return webkit_web_view_get_uri(view_) == server_.base() + path.substr(1) &&
                   !webkit_web_view_is_loading(view_);
        }));
    }

    // Counts over the ten buttons that share one selection. The selected one is normally disabled,
    // so 9 means exactly one is selected; 10 means that none is disabled, as on the search
    // results.
    int enabledButtonsOfTheGroup() {
        int enabled = 0;
        for (int id : {kTabPersonal, kTabAll, kTabChinese, kTabEnglish, kTabIcons, kTabFavourites,
                       kTabManage, kTabSettings, kSubmissionButton, kResourcesButton}) {
            enabled += window_->form().control<forms::PictureButton>(id).isEnabled() ? 1 : 0;
        }
        return enabled;
    }

    // The buttons of the group that look selected: disabled, or selected but still clickable.
    std::set<int> buttonsShownSelected() {
        std::set<int> shown;
        for (int id : {kTabPersonal, kTabAll, kTabChinese, kTabEnglish, kTabIcons, kTabFavourites,
                       kTabManage, kTabSettings, kSubmissionButton, kResourcesButton}) {
            const auto& button = window_->form().control<forms::PictureButton>(id);
            // Both signs are needed: on the search results the tab for all fonts has the selected
            // look but stays enabled, while elsewhere the selected button is disabled. Returning
            // the ids shows which button is wrong, not just how many.
            if (!button.isEnabled() || button.hasSelectedLook()) {
                shown.insert(id);
            }
        }
        return shown;
    }

    // The order of these members matters. The server must exist before catalogueUrl_ takes its
    // address, and destruction runs backwards, so the window goes while the server, the setting
    // and the temporary folders are still there.
    test::TempXdg xdg_;
    test::CatalogueServer server_;
    const test::ScopedEnv catalogueUrl_{"ZANDREL_CATALOGUE_URL", server_.base()};
    std::string programFolder_;
    std::unique_ptr<rg_WoDeZhuChuangKou> window_;
    WebKitWebView* view_ = nullptr;
    Recorded recorded_;
    PageProtocol::FontWork fonts_;
};

}  // namespace

// The page issues its commands while it is being parsed and keeps each return value. When load()
// comes back, the commands have been handled, so the recorder and the settings file can be checked
// without further waiting.
TEST_F(CatalogueViewTest, PageCommandsRunBeforeTheCallReturns) {
    server_.page("/bridge", std::string(kRecordingPage) + R"(<script>
window.answers = [
  verarazod('xiepeizhi', 'showico', 1),
  verarazod('xiepeizhi', '键 \'x\'', 'a\\b'),
  verarazod('NOPEN', '/elsewhere'),
  verarazod('open', '/elsewhere'),
  verarazod('zitiguanli'),
  verarazod('zhunbeixiazai', 'dropped')
];
</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/bridge"));
    // Six empty texts: each command returns an empty string, including the two that have no
    // effect, and none of the calls threw, which would have cut the list short.
    ASSERT_TRUE(pageSays(view_, "JSON.stringify(window.answers)", R"(["","","","","",""])"));
    // A missing argument arrives as one empty text, and the argument given to zhunbeixiazai is
    // dropped before its handler is called.
    const std::vector<std::vector<std::string>> expected = {{"zitiguanli", ""}, {"zhunbeixiazai"}};
    EXPECT_EQ(recorded_.commands, expected);
    const std::string settings = test::readFile(programFolder_ + "vizoze.ini");
    // The number 1 is not a text, so the key is written with an empty value. The next check shows
    // that quotes, a backslash and Chinese characters in real texts reach the file as they were.
    EXPECT_NE(settings.find("showico=\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("键 'x'=a\\b\n"), std::string::npos) << settings;
    // Neither the upper-case NOPEN nor the unknown name open may navigate: command names have to
    // match exactly.
    EXPECT_FALSE(server_.requested(server_.host() + "/elsewhere"));
}

TEST_F(CatalogueViewTest, NopenNavigatesAndSameOriginFramesMayCall) {
    server_.page("/next", kRecordingPage);
    server_.page("/inner", R"(<script>verarazod('nzian', 'http://x/a.zip', 'extra');</script>)");
    server_.page(
        "/framed",
        R"html(<iframe src="/inner" onload="verarazod('nopen', location.origin + '/next')"></iframe>)html");
    ASSERT_NO_FATAL_FAILURE(open());
    // Not load(): the page moves on to /next as soon as its frame has loaded, so a wait for
    // /framed itself might miss it. The frame's own script runs before that load event, which puts
    // its nzian command ahead of the navigation.
    window_->NavigateView(server_.base() + "framed");
    EXPECT_TRUE(pumpUntil([&] { return server_.requested(server_.host() + "/next"); }));
    const std::vector<std::vector<std::string>> expected = {{"nzian", "http://x/a.zip", "extra"}};
    EXPECT_TRUE(pumpUntil([&] { return recorded_.commands == expected; }));
}

TEST_F(CatalogueViewTest, OtherOriginsGetNothingDone) {
    // localhost is another origin than 127.0.0.1, though the same server.
    const std::string foreign = "http://localhost:" + std::to_string(server_.port());
    server_.page("/foreign", R"(<script>verarazod('xiepeizhi', 'from', 'foreign page');</script>)");
    server_.page("/foreign-frame", R"(<iframe src=")" + foreign +
                                       R"(/foreign"></iframe><script>window.loaded = 1;</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/foreign-frame"));
    ASSERT_TRUE(pumpUntil([&] {
        return server_.requested("localhost:" + std::to_string(server_.port()) + "/foreign");
    }));
    // The foreign page is tried in two positions: first in a frame inside a catalogue page, now as
    // the main document.
    window_->NavigateView(foreign + "/foreign");
    pumpUntil([&] {
        return !webkit_web_view_is_loading(view_) &&
               webkit_web_view_get_uri(view_) == foreign + "/foreign";
    });
    // A call that was let through would have arrived before the page finished loading.
    EXPECT_TRUE(recorded_.commands.empty());
}

TEST_F(CatalogueViewTest, PageCallsArriveUnchangedAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string tricky = "it's \"q\" \\ back\r\nline\u2028sep\u2029end 字";
    window_->view()->bridge().RunPageCall("vudiviv.zitishow", {tricky, "C:\\fonts\\a'b.ttf"});
    ASSERT_TRUE(pageSays(view_, "window.calls.length", "1"));
    EXPECT_EQ(test::evaluate(view_, "window.calls[0][0]"), tricky);
    EXPECT_EQ(test::evaluate(view_, "window.calls[0][1]"), "C:\\fonts\\a'b.ttf");

    // Clears the list so that the count below starts at zero. The closing 0 gives the script a
    // plain number as its result.
    test::evaluate(view_, "window.calls = []; 0");
    constexpr int kCalls = 10000;
    // RunPageCall is used here from a second thread while the main thread sits in join() and pumps
    // no events. The call must therefore return without waiting for the main thread, or the two
    // would block each other; delivery starts once pageSays pumps.
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            window_->view()->bridge().RunPageCall("vudiviv.zitishow", {std::to_string(i), ""});
        }
    });
    worker.join();
    ASSERT_TRUE(pageSays(view_, "window.calls.length", std::to_string(kCalls)));
    // The call at position i must carry the text i. Together with the count this rules out lost,
    // repeated and reordered calls.
    EXPECT_EQ(
        test::evaluate(view_, "window.calls.every(function (c, i) { return c[0] === String(i); })"),
        "true");
}

// A call whose stop token is raised while it waits its turn (behind a script in flight)
// never reaches the page; the calls around it do, in order.
TEST_F(CatalogueViewTest, ACallWithdrawnOnItsWayNeverReachesThePage) {
    ASSERT_NO_FATAL_FAILURE(open());
    std::stop_source replaced;
    window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"first", ""});
    for (int i = 0; i < 3; ++i) {
        window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"withdrawn", ""},
                                              replaced.get_token());
    }
    // The temporary stop source is gone at once, so its token can't be stopped any more. A call
    // with such a token has to be delivered like one without a token.
    window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"kept", ""},
                                          std::stop_source().get_token());
    // The stop comes after the calls were handed over, yet before this thread pumps events again.
    // Of the six calls made in all, the three that carry this token must drop out.
    replaced.request_stop();
    window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"last", ""});
    ASSERT_TRUE(pageSays(view_, "window.calls.length", "3"));
    EXPECT_EQ(test::evaluate(view_, "window.calls.map(function (c) { return c[0]; }).join()"),
              "first,kept,last");
}

// A command that replaces a run (the page switched categories): the run's calls already on
// their way to the page, sent while the page waited for the command, run after it
// returns, yet none of them reaches the page; calls outside the run still do.
TEST_F(CatalogueViewTest, ACommandThatReplacesARunDropsItsCallsAlreadyOnTheirWay) {
    ASSERT_NO_FATAL_FAILURE(open());
    std::stop_source replaced;
    // Has to follow open(), which would replace it with a recorder. The first category is ignored;
    // the second plays the new run that finds rows of the old one still waiting.
    fonts_.inventory = [&](const std::string& category) {
        if (category != "second") {
            return;
        }
        for (int i = 0; i < 300; ++i) {
            window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"old row", ""},
                                                  replaced.get_token());
        }
        // By now 300 rows are queued, and the page is still inside its command and can't take
        // them. Stopping the token has to discard them later, at the moment they would be
        // delivered.
        replaced.request_stop();
        window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"answer", ""});
    };
    // Both commands sit in one script, so the page gets no chance to take calls in between.
    test::evaluate(view_, "verarazod('zitiguanli', 'first'); verarazod('zitiguanli', 'second'); 0");
    ASSERT_TRUE(pageSays(view_, "window.calls.length", "1"));
    // The count of 1 is already true when the answer arrives. Draining the events gives any old
    // row behind it the chance to show up before the final comparison.
    test::drainEvents();
    EXPECT_EQ(test::evaluate(view_, "window.calls.map(function (c) { return c[0]; }).join()"),
              "answer");
}

// Calls on their way to the page when the window goes (a worker's hop still queued, a
// script in flight) hold what they need themselves; none of them reaches the next window.
TEST_F(CatalogueViewTest, PageCallsOnTheirWayOutliveTheWindow) {
    open();
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            window_->view()->bridge().RunPageCall("vudiviv.zitishow", {std::to_string(i), ""});
        }
    });
    // Joining without pumping leaves the worker's calls queued. The call after it comes from the
    // main thread, so both routes to the page have something pending when the window is destroyed.
    worker.join();
    window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"main", ""});
    window_.reset();
    // Runs what is left in the event queue while no window exists. Pending calls that reached back
    // into the window would touch freed memory here.
    test::drainEvents();

    open();
    window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"again", ""});
    // The new page starts with an empty list, so a count of 1 means that no call meant for the old
    // window got through.
    ASSERT_TRUE(pageSays(view_, "window.calls.length", "1"));
    EXPECT_EQ(test::evaluate(view_, "window.calls[0][0]"), "again");
}

// A new document while batches are on their way (the user opens the page again): the batch
// sent to the old one may never be answered, and the new page still gets its calls.
TEST_F(CatalogueViewTest, ANewDocumentGetsItsCallsWhatBecameOfTheBatchBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    for (int visit = 0; visit < 5; ++visit) {
        for (int i = 0; i < 1000; ++i) {
            window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"old", ""});
        }
        // The visit number makes each address new. With an unchanged one, load() could take the
        // document already shown for the one it is waiting for.
        ASSERT_NO_FATAL_FAILURE(load("/ziti?visit=" + std::to_string(visit)));
        window_->view()->bridge().RunPageCall("vudiviv.zitishow", {"new", ""});
        // Looks for the new call and not for a fixed count, because it is left open how many of
        // the 1000 old calls reach either document.
        ASSERT_TRUE(
            pageSays(view_, "window.calls.some(function (c) { return c[0] === 'new'; })", "true"));
    }
}

// A store file whose name is not UTF-8 ("宋体" in code page 936 bytes, as archives from
// Chinese Windows bring them) among good ones: every row reaches the page, the name as lone
// surrogates, and the path the page hands back deletes that very file.
TEST_F(CatalogueViewTest, FileNamesOfAnyBytesReachThePageAndComeBack) {
    ASSERT_NO_FATAL_FAILURE(open());
    const FontStore store{programFolder_};
    std::filesystem::create_directories(store.storeFolder());
    // The bytes CB CE CC E5 are not valid UTF-8. The third file below adds a quote and a backslash
    // to its name, which would upset a path pasted unescaped into a script.
    const std::string odd = store.storePath("\xCB\xCE\xCC\xE5.ttf");
    for (const std::string& path : {store.storePath("a.ttf"), odd, store.storePath("z'\\.ttf")}) {
        std::filesystem::copy_file(test::testData("alpha.ttf"), path);
    }
    pipeline::PipelineContext context;
    context.programFolder = programFolder_;
    context.catalogueAddress = server_.base();
    context.systemFontsFolder = xdg_.makeFolder("system fonts");
    context.sessionFonts = {xdg_.dirs().runtimeDir, xdg_.dirs().configHome, xdg_.dirs().cacheHome};
    context.kxgetzitiname = test::LumcoreLibrary::get().kxgetzitiname;
    context.meijuziti = test::LumcoreLibrary::get().meijuziti;
    context.setProgress = [](int) {};
    context.showProgress = [] {};
    // The pipeline's events go to the window's answers, which call the page. The run's stop token
    // travels along, so that rows of a replaced run can still be withdrawn on their way.
    context.events.fontListed = [this](const std::string& faceName, const std::string& path,
                                       std::stop_token run) {
        window_->answers().fontRow(faceName, path, std::move(run));
    };
    context.events.fontDeleted = [this](bool deleted, const std::string& token) {
        window_->answers().deletionResult(deleted, token);
    };
    pipeline::rg_KXZiTiChuLiLei fonts(std::move(context));
    // Swaps the recorders for the real font work, so the delete command below acts on actual
    // files. The pipeline is a local object, hence page commands must not arrive after this test's
    // body ends.
    fonts_ = PageProtocol::fontWorkOf(fonts);

    ASSERT_TRUE(fonts.startFontInventory("ztgj"));
    ASSERT_TRUE(pageSays(view_, "window.calls.length", "3"));
    // Each byte that is not UTF-8 becomes a surrogate in the range from U+DC80: byte CB turns into
    // U+DCCB. The doubled backslashes leave the escapes for JavaScript to resolve.
    const std::string oddOnThePage = store.storeFolder() + "/\\uDCCB\\uDCCE\\uDCCC\\uDCE5.ttf";
    // The first value of a row is the face name and the second its path, so the odd file must be
    // listed once and with a name that is not empty.
    EXPECT_EQ(test::evaluate(view_, "window.calls.filter(function (c) { return c[1] === '" +
                                        oddOnThePage + "' && c[0] !== ''; }).length"),
              "1");
    // Passes back the path string held by the page, not one built by the test, so the conversion
    // is checked in both directions. The token returns with the result, which the page joins as
    // "1:token".
    test::evaluate(view_,
                   "verarazod('delziti', window.calls.filter(function (c) { return c[1] === '" +
                       oddOnThePage + "'; })[0][1], 'token'); 0");
    EXPECT_TRUE(pageSays(view_, "window.deleted", "1:token"));
    EXPECT_FALSE(test::pathExists(odd));
    EXPECT_TRUE(test::pathExists(store.storePath("a.ttf")));
    EXPECT_TRUE(test::pathExists(store.storePath("z'\\.ttf")));
    fonts.stopWorkers();
    fonts.waitForWorkers();
}

TEST_F(CatalogueViewTest, ReloadsOn502AndShowsTheErrorPageForARefusedConnection) {
    // Atomic because the server's thread counts while the test's thread reads.
    std::atomic<int> answers{0};
    server_.server().Get("/flaky", [&](const httplib::Request&, httplib::Response& response) {
        // The first two requests get a 502 and the third a 200. The test navigates just once, so
        // the view has to make the second and third requests by itself.
        response.status = ++answers < 3 ? 502 : 200;
        response.set_content("<p>page</p>", "text/html");
    });
    ASSERT_NO_FATAL_FAILURE(open());
    window_->NavigateView(server_.base() + "flaky");
    EXPECT_TRUE(pumpUntil([&] { return answers >= 3; })) << answers;

    // Nothing listens on this port, so the connection is refused and there is no HTTP status at
    // all, unlike the 502 above.
    const std::string dead =
        "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/gone";
    window_->NavigateView(dead);
    ASSERT_TRUE(pageSays(view_, "document.body.innerText.indexOf('页面载入出错!') >= 0", "true"));
    const std::string text = test::evaluate(view_, "document.body.innerText");
    EXPECT_NE(text.find("链接地址: " + dead), std::string::npos) << text;
    EXPECT_NE(text.find("错误码: "), std::string::npos) << text;
}

TEST_F(CatalogueViewTest, LoginAddressesSwitchTheLayout) {
    server_.page("/login", "<p>login</p>");
    ASSERT_NO_FATAL_FAILURE(open());
    // Reads the position anew at each call, as it changes only when the toolkit lays the window
    // out again.
    auto topBarX = [&] { return window_->form().control<forms::Panel>(kTopBar).allocation().x; };
    const std::string login = "http://login.localhost:" + std::to_string(server_.port()) + "/login";
    window_->NavigateView(login);
    EXPECT_TRUE(pumpUntil([&] { return topBarX() == 64; }));
    EXPECT_EQ(window_->form().control<forms::ViewSlot>(kCatalogueView).allocation().y, 64);
    // Loaded before it is left: a request cut off on its way leaves the engine's connection
    // idle in the server, whose stop then waits out the keep-alive time.
    ASSERT_TRUE(pumpUntil([&] {
        return webkit_web_view_get_uri(view_) == login && !webkit_web_view_is_loading(view_);
    }));
    // The layout may switch before the login page has finished loading, so it is checked once more
    // afterwards: the end of loading must not set it back.
    EXPECT_EQ(topBarX(), 64);
    ASSERT_NO_FATAL_FAILURE(load("/ziti"));
    EXPECT_TRUE(pumpUntil([&] { return topBarX() == 235; }));
    EXPECT_EQ(window_->form().control<forms::ViewSlot>(kCatalogueView).allocation().y, -2);
}

TEST_F(CatalogueViewTest, TheSelectionGroupKeepsExactlyOneButtonSelected) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(enabledButtonsOfTheGroup(), 9);
    const struct {
        int id;
        const char* target;
    } clicks[] = {
        {kTabEnglish, "/ziti/en/?ly=verarazod"},
        {kSubmissionButton, "/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod"},
        {kTabAll, "/ziti?ly=verarazod&vbb=v1.3"},
        {kTabSettings, "/ziti/ziti/pages.html?ytyp=shezhi&ly=verarazod&vbb=v1.3"},
        {kTabManage, "/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod"},
        {kResourcesButton, "/ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod"},
    };
    for (const auto& click : clicks) {
        // The selection moves within the click itself, before any event is pumped or the page
        // arrives. The count of 9 shows that the button selected before was enabled again.
        window_->form().control<forms::PictureButton>(click.id).click();
        EXPECT_FALSE(window_->form().control<forms::PictureButton>(click.id).isEnabled());
        EXPECT_EQ(enabledButtonsOfTheGroup(), 9);
        EXPECT_TRUE(pumpUntil([&] { return server_.requested(server_.host() + click.target); }))
            << click.target;
    }
}

TEST_F(CatalogueViewTest, TheSelectedButtonAndTheSearchTextFollowThePageShown) {
    for (const char* path :
         {"/ziti/zh/", "/ziti/en/", "/ziti/", "/ziti/jiazu/", "/cang/", "/ziti/ziti/pages.html"}) {
        server_.page(path, "<p>page</p>");
    }
    ASSERT_NO_FATAL_FAILURE(open());
    auto& box = window_->form().control<forms::Edit>(kSearchBox);
    // Disabled while nine others are enabled, so this button is the only one selected.
    auto selected = [&](int id) {
        return !window_->form().control<forms::PictureButton>(id).isEnabled() &&
               enabledButtonsOfTheGroup() == 9;
    };
    // Where the page itself goes (a section's chip, the site's menu, a family's page), and
    // which button is then selected (a family's page keeps the one before).
    const struct {
        const char* path;
        int selected;
    } steps[] = {
        {"/ziti?ly=verarazod", kTabAll},
        {"/ziti/jiazu/?id=npm:abel&ly=verarazod", kTabAll},
        {"/ziti/en/?ly=verarazod", kTabEnglish},
        {"/cang/?ly=verarazod", kTabFavourites},
        {"/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod", kTabManage},
        {"/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod", kSubmissionButton},
    };
    // Each step begins from the same state: the Chinese tab, then a search. A button or search
    // text left by the previous step can't make the next one pass. The search selects the tab for
    // all fonts, which is the selection the family page then keeps.
    for (const auto& step : steps) {
        window_->form().control<forms::PictureButton>(kTabChinese).click();
        ASSERT_NO_FATAL_FAILURE(load("/ziti/zh/?ly=verarazod"));
        box.setText("黑体");
        box.onActivate();
        ASSERT_NO_FATAL_FAILURE(load("/ziti/?txtiput=%E9%BB%91%E4%BD%93&ly=verarazod"));
        // 全部字体 is selected there and still takes a click, to leave the search.
        EXPECT_EQ(buttonsShownSelected(), std::set<int>{kTabAll})
            << "the search results after " << step.path;
        EXPECT_EQ(enabledButtonsOfTheGroup(), 10) << "the search results after " << step.path;
        EXPECT_EQ(box.text(), "黑体");
        // Here the page navigates by itself, with no button involved, so the program has to derive
        // the selection from the address. The value 1 after the comma gives pageSays something to
        // compare.
        ASSERT_TRUE(pageSays(view_, "location.assign('" + std::string(step.path) + "'), 1", "1"));
        ASSERT_TRUE(pumpUntil([&] {
            // Adding 1 to the path skips its leading slash, since the base address already ends in
            // one.
            return webkit_web_view_get_uri(view_) == server_.base() + (step.path + 1) &&
                   !webkit_web_view_is_loading(view_);
        }));
        EXPECT_TRUE(selected(step.selected)) << step.path;
        EXPECT_EQ(box.text(), "输入关键词搜索") << "the search text left on " << step.path;
    }
}

TEST_F(CatalogueViewTest, SearchFollowsTheHintsAndEncodesTheText) {
    ASSERT_NO_FATAL_FAILURE(open());
    auto& box = window_->form().control<forms::Edit>(kSearchBox);
    auto& button = window_->form().control<forms::PictureButton>(kSearchButton);
    window_->form().control<forms::PictureButton>(kTabEnglish).click();
    // An empty box and both hint texts count as nothing to search for. The button then shows the
    // second hint and leaves the English tab selected.
    for (const char* text : {"", "输入关键词搜索", "请输入关键词搜索"}) {
        box.setText(text);
        button.click();
        EXPECT_EQ(box.text(), "请输入关键词搜索");
        EXPECT_FALSE(window_->form().control<forms::PictureButton>(kTabEnglish).isEnabled());
    }
    // The space becomes %20 and the ampersand %26. A bare ampersand would end the parameter, and
    // the search would be for "a b" alone.
    box.setText("a b&c");
    button.click();
    EXPECT_EQ(buttonsShownSelected(), std::set<int>{kTabAll});
    EXPECT_TRUE(pumpUntil([&] {
        return server_.requested(server_.host() + "/ziti/?txtiput=a%20b%26c&ly=verarazod");
    }));
    // Activating the box differs from clicking the button: the second hint, refused by the button
    // above, is here searched for as ordinary text.
    box.setText("请输入关键词搜索");
    box.onActivate();
    EXPECT_TRUE(pumpUntil([&] {
        return server_.requested(server_.host() +
                                 "/ziti/"
                                 "?txtiput=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E8%AF%8D%"
                                 "E6%90%9C%E7%B4%A2&ly=verarazod");
    }));
}

// On the search results 全部字体 is the highlighted tab; clicking it shows every family and
// leaves the search.
TEST_F(CatalogueViewTest, TheHighlightedAllFontsTabLeavesTheSearchResults) {
    // With the trailing slash this is a different page from the /ziti that SetUp() serves:
    // searches go to this one, the tab for all fonts to the other.
    server_.page("/ziti/", "<p>results</p>");
    ASSERT_NO_FATAL_FAILURE(open());
    auto& box = window_->form().control<forms::Edit>(kSearchBox);
    auto& all = window_->form().control<forms::PictureButton>(kTabAll);
    box.setText("黑体");
    window_->form().control<forms::PictureButton>(kSearchButton).click();
    ASSERT_TRUE(pumpUntil([&] {
        return webkit_web_view_get_uri(view_) ==
                   server_.base() + "ziti/?txtiput=%E9%BB%91%E4%BD%93&ly=verarazod" &&
               !webkit_web_view_is_loading(view_);
    }));
    EXPECT_EQ(buttonsShownSelected(), std::set<int>{kTabAll});
    // A user's click reaches only an enabled button.
    ASSERT_TRUE(all.isEnabled());
    all.click();
    // The click turns the highlighted but enabled tab into an ordinary selected one at once,
    // before the new page has loaded.
    EXPECT_FALSE(all.isEnabled());
    ASSERT_TRUE(pumpUntil([&] {
        return webkit_web_view_get_uri(view_) == server_.base() + "ziti?ly=verarazod&vbb=v1.3" &&
               !webkit_web_view_is_loading(view_);
    }));
    EXPECT_EQ(box.text(), "输入关键词搜索");
    EXPECT_EQ(buttonsShownSelected(), std::set<int>{kTabAll});
    EXPECT_EQ(enabledButtonsOfTheGroup(), 9);
}

TEST_F(CatalogueViewTest, TheReferralIdGoesToThePageBeforeThePersonalCentre) {
    std::error_code ec;
    platform::RegistryStore({xdg_.dirs().configHome})
        .setValue(std::string(names::kReferralKey), std::string(names::kReferralValue),
                  platform::RegistryValue::text("123"), ec);
    ASSERT_FALSE(ec);
    // The recording page's xiepeizhi sends each setting as a synchronous request to this address.
    // That puts the referral id into the server's request list, where its place can be compared
    // with the personal page's.
    server_.page("/record", "");
    ASSERT_NO_FATAL_FAILURE(open());
    window_->form().control<forms::PictureButton>(kTabPersonal).click();
    const std::string personal = server_.host() + "/ziti/ziti/my.html?ly=verarazod";
    ASSERT_TRUE(pumpUntil([&] { return server_.requested(personal); }));
    // One copy of the list serves both searches, since iterators can be compared only within the
    // same container.
    const auto requests = server_.requests();
    const auto record =
        std::find(requests.begin(), requests.end(), server_.host() + "/record?kxun=123");
    ASSERT_NE(record, requests.end());
    EXPECT_LT(record - requests.begin(),
              std::find(requests.begin(), requests.end(), personal) - requests.begin());
}

TEST_F(CatalogueViewTest, ASessionCookieSurvivesARestart) {
    // The cookie has neither Expires nor Max-Age, so by the usual browser rules it would end with
    // the session.
    server_.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc; Path=/");
        response.set_content("<p>in</p>", "text/html");
    });
    std::atomic<bool> sawCookie{false};
    server_.server().Get(
        "/check", [&](const httplib::Request& request, httplib::Response& response) {
            sawCookie = request.get_header_value("Cookie").find("session=abc") != std::string::npos;
            response.set_content("<p>checked</p>", "text/html");
        });
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/login"));
    // Stored once it has an expiry: the store file then holds it.
    ASSERT_TRUE(pumpUntil([&] {
        return test::readFile(programFolder_ + "ckres/cookies.sqlite").find("abc") !=
               std::string::npos;
    }));
    // Destroying the window and opening another over the same program folder stands for a restart;
    // the cookie file is what carries over.
    window_.reset();

    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/check"));
    EXPECT_TRUE(sawCookie);
}

// A site's login often sets its session cookie for the parent domain: the catalogue's
// pages read it, so it survives a restart too.
TEST_F(CatalogueViewTest, AParentDomainSessionCookieSurvivesARestart) {
    const std::string host = "www.zandrel.localhost:" + std::to_string(server_.port());
    const std::string base = "http://" + host + "/";
    // Hides the fixture's address for this test, and must be set before open() so that the window
    // starts on the subdomain. The cookie below names the parent domain, not the host that sends
    // it.
    const test::ScopedEnv parentDomainUrl("ZANDREL_CATALOGUE_URL", base);
    server_.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "parent=abc; Domain=zandrel.localhost; Path=/");
        response.set_content("<p>in</p>", "text/html");
    });
    std::atomic<bool> sawCookie{false};
    server_.server().Get(
        "/check", [&](const httplib::Request& request, httplib::Response& response) {
            sawCookie = request.get_header_value("Cookie").find("parent=abc") != std::string::npos;
            response.set_content("<p>checked</p>", "text/html");
        });
    ASSERT_NO_FATAL_FAILURE(open(host));
    window_->NavigateView(base + "login");
    ASSERT_TRUE(pumpUntil([&] {
        return test::readFile(programFolder_ + "ckres/cookies.sqlite").find("abc") !=
               std::string::npos;
    }));
    window_.reset();
    ASSERT_NO_FATAL_FAILURE(open(host));
    window_->NavigateView(base + "check");
    EXPECT_TRUE(pumpUntil([&] { return sawCookie.load(); }));
}

// Links to a new window open web addresses in the user's browser, as wopen does.
TEST_F(CatalogueViewTest, NewWindowLinksOpenWebAddressesInTheBrowser) {
    test::StandInBrowser browser(xdg_);
    server_.page("/links", std::string(kRecordingPage) + R"(
<a id="file" target="_blank" href="file:///etc/passwd">f</a>
<a id="web" target="_blank" href="https://example.invalid/new">w</a>)");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/links"));
    // The file link is clicked first and has to leave no trace. The comparison covers the
    // browser's whole record, so an opened file address would appear ahead of the two web
    // addresses.
    test::evaluate(view_, "document.getElementById('file').click(); 'clicked'");
    test::evaluate(view_, "document.getElementById('web').click(); 'clicked'");
    test::evaluate(view_, "String(window.open('https://example.invalid/opened'))");
    EXPECT_TRUE(pumpUntil([&] {
        return browser.opened() == "https://example.invalid/new\nhttps://example.invalid/opened\n";
    })) << browser.opened();
}

// A copy with administrator rights over another user's program folder keeps its web data
// in root's own folders.
TEST_F(CatalogueViewTest, AnElevatedCopyKeepsItsWebDataInItsOwnFolders) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, as the tests run in CI";
    }
    // Root gives the folder to another user id, so the effective user and the folder's owner
    // differ. That difference is what has to move the web data elsewhere.
    ASSERT_EQ(chown(programFolder_.c_str(), 65534, 65534), 0);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/ziti"));
    EXPECT_FALSE(test::pathExists(programFolder_ + "ckres"));
    EXPECT_TRUE(test::pathExists(xdg_.dirs().dataHome + "/zandrel/ckres"));
}

// The garbage of the page left is collected once the next page's document has loaded, not
// visits later when the heap has grown enough. Here the page itself lets go of a list while
// it is parsed and looks at the load event, which comes after its document has loaded.
TEST_F(CatalogueViewTest, GarbageIsCollectedOnceEachDocumentHasLoaded) {
    // The test's program folder starts out without the web process folder, so it is linked in from
    // the built program before the window starts.
    std::filesystem::create_directory_symlink(
        test::binPath(std::string(names::kWebProcessFolder)),
        programFolder_ + std::string(names::kWebProcessFolder));
    // A WeakRef does not keep its list alive, and nothing else refers to it. JavaScript holds the
    // target until the current script has ended, so the load event, which runs later, can see it
    // gone: deref() then gives undefined and the page notes 'collected'.
    server_.page("/list", R"(<!doctype html><body><script>
var held = new WeakRef(Array.from({length: 1000}, function (_, i) { return {i: i}; }));
window.addEventListener('load', function () { window.listAtLoad = held.deref() ? 'held' : 'collected'; });
</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/list"));
    EXPECT_TRUE(pageSays(view_, "String(window.listAtLoad)", "collected"))
        << test::evaluate(view_, "String(window.listAtLoad)");
}

TEST_F(CatalogueViewTest, ShowingTheHiddenWindowAgainReloadsThePage) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/ziti"));
    // Counts the requests first, because /ziti is already in the list and finding it there would
    // prove nothing about a reload.
    const auto before = server_.requests().size();
    window_->form().hide();
    window_->form().show();
    EXPECT_TRUE(pumpUntil([&] { return server_.requests().size() > before; }));
    // The address without a query is the one load() went to, so the page last shown is fetched
    // again, not the start page.
    EXPECT_EQ(server_.requests().back(), server_.host() + "/ziti");
}

TEST_F(CatalogueViewTest, WopenOpensOnlyWebAddressesInTheBrowser) {
    test::StandInBrowser browser(xdg_);
    server_.page("/open", std::string(kRecordingPage) + R"(<script>
verarazod('wopen', 'file:///etc/passwd');
verarazod('wopen', '/relative/page');
verarazod('wopen', 'javascript:alert(1)');
verarazod('wopen', 'HTTPS://example.invalid/a?b=1');
</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(load("/open"));
    // Three of the four addresses must be refused. The last shows that the scheme is accepted in
    // capitals and that the address is handed on unchanged.
    EXPECT_TRUE(pumpUntil([&] { return browser.opened() == "HTTPS://example.invalid/a?b=1\n"; }))
        << browser.opened();
    window_->form().control<forms::Panel>(kLogo).onClick();
    EXPECT_TRUE(pumpUntil([&] {
        return browser.opened() == "HTTPS://example.invalid/a?b=1\n" + server_.base() + "\n";
    })) << browser.opened();
}

TEST_F(CatalogueViewTest, GuanbiShowsTheMessageThenClosesTheWindow) {
    const std::string log = xdg_.root() + "/messages";
    const test::ScopedEnv messageLog("ZANDREL_MESSAGE_LOG", log);
    server_.page("/bye", R"(<script>verarazod('guanbi', '服务已更新，请重新打开');</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    // Not load(), which would go on asking the view about its page while this command closes the
    // window.
    window_->NavigateView(server_.base() + "bye");
    EXPECT_TRUE(pumpUntil([&] { return !window_->form().exists(); }));
    EXPECT_EQ(test::readFile(log), "信息:\n服务已更新，请重新打开\n");
}

TEST_F(CatalogueViewTest, GlrunGivesUpTheLockStartsAnElevatedCopyAndCloses) {
    const std::string started = xdg_.root() + "/started";
    const std::string elevator = xdg_.root() + "/elevator";
    // This script takes the elevator's place and writes its arguments to a file, so the command
    // line can be read without gaining any rights. It needs the execute bit to be started as a
    // program.
    test::writeFile(elevator, "#!/bin/sh\necho \"$@\" > " + started + "\n");
    chmod(elevator.c_str(), 0755);
    const test::ScopedEnv elevatorSetting("ZANDREL_ELEVATOR", elevator);
    server_.page("/again", R"(<script>verarazod('glrun');</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    bool released = false;
    window_->handlers.releaseSingleInstance = [&] { released = true; };
    window_->NavigateView(server_.base() + "again");
    EXPECT_TRUE(pumpUntil([&] { return !window_->form().exists(); }));
    EXPECT_TRUE(released);
    // The elevated copy is a separate process, so its file may appear after the window has gone.
    EXPECT_TRUE(pumpUntil([&] { return !test::readFile(started).empty(); }));
    const std::string command = test::readFile(started);
    // The command runs through env, which sets variables such as DISPLAY before starting the
    // program. The program's path must come last: echo ends the line directly after it.
    EXPECT_EQ(command.rfind("/usr/bin/env ", 0), 0u) << command;
    EXPECT_NE(command.find(" DISPLAY="), std::string::npos) << command;
    EXPECT_NE(command.find(" " + programFolder_ + "lumvane\n"), std::string::npos) << command;
}

TEST_F(CatalogueViewTest, ShowdevRevealsTheButtonThatOpensDetachedTools) {
    server_.page("/dev", R"(<script>verarazod('showdev');</script>)");
    ASSERT_NO_FATAL_FAILURE(open());
    auto& button = window_->form().control<forms::PushButton>(kDeveloperButton);
    EXPECT_FALSE(button.isVisible());
    ASSERT_NO_FATAL_FAILURE(load("/dev"));
    EXPECT_TRUE(button.isVisible());
    button.onClick();
    // An inspector that isn't open yet is not attached either, so the test first waits for it to
    // have a view of its own; before that, the check for a detached window would say nothing.
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    EXPECT_TRUE(pumpUntil([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
    pumpUntil([&] { return !webkit_web_inspector_is_attached(inspector); });
    EXPECT_FALSE(webkit_web_inspector_is_attached(inspector));
}

// The page scripts' bundle as this program embeds it (generated by glib-compile-resources).
extern "C" GResource* zandrel_page_scripts_get_resource();

// A program whose page scripts are missing, or only some of them, gets no view: its pages'
// commands would reach nobody. Making the window fails, naming the script.
TEST_F(CatalogueViewTest, NoViewIsMadeWithoutItsPageScripts) {
    struct Case {
        std::vector<std::string> embedded;
        const char* missing;
    };
    // With both scripts missing, the error names page_world.js, so that one is looked for first.
    // The other two rows show that either script alone is not enough.
    const Case cases[] = {
        {{}, "page_world.js"},
        {{"page_world.js"}, "bridge_world.js"},
        {{"bridge_world.js"}, "page_world.js"},
    };
    // The program's own bundle is out of reach until the test ends.
    struct Unregistered {
        GResource* bundle = zandrel_page_scripts_get_resource();
        Unregistered() { g_resources_unregister(bundle); }
        ~Unregistered() { g_resources_register(bundle); }
    } const ownScripts;
    for (const Case& c : cases) {
        // A bundle of only some of the scripts, made like the program's own.
        std::string list;
        for (const std::string& name : c.embedded) {
            list += "<file>" + name + "</file>";
        }
        const std::string xml = xdg_.root() + "/some_scripts.gresource.xml";
        const std::string compiled = xdg_.root() + "/some_scripts.gresource";
        // The prefix must equal the one in the program's own bundle, because the scripts are
        // looked up by their full resource path.
        test::writeFile(xml, "<gresources><gresource prefix=\"/org/zandrel/scripts\">" + list +
                                 "</gresource></gresources>");
        const test::RunResult made =
            test::runProgram({"glib-compile-resources", "--sourcedir=" ZANDREL_PAGE_SCRIPTS_DIR,
                              "--target=" + compiled, xml});
        ASSERT_EQ(made.status, 0) << made.output;
        // The automatic pointer drops this reference at the end of each round; registering holds
        // one of its own until the bundle is unregistered.
        g_autoptr(GResource) some = g_resource_load(compiled.c_str(), nullptr);
        ASSERT_NE(some, nullptr);
        g_resources_register(some);

        // A window of its own instead of the fixture's, since open() expects create() to succeed
        // and goes on to wait for a page.
        rg_WoDeZhuChuangKou window(programFolder_);
        try {
            window.create();
            ADD_FAILURE() << "a view was made without " << c.missing;
        } catch (const StartupError& error) {
            EXPECT_EQ(error.what(),
                      std::string("程序不完整, 缺少网页脚本 /org/zandrel/scripts/") + c.missing);
        }
        EXPECT_EQ(test::webViewOf(window), nullptr) << c.missing;
        // Each case must see just its own scripts. If page_world.js stayed registered from the
        // second case, the third would find both scripts and get a view.
        g_resources_unregister(some);
    }
}
