// The catalogue's pages in a real WebKit view at the program's view size: each section is
// loaded, checked through the page's own script and saved as a screenshot for a person to
// look at. A stand-in verarazod records the commands the pages send to the program.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/shell/view_drawing.h"
#include "common/names.h"
#include "tests/catalogue/apt_fixture.h"
#include "tests/catalogue/running_catalogue.h"
#include "tests/support/page_script.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// The size is requested in SetUp(), which waits until the view really has it, and screenshot()
// checks the picture's width against it.
constexpr int kViewWidth = 1089;
constexpr int kViewHeight = 683;

// Injected before the page's own scripts run, so errors during loading are caught as well;
// settle() expects the list to be empty.
constexpr char kErrorRecorder[] =
    "window.__errors = [];"
    "window.addEventListener('error', function (e) { window.__errors.push(String(e.message)); });";
// Keeps each call as an array of its arguments, in call order, with '' in place of an argument
// that is not a string. The list belongs to the document, so every page load starts a new one.
constexpr char kStandIn[] =
    "window.__calls = [];"
    "window.verarazod = function () {"
    "  window.__calls.push(Array.prototype.map.call(arguments, function (a) {"
    "    return typeof a === 'string' ? a : ''; }));"
    "  return ''; };";

// Lets the toolkit and the web process work until the condition holds; the 60 s limit only
// guards against a hang (the CJK section takes 4 s on a quiet machine, far more on a busy one).
bool pumpUntil(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < giveUp) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return condition();
}

// A text as a single-quoted script string, escaped as the program escapes page calls.
std::string quoted(const std::string& text) {
    // It's becomes 'It\'s'. Only backslashes and single quotes are escaped; the bytes of a Chinese
    // character pass through unchanged, as no byte of a multi-byte UTF-8 sequence equals either of
    // them.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

// The fixture's snapshot, an icon family, a family with a long licence name and many more
// families of the alpha package, so that the catalogue has rows to scroll.
constexpr int kWideFamilies = 400;
std::string snapshot() {
    std::string text =
        test::fixtureSnapshot() +
        "fonts-zandrel-alpha\t1.0-1\tzandrel-long-licence\t\tZandrel Long "
        "Licence\tsans\ten\tLatn\tRegular\tSIL-OPEN-FONT-LICENSE-and-CC-BY\t728\t0\t"
        "2024-03-01\tusr/share/fonts/truetype/zandrel-alpha/ZandrelAlpha.ttf\n"
        "fonts-zandrel-icons\t1.0-1\tzandrel-test-icons\t\tZandrel Test Icons\ticons\t\t"
        "\tRegular\tOFL-1.1\t165548\t0\t2024-03-01\tusr/share/fonts/truetype/"
        "zandrel-icons/ZandrelIcons.ttf\n";
    for (int i = 0; i < kWideFamilies; ++i) {
        text += "fonts-zandrel-alpha\t1.0-1\tzandrel-wide-" + std::to_string(i) +
                "\t\tZandrel Wide " + std::to_string(i) +
                "\tmonospace\ten\tLatn\tRegular\tOFL-1.1\t728\t0\t2024-03-01\t"
                "usr/share/fonts/truetype/zandrel-alpha/ZandrelAlpha.ttf\n";
    }
    return text;
}

// The page's previews and index answers go out only when a test opens their gate
// (window.__open('yulan' or 'index')); every face the page makes is noted in __faces, the
// family of every preview it asks for in __asked.
constexpr char kFetchGates[] =
    "window.__held = { yulan: true, index: false, waiting: [] };"
    "window.__faces = [];"
    "window.__asked = [];"
    "const pageFetch = window.fetch;"
    "window.fetch = function (address) {"
    "  const args = arguments;"
    "  const kind = /\\/api\\/jiazu\\/yulan/.test(address) ? 'yulan'"
    "    : /\\/api\\/jiazu\\?/.test(address) ? 'index' : '';"
    "  if (kind === 'yulan') {"
    "    window.__asked.push(new URL(address, location.href).searchParams.get('id')); }"
    "  if (!window.__held[kind]) { return pageFetch.apply(window, args); }"
    "  return new Promise(function (resolve) {"
    "    window.__held.waiting.push([kind, function () {"
    "      resolve(pageFetch.apply(window, args)); }]); }); };"
    "window.__open = function (kind) {"
    "  window.__held[kind] = false;"
    "  const now = window.__held.waiting.filter(w => w[0] === kind);"
    "  window.__held.waiting = window.__held.waiting.filter(w => w[0] !== kind);"
    "  now.forEach(w => w[1]()); };"
    "const PageFontFace = window.FontFace;"
    "window.FontFace = function (name, data) {"
    "  const face = new PageFontFace(name, data); window.__faces.push(face); return face; };";

class CataloguePages : public ::testing::Test {
protected:
    test::TempXdg xdg_;
    std::string fonts_ = xdg_.makeFolder("fonts");
    std::unique_ptr<test::RunningCatalogue> server_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* scripts_ = nullptr;
    bool loaded_ = false;

    std::unique_ptr<test::AptFixture> apt_;
    // The npm source's snapshot, when a test gives one (its registry is never reached, so the
    // source lists the snapshot's families).
    std::string npmSnapshot_;
    // More options of the server, when a test gives them.
    std::vector<std::string> serverOptions_;
    // More families of the fixture's Debian packages, when a test gives them.
    std::string moreFamilies_;

    // The built site over the fixture's apt repository, so that no page reaches the network.
    std::unique_ptr<test::RunningCatalogue> startServer() {
        apt_ = std::make_unique<test::AptFixture>(xdg_, snapshot() + moreFamilies_);
        if (!npmSnapshot_.empty()) {
            const std::string npm = apt_->root() + "/snapshot/npm.tsv";
            test::writeFile(npm, npmSnapshot_);
            if (test::runProgram({"/bin/gzip", npm}).status != 0) {
                throw std::runtime_error("the npm snapshot was not compressed");
            }
        }
        std::vector<std::string> options = {"--root", apt_->root()};
        options.insert(options.end(), serverOptions_.begin(), serverOptions_.end());
        return std::make_unique<test::RunningCatalogue>(xdg_.makeFolder("site-data"),
                                                        std::vector<std::string>{fonts_}, options);
    }

    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (with-desktop.sh)";
        ASSERT_NO_THROW(server_ = startServer());
        scripts_ = webkit_user_content_manager_new();
        // Drawn as the program's view draws.
        shell::drawWithoutCompositingWhereSoftwareOnly();
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", scripts_, nullptr));
        // The key, as the program's view holds it, for both of the site's hosts.
        WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
            webkit_web_context_get_website_data_manager(context));
        int stored = 0;
        for (const char* host : {"127.0.0.1", "login.localhost"}) {
            SoupCookie* cookie = soup_cookie_new(std::string(names::kCatalogueKeyCookie).c_str(),
                                                 server_->key().c_str(), host, "/", -1);
            webkit_cookie_manager_add_cookie(
                cookies, cookie, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer done) {
                    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                            nullptr);
                    ++*static_cast<int*>(done);
                },
                &stored);
            soup_cookie_free(cookie);
        }
        ASSERT_TRUE(pumpUntil([&] { return stored == 2; }));
        g_object_unref(context);
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_FINISHED) {
                                 static_cast<CataloguePages*>(self)->loaded_ = true;
                             }
                         }),
                         this);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), kViewWidth, kViewHeight);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        ASSERT_TRUE(pumpUntil([&] {
            return gtk_widget_get_allocated_width(GTK_WIDGET(view_)) == kViewWidth &&
                   gtk_widget_get_allocated_height(GTK_WIDGET(view_)) == kViewHeight;
        }));
        useScripts(true);
    }

    // Also runs when SetUp() stopped at a failed assertion, so either pointer may still be null.
    // Destroying the window takes the view with it.
    void TearDown() override {
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
        }
        if (scripts_ != nullptr) {
            g_object_unref(scripts_);
        }
    }

    // The program's view defines verarazod in every frame; a plain browser does not.
    void useScripts(bool asProgram) {
        // Removing the old scripts first makes this a replacement. The scripts run at document
        // start, so a page already open keeps what it was given.
        webkit_user_content_manager_remove_all_scripts(scripts_);
        const std::string source = std::string(kErrorRecorder) + (asProgram ? kStandIn : "");
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts_, script);
        // The content manager holds its own reference to the script.
        webkit_user_script_unref(script);
    }

    void useFetchGates() {
        WebKitUserScript* gates =
            webkit_user_script_new(kFetchGates, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts_, gates);
        webkit_user_script_unref(gates);
    }

    std::string url(const std::string& path) const { return server_->origin() + path; }

    // Loads an address and waits until the page and its web fonts are in.
    void open(const std::string& address) {
        loaded_ = false;
        webkit_web_view_load_uri(view_, address.c_str());
        ASSERT_TRUE(pumpUntil([&] { return loaded_; })) << address;
        settle();
    }

    // Must also be called by hand after a navigation that the page started itself, since only
    // open() includes it.
    void settle() {
        run("await document.fonts.ready; return '';");
        EXPECT_EQ(run("return JSON.stringify(window.__errors);"), "[]")
            << webkit_web_view_get_uri(view_);
    }

    // Runs a function body in the page (it may await) and gives its result as text.
    std::string run(const std::string& body) {
        // A script without a result is recorded as a failure and read as an empty text, so the
        // test goes on and its later comparisons still report. Bodies turn numbers and booleans
        // into text with String() for this reason.
        const std::optional<std::string> answer =
            test::runPageScript(view_, body, test::ScriptForm::AsyncFunctionBody);
        EXPECT_TRUE(answer.has_value()) << body;
        return answer.value_or("");
    }

    // Waits until a condition of the page holds (60 s guard against a hang). Under the
    // sanitizers the engine now and then loses a script's answer ("Unsupported result
    // type") although the script only reads the page: the wait then asks again. Any other
    // answer (the script threw, or the page went away under it) is said.
    bool waitFor(const std::string& condition) {
        const std::string script =
            "for (let i = 0; i < 2400; ++i) { if (" + condition +
            ") return 'yes'; await new Promise(r => setTimeout(r, 25)); } return 'no';";
        std::string answer = run(script);
        for (int lost = 0; lost < 3 && answer == "error: Unsupported result type"; ++lost) {
            answer = run(script);
        }
        EXPECT_TRUE(answer == "yes" || answer == "no")
            << answer << "\n"
            << condition << "\nat " << webkit_web_view_get_uri(view_)
            << (webkit_web_view_is_loading(view_) ? ", loading" : ", loaded");
        return answer == "yes";
    }

    // Gives all commands sent since the current page was loaded, oldest first, as one JSON text.
    std::string calls() { return run("return JSON.stringify(window.__calls);"); }

    // A page call as the program makes one.
    void pageCall(const std::string& function, const std::vector<std::string>& arguments) {
        // "deljieguo" with "1" and "del1" runs vudiviv.deljieguo('1','del1'). The arguments are
        // always passed as strings.
        std::string script = "vudiviv." + function + "(";
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            script += (i == 0 ? "" : ",") + quoted(arguments[i]);
        }
        run(script + "); return '';");
    }

    void screenshot(const std::string& name) {
        struct Shot {
            bool done = false;
            cairo_surface_t* surface = nullptr;
        } shot;
        // The snapshot arrives later through the callback, which fills the local Shot; the wait
        // below keeps it in scope until then.
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Shot*>(data);
                out->surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                out->done = true;
            },
            &shot);
        ASSERT_TRUE(pumpUntil([&] { return shot.done; }));
        ASSERT_NE(shot.surface, nullptr);
        EXPECT_EQ(cairo_image_surface_get_width(shot.surface), kViewWidth);
        // The result is ignored because the folder usually exists already; if it really cannot be
        // made, writing the picture fails below.
        mkdir(ZANDREL_SCREENSHOT_DIR, 0755);
        const std::string path = std::string(ZANDREL_SCREENSHOT_DIR "/catalogue-") + name + ".png";
        EXPECT_EQ(cairo_surface_write_to_png(shot.surface, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(shot.surface);
    }
};

TEST_F(CataloguePages, FontSectionsShowLivePreviewsAndInstallThroughTheProgram) {
    const struct {
        std::string name;
        std::string path;
    } sections[] = {
        {"all", "/ziti?ly=verarazod&vbb=v1.3"},
        {"zh", "/ziti/zh/?ly=verarazod"},
        {"en", "/ziti/en/?ly=verarazod"},
        {"ico", "/ziti/ico/?ly=verarazod"},
        {"search", "/ziti/?txtiput=%E9%BB%91&ly=verarazod"},
    };
    for (const auto& section : sections) {
        ASSERT_NO_FATAL_FAILURE(open(url(section.path)));
        // Every card's preview face has come from the server and is in use.
        EXPECT_EQ(
            run("const faces = Array.from(document.fonts).filter(f => f.family.startsWith('zd-'));"
                "return faces.length > 0 && faces.length === "
                "document.querySelectorAll('.font-card').length"
                " && faces.every(f => f.status === 'loaded') ? 'loaded' : 'missing';"),
            "loaded")
            << section.name;
        ASSERT_NO_FATAL_FAILURE(screenshot(section.name));
    }

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    const std::string label = [](const char* font) {
        return std::string("return document.querySelector('.install-button[data-font=\"") + font +
               "\"] span').textContent;";
    }("wqy-microhei");
    // A font the system has already says so and still installs into the store.
    pageCall("zitishow", {"文泉驿微米黑", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"});
    EXPECT_TRUE(pumpUntil([&] { return run(label) == "已安装在系统中"; })) << run(label);
    run("document.querySelector('.install-button[data-font=\"wqy-microhei\"]').click(); return "
        "'';");
    // The page asks for the system's and the store's files when it opens, to mark the
    // installed fonts.
    EXPECT_EQ(calls(), "[[\"zitiguanli\",\"all\"],[\"nzian\",\"" + url("/xiazai/wqy-microhei.zip") +
                           "\",\"wqy-microhei\"]]");
    EXPECT_EQ(webkit_web_view_get_uri(view_), url("/ziti?ly=verarazod"));
    EXPECT_EQ(run(label), "安装中…");
    ASSERT_NO_FATAL_FAILURE(screenshot("all-installing"));

    // Once the store holds the archive's font file, the card says so; a file of another
    // name marks nothing.
    pageCall("zitishow", {"文泉驿微米黑", "/p/lianshiziti/wqy-microhei.ttf"});
    pageCall("zitishow", {"文泉驿微米黑", "/p/lianshiziti/wqy-microhei.ttc"});
    EXPECT_TRUE(pumpUntil([&] { return run(label) == "已安装"; })) << run(label);
    EXPECT_EQ(run("return document.querySelectorAll('.install-button.is-installed').length;"), "1");
}

TEST_F(CataloguePages, ManagementPageListsAndDeletesWhatTheProgramReports) {
    const std::string font = fonts_ + "/It's Serif.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", font);
    test::writeFile(fonts_ + "/notes.txt", "not a font");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod")));
    EXPECT_EQ(calls(), "[[\"zitiguanli\",\"ztgj\"]]");

    pageCall("zitishow", {"DejaVu Serif 'Book'", font});
    pageCall("zitishow", {"文泉驿微米黑", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"});
    pageCall("zitishow", {"", fonts_ + "/notes.txt"});
    pageCall("zitishow", {"DejaVu Serif 'Book'", font});
    // A file without a face name is listed once the server says it may be deleted.
    ASSERT_TRUE(waitFor("document.querySelectorAll('.font-row').length === 3"));
    EXPECT_EQ(run("return JSON.stringify(Array.from(document.querySelectorAll('.font-row__name'),"
                  " e => e.textContent));"),
              "[\"DejaVu Serif 'Book'\",\"文泉驿微米黑\",\"未能读取字体名称\"]");
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent;"), "3");
    // The file in a preview folder is previewed in its own face; the others cannot be.
    EXPECT_TRUE(
        waitFor("document.querySelector('.font-row__preview').style.fontFamily.includes("
                "'zandrel-row-') && document.querySelectorAll('.is-unavailable').length === 2"));
    run("await document.fonts.ready; return '';");

    run("const button = document.querySelector('.font-row button'); button.click(); button.click();"
        " return '';");
    EXPECT_NE(calls().find("[\"delziti\"," + std::string("\"") + font + "\",\"del1\"]"),
              std::string::npos)
        << calls();
    pageCall("deljieguo", {"1", "del1"});
    EXPECT_EQ(run("return document.querySelector('.font-row').className;"), "font-row is-deleted");
    // The count follows the deletion; a failed one leaves it.
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent;"), "2");
    run("const button = document.querySelectorAll('.font-row button')[2]; button.click();"
        " button.click(); return '';");
    pageCall("deljieguo", {"0", "del2"});
    EXPECT_NE(run("return document.querySelectorAll('.font-row__result')[2].textContent;")
                  .find("删除失败"),
              std::string::npos);
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent;"), "2");
    ASSERT_NO_FATAL_FAILURE(screenshot("management"));

    run("document.querySelector('[data-category=\"zh\"]').click(); return '';");
    EXPECT_NE(calls().find("[\"zitiguanli\",\"zh\"]]"), std::string::npos);
    EXPECT_EQ(run("return String(document.querySelectorAll('.font-row').length);"), "0");
}

// Deletion is offered only where the program may delete: a font outside the folders it
// manages, or in a folder its user may not change, shows why instead of a button, and the
// page offers the elevated restart once; a file that is no font and may not be deleted (a
// CMap link among the system's fonts) is left out, and the page says how many were.
TEST_F(CataloguePages, ManagementPageOffersDeletionOnlyWhereTheProgramMay) {
    const std::string own = fonts_ + "/Own.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", own);
    const std::string broken = fonts_ + "/broken.ttf";
    test::writeFile(broken, "not a font after all");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod")));
    run("document.querySelector('[data-category=\"all\"]').click(); return '';");
    const std::string system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    pageCall("zitishow", {"DejaVu Sans", system});
    pageCall("zitishow", {"", "/usr/share/fonts/cmap/Adobe-GB1/CMap/UniGB-UTF8-H"});
    pageCall("zitishow", {"DejaVu Serif", own});
    pageCall("zitishow", {"", broken});
    ASSERT_TRUE(waitFor("!document.querySelector('[data-left-out]').hidden"));
    ASSERT_TRUE(waitFor("document.querySelectorAll('.font-row').length === 3"));
    const std::string rows =
        "return JSON.stringify(Array.from(document.querySelectorAll('.font-row'), r => "
        "[r.querySelector('.font-row__name').textContent, r.querySelector('button').disabled, "
        "r.querySelector('button').textContent, r.querySelector('button').title]));";
    ASSERT_TRUE(waitFor("!document.querySelector('[data-elevate]').hidden"));
    EXPECT_EQ(run(rows),
              "[[\"DejaVu Sans\",true,\"需管理员权限\",\"系统字体：当前用户没有删除它的权限\"],"
              "[\"DejaVu Serif\",false,\"删除\",\"\"],[\"未能读取字体名称\",false,\"删除\",\"\"]]");
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent;"), "3");
    EXPECT_EQ(run("return document.querySelector('[data-left-out]').textContent;"),
              "1 个无法读取字体名称、且无权删除的文件未列出");
    ASSERT_NO_FATAL_FAILURE(screenshot("management-protected"));
    run("document.querySelector('[data-elevate-button]').click(); return '';");
    EXPECT_NE(calls().find("[\"glrun\"]"), std::string::npos) << calls();

    // In a folder the program's user may not change, a file inside the managed folders is
    // protected too (root may change any folder: there the rule cannot show).
    if (geteuid() != 0) {
        const std::string locked = xdg_.makeFolder("fonts/locked");
        std::filesystem::copy_file(own, locked + "/Locked.ttf");
        chmod(locked.c_str(), 0555);
        pageCall("zitishow", {"Locked", locked + "/Locked.ttf"});
        EXPECT_TRUE(
            waitFor("Array.from(document.querySelectorAll('.font-row')).some(r => "
                    "r.querySelector('.font-row__name').textContent === 'Locked' && "
                    "r.querySelector('button').disabled)"));
        chmod(locked.c_str(), 0755);
    }

    // Another tab starts afresh.
    run("document.querySelector('[data-category=\"ztgj\"]').click(); return '';");
    EXPECT_TRUE(run("return String(document.querySelector('[data-elevate]').hidden && "
                    "document.querySelector('[data-left-out]').hidden);") == "true");
}

// The engine keeps a page that is left for going back to it: kept, it holds no list, and
// shown again it asks the program for a fresh one instead of showing the old.
TEST_F(CataloguePages, ManagementPageKeptForGoingBackAsksForItsListAgain) {
    const std::string manage = url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod");
    ASSERT_NO_FATAL_FAILURE(open(manage));
    run("window.addEventListener('pagehide', e => { window.__kept = e.persisted; });"
        " window.addEventListener('pageshow', e => { window.__restored = e.persisted; });"
        " return '';");
    pageCall("zitishow", {"Old Font", fonts_ + "/old.ttf"});
    ASSERT_EQ(run("return document.querySelector('[data-row-count]').textContent;"), "1");

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Beta&ly=verarazod")));
    loaded_ = false;
    webkit_web_view_go_back(view_);
    ASSERT_TRUE(pumpUntil([&] { return loaded_; }));
    ASSERT_TRUE(waitFor("window.__restored === true")) << "the page was not kept";
    EXPECT_EQ(run("return String(window.__kept);"), "true");
    EXPECT_EQ(calls(), "[[\"zitiguanli\",\"ztgj\"],[\"zitiguanli\",\"ztgj\"]]");
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent + ' ' +"
                  " document.querySelectorAll('.font-row').length;"),
              "0 0");
    pageCall("zitishow", {"New Font", fonts_ + "/new.ttf"});
    EXPECT_EQ(run("return JSON.stringify(Array.from(document.querySelectorAll('.font-row__name'),"
                  " e => e.textContent));"),
              "[\"New Font\"]");
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent;"), "1");
}

// The management page with many files, as the program lists the store: names "Font 0" to
// "Font N-1", in that order.
class ManagementList : public CataloguePages {
protected:
    static constexpr int kFonts = 3000;
    std::string store_;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CataloguePages::SetUp());
        // Files the program may delete: in a folder it manages, there.
        store_ = xdg_.makeFolder("fonts/lianshiziti");
        for (int i = 0; i < kFonts; ++i) {
            test::writeFile(store_ + "/" + std::to_string(i) + ".ttf", "");
        }
        ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod")));
        run("for (let i = 0; i < " + std::to_string(kFonts) +
            "; ++i) vudiviv.zitishow('Font ' + i, " + quoted(store_ + "/") +
            " + i + '.ttf'); return '';");
        ASSERT_EQ(run("return document.querySelector('[data-row-count]').textContent;"),
                  std::to_string(kFonts));
        // The rows not drawn are spaced in the next frame.
        ASSERT_TRUE(
            waitFor("document.querySelector('[data-rows]').getBoundingClientRect()"
                    ".height >= " +
                    std::to_string(kFonts * 67)));
    }

    // The names of the rows in the document, in its order.
    std::string drawnNames() {
        return run(
            "return JSON.stringify(Array.from(document.querySelectorAll('.font-row__name'),"
            " e => e.textContent));");
    }

    // Scrolls the window so that the row of font number sits at the top of it, and waits
    // for the frame that draws the rows there.
    bool scrollToFont(int number) {
        run("const list = document.querySelector('[data-rows]');"
            "window.scrollTo(0, window.scrollY + list.getBoundingClientRect().top + " +
            std::to_string(number) +
            " * 67); await new Promise(r => requestAnimationFrame(() =>"
            " requestAnimationFrame(r))); return '';");
        return waitFor(inSight("Font " + std::to_string(number)));
    }

    // A condition: the row of that name is drawn, wholly inside the window.
    static std::string inSight(const std::string& name) {
        return "Array.from(document.querySelectorAll('.font-row')).some(r => {"
               " const box = r.getBoundingClientRect();"
               " return r.querySelector('.font-row__name').textContent === '" +
               name + "' && box.top >= 0 && box.bottom <= innerHeight; })";
    }

    // The numbers of the drawn rows, checked to follow each other as the list has them.
    std::vector<int> drawnNumbers() {
        std::vector<int> numbers;
        std::string names = drawnNames();
        for (size_t at = names.find("Font "); at != std::string::npos;
             at = names.find("Font ", at + 1)) {
            numbers.push_back(std::stoi(names.substr(at + 5)));
        }
        return numbers;
    }
};

TEST_F(ManagementList, DrawsOnlyTheRowsInSightAndScrollsToTheLastFont) {
    std::vector<int> drawn = drawnNumbers();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 0);
    EXPECT_LT(drawn.size(), 60u) << "a row for every file";
    for (size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i], drawn[i - 1] + 1);
    }

    run("window.scrollTo(0, document.documentElement.scrollHeight); return '';");
    ASSERT_TRUE(waitFor(inSight("Font " + std::to_string(kFonts - 1)))) << drawnNames();
    drawn = drawnNumbers();
    EXPECT_EQ(drawn.back(), kFonts - 1);
    EXPECT_LT(drawn.size(), 60u);
    for (size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i], drawn[i - 1] + 1);
    }

    // And back in the middle, by any distance.
    ASSERT_TRUE(scrollToFont(1234)) << drawnNames();
    ASSERT_TRUE(scrollToFont(17)) << drawnNames();
    // The keyboard's focus stays with its file while the rows take others.
    const std::string focusedName =
        "return document.activeElement.closest('.font-row')"
        ".querySelector('.font-row__name').textContent;";
    run("Array.from(document.querySelectorAll('.font-row')).find(r =>"
        " r.querySelector('.font-row__name').textContent === 'Font 20')"
        ".querySelector('button').focus(); return '';");
    ASSERT_EQ(run(focusedName), "Font 20");
    ASSERT_TRUE(scrollToFont(19)) << drawnNames();
    EXPECT_EQ(run(focusedName), "Font 20");
    ASSERT_TRUE(scrollToFont(15)) << drawnNames();
    EXPECT_EQ(run(focusedName), "Font 20");
    drawn = drawnNumbers();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), 17), drawn.end());
    EXPECT_EQ(run("return String(document.querySelectorAll('.is-deleted, .button--danger')"
                  ".length);"),
              "0");
}

TEST_F(ManagementList, FilteredRowsScrollToTheLastMatch) {
    // The filter matches paths too: a text with a space cannot match the temporary folder's
    // random name, which would let every row through.
    std::vector<int> matches;
    for (int i = 0; i < kFonts; ++i) {
        if (std::to_string(i).front() == '7') {
            matches.push_back(i);
        }
    }
    run("const filter = document.querySelector('[data-row-filter]'); filter.value = 'Font 7';"
        " filter.dispatchEvent(new Event('input', {bubbles: true})); return '';");
    std::vector<int> drawn = drawnNumbers();
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), matches.begin())) << drawnNames();

    run("window.scrollTo(0, document.documentElement.scrollHeight); return '';");
    ASSERT_TRUE(waitFor(inSight("Font " + std::to_string(matches.back())))) << drawnNames();
    drawn = drawnNumbers();
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(std::equal(drawn.rbegin(), drawn.rend(), matches.rbegin())) << drawnNames();
    // The list is as long as the matches, no longer: nothing is drawn after the last.
    EXPECT_EQ(run("const list = document.querySelector('[data-rows]');"
                  "return String(Math.round(list.getBoundingClientRect().height));"),
              std::to_string(matches.size() * 67 + 2));  // and the list's border

    run("const filter = document.querySelector('[data-row-filter]'); filter.value = '';"
        " filter.dispatchEvent(new Event('input', {bubbles: true})); return '';");
    ASSERT_TRUE(scrollToFont(0)) << drawnNames();
    EXPECT_EQ(drawnNumbers().front(), 0);
}

// Under a filter the count says how many files match, beside all of them, and follows the
// files that arrive, a deletion and each change of the filter.
TEST_F(ManagementList, TheCountFollowsTheFilter) {
    const std::string count =
        "return document.querySelector('.page-heading__count').innerText.trim();";
    const auto filterBy = [&](const std::string& text) {
        run("const filter = document.querySelector('[data-row-filter]'); filter.value = '" + text +
            "'; filter.dispatchEvent(new Event('input', {bubbles: true})); return '';");
    };
    EXPECT_EQ(run(count), "3000 个文件");
    // 7, 70 to 79, 700 to 799.
    filterBy("Font 7");
    EXPECT_EQ(run(count), "111 / 3000 个文件");
    for (const char* number : {"7000", "8000"}) {
        test::writeFile(store_ + "/" + number + ".ttf", "");
        pageCall("zitishow", {std::string("Font ") + number, store_ + "/" + number + ".ttf"});
    }
    EXPECT_EQ(run(count), "112 / 3002 个文件");

    const std::string button =
        "Array.from(document.querySelectorAll('.font-row')).find(r =>"
        " r.querySelector('.font-row__name').textContent === 'Font 7').querySelector('button')";
    ASSERT_TRUE(waitFor(button + ".textContent === '删除'"));
    run("const button = " + button + "; button.click(); button.click(); return '';");
    ASSERT_NE(calls().find("[\"delziti\",\"" + store_ + "/7.ttf\",\"del1\"]"), std::string::npos)
        << calls();
    pageCall("deljieguo", {"1", "del1"});
    EXPECT_EQ(run(count), "111 / 3001 个文件");
    // 70, 700 to 709, 7000; and back, the deleted file still left out.
    filterBy("Font 70");
    EXPECT_EQ(run(count), "12 / 3001 个文件");
    filterBy("Font 7");
    EXPECT_EQ(run(count), "111 / 3001 个文件");
    filterBy("");
    EXPECT_EQ(run(count), "3001 个文件");
}

TEST_F(ManagementList, DeletingARowInTheMiddleLeavesTheOthersAsTheyWere) {
    ASSERT_TRUE(scrollToFont(1500)) << drawnNames();
    const std::string button =
        "Array.from(document.querySelectorAll('.font-row')).find(r =>"
        " r.querySelector('.font-row__name').textContent === 'Font 1500').querySelector('button')";
    run("const button = " + button + "; button.click(); button.click(); return '';");
    EXPECT_NE(calls().find("[\"delziti\",\"" + store_ + "/1500.ttf\",\"del1\"]"), std::string::npos)
        << calls();
    pageCall("deljieguo", {"1", "del1"});
    const std::string deleted =
        "return JSON.stringify(Array.from(document.querySelectorAll('.font-row.is-deleted'),"
        " r => r.querySelector('.font-row__name').textContent + ' ' +"
        " r.querySelector('button').textContent + ' ' + r.querySelector('button').disabled));";
    EXPECT_EQ(run(deleted), "[\"Font 1500 已删除 true\"]");

    // The rows take other files as the list scrolls; the deletion stays with its file.
    ASSERT_TRUE(scrollToFont(0)) << drawnNames();
    EXPECT_EQ(run(deleted), "[]");
    EXPECT_EQ(run("return String(document.querySelectorAll('.font-row button:disabled').length);"),
              "0");
    ASSERT_TRUE(scrollToFont(1490)) << drawnNames();
    EXPECT_EQ(run(deleted), "[\"Font 1500 已删除 true\"]");
    const std::vector<int> drawn = drawnNumbers();
    ASSERT_FALSE(drawn.empty());
    for (size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i], drawn[i - 1] + 1);
    }
    // The count leaves the deleted file out.
    EXPECT_EQ(run("return document.querySelector('[data-row-count]').textContent;"),
              std::to_string(kFonts - 1));
}

// A click asks for a confirmation that stays until the user answers it: confirmed a while
// later it deletes; Escape, a click elsewhere or another row's button cancels it.
TEST_F(ManagementList, ADeletionWaitsForItsConfirmationUntilTheUserAnswers) {
    const auto button = [](int number) {
        return "Array.from(document.querySelectorAll('.font-row')).find(r =>"
               " r.querySelector('.font-row__name').textContent === 'Font " +
               std::to_string(number) + "').querySelector('button')";
    };
    // Each drawn row's button label and the hint beside it, by font number.
    const std::string asking =
        "return JSON.stringify(Array.from(document.querySelectorAll('.font-row'))"
        ".filter(r => r.querySelector('button').textContent !== '删除').map(r =>"
        " r.querySelector('.font-row__name').textContent + ' ' +"
        " r.querySelector('button').textContent + ' ' +"
        " r.querySelector('.font-row__result').textContent.includes('Esc')));";
    const std::string click = "; return '';";
    run(button(3) + ".click()" + click);
    EXPECT_EQ(run(asking), "[\"Font 3 确认删除 true\"]");
    // Longer than the page once took to withdraw it unasked: there is no event to wait for
    // when nothing is meant to happen.
    run("await new Promise(r => setTimeout(r, 4000)); return '';");
    EXPECT_EQ(run(asking), "[\"Font 3 确认删除 true\"]");
    EXPECT_EQ(calls().find("delziti"), std::string::npos) << calls();

    run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))" +
        click);
    EXPECT_EQ(run(asking), "[]");
    run(button(3) + ".click(); document.querySelector('[data-row-count]').click()" + click);
    EXPECT_EQ(run(asking), "[]");
    run(button(3) + ".click(); " + button(4) + ".click()" + click);
    EXPECT_EQ(run(asking), "[\"Font 4 确认删除 true\"]");
    // The question stays with its file while the rows take others.
    ASSERT_TRUE(scrollToFont(1500)) << drawnNames();
    EXPECT_EQ(run(asking), "[]");
    ASSERT_TRUE(scrollToFont(0)) << drawnNames();
    EXPECT_EQ(run(asking), "[\"Font 4 确认删除 true\"]");
    EXPECT_EQ(calls().find("delziti"), std::string::npos) << calls();

    run(button(4) + ".click()" + click);
    EXPECT_NE(calls().find("[\"delziti\",\"" + store_ + "/4.ttf\",\"del1\"]"), std::string::npos)
        << calls();
    EXPECT_EQ(calls().find(store_ + "/3.ttf"), std::string::npos) << calls();
    EXPECT_EQ(run(asking), "[\"Font 4 正在删除 false\"]");
}

// Each preview is a face of its own, holding its whole file: scrolling through many keeps
// only a bounded number of them, and the rows in sight still show theirs.
TEST_F(CataloguePages, ManagementPreviewsKeepABoundedNumberOfFaces) {
    constexpr int kFiles = 200;
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod")));
    for (int i = 0; i < kFiles; ++i) {
        const std::string font = fonts_ + "/" + std::to_string(i) + ".ttf";
        std::filesystem::create_hard_link("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", font);
        pageCall("zitishow", {"Serif " + std::to_string(i), font});
    }
    const std::string inSightShowTheirFaces =
        "Array.from(document.querySelectorAll('.font-row')).every(r => {"
        " const box = r.getBoundingClientRect();"
        " return box.bottom <= 0 || box.top >= innerHeight ||"
        " r.querySelector('.font-row__preview').style.fontFamily.includes('zandrel-row-'); })";
    int most = 0;
    for (int top = 0; top < kFiles; top += 8) {
        run("const list = document.querySelector('[data-rows]');"
            "window.scrollTo(0, window.scrollY + list.getBoundingClientRect().top + " +
            std::to_string(top) + " * 67); return '';");
        ASSERT_TRUE(waitFor("document.querySelector('.font-row') && " + inSightShowTheirFaces))
            << "scrolled to " << top;
        most = std::max(most, std::stoi(run("return String(document.fonts.size);")));
    }
    EXPECT_GT(most, 20);
    EXPECT_LE(most, 96);
    EXPECT_EQ(run("return String(document.querySelectorAll('.is-unavailable').length);"), "0");
}

TEST_F(CataloguePages, SettingsPageAsksForAndWritesTheSettings) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=shezhi&ly=verarazod&vbb=v1.3")));
    EXPECT_EQ(calls(), "[[\"getpeizhi\"]]");
    EXPECT_EQ(run("return document.querySelector('[data-version]').textContent;"), "v1.3");
    // An empty value counts as off, so guanbifs= leaves the second box unchecked.
    pageCall("peizhihuifu", {"rwlico=1|guanbifs=|kaijiqidon=1"});
    const std::string states =
        "return JSON.stringify(Array.from(document.querySelectorAll('input[data-setting]'),"
        " e => e.checked));";
    EXPECT_EQ(run(states), "[true,false,true]");
    ASSERT_NO_FATAL_FAILURE(screenshot("settings"));

    // Clicks the element around the box, as a user would, rather than the box itself.
    run("document.querySelector('input[data-setting=\"guanbifs\"]').parentElement.click(); return "
        "'';");
    // After writing the one setting the page asks for all of them again.
    EXPECT_EQ(calls(), "[[\"getpeizhi\"],[\"xiepeizhi\",\"guanbifs\",\"1\"],[\"getpeizhi\"]]");
    // The reply turns off kaijiqidon, which nobody clicked: the boxes must follow what the program
    // reports, not only the user's clicks.
    pageCall("peizhihuifu", {"rwlico=1|guanbifs=1|kaijiqidon=0"});
    EXPECT_EQ(run(states), "[true,true,false]");
}

TEST_F(CataloguePages, PersonalCentreSignsInOnTheLoginHostAndKeepsFavourites) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/my.html?ly=verarazod")));
    pageCall("xiepeizhi", {"kxun", "123"});
    EXPECT_EQ(run("return document.querySelector('[data-referral]').textContent;"), "123");
    ASSERT_NO_FATAL_FAILURE(screenshot("personal"));

    // The login page lies on the login host, where the program switches its layout.
    loaded_ = false;
    run("document.querySelector('[data-login-link]').click(); return '';");
    ASSERT_TRUE(pumpUntil([&] { return loaded_; }));
    settle();
    const std::string port = std::to_string(server_->port());
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view_)),
              "http://login.localhost:" + port + "/denglu?kxun=123");
    EXPECT_EQ(run("return document.querySelector('input[name=\"kxun\"]').value;"), "123");
    ASSERT_NO_FATAL_FAILURE(screenshot("login"));

    loaded_ = false;
    run("document.querySelector('input[name=\"yonghu\"]').value = '字体迷';"
        "document.querySelector('input[name=\"mima\"]').value = 'secret1';"
        "document.querySelector('.login__form').submit(); return '';");
    ASSERT_TRUE(pumpUntil([&] {
        return loaded_ && std::string(webkit_web_view_get_uri(view_)) ==
                              url("/ziti/ziti/my.html?ly=verarazod");
    }));
    settle();
    EXPECT_EQ(run("return document.querySelector('.profile__who h1').textContent;"), "字体迷");
    ASSERT_NO_FATAL_FAILURE(screenshot("personal-signed-in"));

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/en/?ly=verarazod")));
    run("document.querySelector('.favourite-button[data-favourite=\"fira-code\"]').click(); return "
        "'';");
    EXPECT_TRUE(
        waitFor("document.querySelector('.favourite-button[data-favourite=\"fira-code\"]')"
                ".getAttribute('aria-pressed') === 'true'"));
    ASSERT_NO_FATAL_FAILURE(open(url("/cang/?ly=verarazod")));
    EXPECT_EQ(run("return JSON.stringify(Array.from(document.querySelectorAll('.font-card'),"
                  " e => e.dataset.font));"),
              "[\"fira-code\"]");
    ASSERT_NO_FATAL_FAILURE(screenshot("favourites"));
}

TEST_F(CataloguePages, SubmissionAndResourcesPagesHaveTheirContent) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod")));
    EXPECT_EQ(run("return document.querySelector('h1').textContent;"), "字体投稿");
    EXPECT_EQ(run("return String(document.querySelectorAll('form.form input, form.form "
                  "select').length);"),
              "5");
    ASSERT_NO_FATAL_FAILURE(screenshot("submission"));

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod")));
    // The count comes back as text; an empty answer would make std::stoi throw and end the test.
    EXPECT_GE(
        std::stoi(run("return String(document.querySelectorAll('.licence-grid article').length);")),
        6);
    // Outside addresses go to the user's web browser through the program.
    run("document.querySelector('a[data-external]').click(); return '';");
    EXPECT_EQ(calls(), "[[\"wopen\",\"https://openfontlicense.org/\"]]");
    // The view itself must stay on the page when an outside link is clicked.
    EXPECT_EQ(webkit_web_view_get_uri(view_),
              url("/ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod"));
    ASSERT_NO_FATAL_FAILURE(screenshot("resources"));

    // An unknown page type must still load and raise no script error, which open() checks through
    // settle().
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=nothing&ly=verarazod")));
    ASSERT_NO_FATAL_FAILURE(screenshot("missing"));
}

TEST_F(CataloguePages, PagesWorkWithoutTheProgram) {
    // Comes before the first load, so no page of this test has verarazod. The error recorder
    // stays, so a page that calls the missing function unguarded fails in settle().
    useScripts(false);
    for (const std::string path :
         {"/ziti?ly=verarazod", "/cang/?ly=verarazod", "/ziti/ziti/my.html?ly=verarazod",
          "/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod",
          "/ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod"}) {
        // Opening is the whole check here: the page must load without a script error.
        ASSERT_NO_FATAL_FAILURE(open(url(path)));
    }
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    // Without the program the button offers a download in place of an installation.
    EXPECT_EQ(run("return document.querySelector('.install-button span').textContent;"), "下载");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=shezhi&ly=verarazod")));
    // Settings cannot be stored without the program, so their boxes must be disabled.
    EXPECT_EQ(run("return String(document.querySelector('input[data-setting]').disabled);"),
              "true");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod")));
    // The notice that the page needs the program must be visible here.
    EXPECT_EQ(run("return String(document.querySelector('[data-program-only]').hidden);"), "false");
    ASSERT_NO_FATAL_FAILURE(screenshot("management-in-a-browser"));
}

// The catalogue of the sources: the program's tabs preset its filters, a search finds a
// Chinese name, filters narrow the cards, and far down the list cards still come with their
// own preview face while only the rows near the window exist.
TEST_F(CataloguePages, CatalogueOfTheSourcesSearchesFiltersAndScrolls) {
    const std::string cards = "document.querySelectorAll('.family-card').length";
    const std::string names =
        "return JSON.stringify(Array.from(document.querySelectorAll('.family-card h3'),"
        " e => e.textContent).sort());";
    // Every family the index holds: the snapshot's and the packages it does not know.
    const auto indexTotal = [&](const std::string& query) {
        return run("const a = await (await fetch('/api/jiazu?limit=1" + query +
                   "')).json(); return String(a.total);");
    };
    const auto pageTotal = [&](const std::string& total) {
        return waitFor("document.querySelector('[data-family-total]').textContent === '" + total +
                       "'");
    };
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod&vbb=v1.3")));
    const std::string all = indexTotal("");
    EXPECT_GT(std::stoi(all), kWideFamilies);
    ASSERT_TRUE(pageTotal(all));
    EXPECT_GT(std::stoi(run("return String(" + cards + ");")), 0);

    // A keystroke asks the index; the card shows the Chinese name, drawn in its own face.
    run("const box = document.querySelector('[data-family-search]'); box.value = '赞德';"
        "box.dispatchEvent(new Event('input')); return '';");
    ASSERT_TRUE(waitFor(cards + " === 1"));
    EXPECT_EQ(run(names), "[\"赞德测试黑\"]");
    EXPECT_TRUE(waitFor("document.querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_EQ(run("return getComputedStyle(document.querySelector('.family-card__sample'))"
                  ".fontFamily.startsWith('jz-') ? 'own' : 'other';"),
              "own");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-search"));

    // The program's tabs and its search box give presets; filters narrow them.
    const struct {
        const char* path;
        const char* names;
    } presets[] = {{"/ziti/zh/?ly=verarazod", "[\"赞德测试黑\"]"},
                   {"/ziti/?txtiput=Beta&ly=verarazod", "[\"Zandrel Test Beta\"]"}};
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.path);
        ASSERT_NO_FATAL_FAILURE(open(url(preset.path)));
        ASSERT_TRUE(waitFor(cards + " === 1"));
        EXPECT_EQ(run(names), preset.names);
    }
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/en/?ly=verarazod")));
    ASSERT_TRUE(pageTotal(indexTotal("&language=Latn")));
    run("const filter = document.querySelector('[data-family-filter=\"category\"]');"
        "filter.value = 'serif'; filter.dispatchEvent(new Event('change')); return '';");
    ASSERT_TRUE(waitFor(cards + " === 1"));
    EXPECT_EQ(run(names), "[\"Zandrel Test Beta\"]");

    // Far down: the last rows are made with previews, and only rows near the window exist.
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    ASSERT_TRUE(pageTotal(all));
    run("const grid = document.querySelector('[data-family-grid]');"
        "window.scrollTo(0, grid.getBoundingClientRect().bottom + window.scrollY - "
        "window.innerHeight); return '';");
    EXPECT_GT(std::stoi(run("return String(Math.round(window.scrollY));")), 30000);
    ASSERT_TRUE(
        waitFor("Array.from(document.querySelectorAll('.family-card')).some(c => "
                "c.getBoundingClientRect().top >= 0 && c.getBoundingClientRect().bottom "
                "<= window.innerHeight && c.querySelector('.is-drawn'))"));
    EXPECT_LT(std::stoi(run("return String(" + cards + ");")), 60);
    ASSERT_NO_FATAL_FAILURE(screenshot("families-far-down"));
}

// Cards that leave the window show the families that come into it: a scroll through the
// grid makes no new card, and each card then shows the family of its place, with its name,
// and a preview face of its own, never the face of the family it showed before.
TEST_F(CataloguePages, CardsThatLeaveTheWindowShowTheFamiliesComingIn) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    ASSERT_TRUE(
        waitFor("document.querySelector('[data-family-total]').textContent !== '' &&"
                " document.querySelectorAll('.family-card').length > 0"));
    const std::string scrollTo =
        "const grid = document.querySelector('[data-family-grid]');"
        "const bottom = grid.getBoundingClientRect().bottom + window.scrollY;"
        "window.scrollTo(0, ";
    const std::string drawnInSight =
        "Array.from(document.querySelectorAll('.family-card')).some(c => "
        "c.getBoundingClientRect().top >= 0 && c.getBoundingClientRect().bottom "
        "<= window.innerHeight && c.querySelector('.is-drawn'))";
    // Halfway down, where rows are drawn above and below the window: every card is marked,
    // and the faces its cards show are noted.
    run(scrollTo + "bottom / 2); return '';");
    ASSERT_TRUE(waitFor(drawnInSight));
    run("window.__before = new Set();"
        "document.querySelectorAll('.family-card').forEach(c => { c.__marked = true;"
        " window.__before.add(c.querySelector('.family-card__sample').style.fontFamily); });"
        "window.__before.delete(''); return '';");
    ASSERT_NE(run("return String(window.__before.size);"), "0");
    run(scrollTo + "bottom - window.innerHeight); return '';");
    ASSERT_TRUE(waitFor(drawnInSight));
    EXPECT_EQ(run("return String(Array.from(document.querySelectorAll('.family-card'))"
                  ".filter(c => !c.__marked).length);"),
              "0");
    // In the document's order, the cards hold the index's families from the first drawn
    // row on (rows of 248 px cards 16 px apart), each under its own name.
    EXPECT_EQ(run("const cards = Array.from(document.querySelectorAll('.family-card'));"
                  "const columns = new Set(cards.map(c => c.style.left)).size;"
                  "const first = Math.round(parseFloat(cards[0].style.top) / (248 + 16)) * columns;"
                  "const answer = await (await fetch('/api/jiazu?offset=' + first +"
                  " '&limit=' + cards.length)).json();"
                  "const wrong = cards.filter((c, i) => !answer.families[i] ||"
                  " c.getAttribute('data-family') !== answer.families[i].id ||"
                  " c.querySelector('h3').textContent !== (answer.families[i].chineseName ||"
                  " answer.families[i].englishName));"
                  "return String(wrong.length);"),
              "0");
    EXPECT_EQ(run("return String(Array.from(document.querySelectorAll('.family-card__sample'))"
                  ".filter(s => window.__before.has(s.style.fontFamily) ||"
                  " (s.classList.contains('is-drawn') && !s.style.fontFamily.replace(/\"/g, "
                  "'').startsWith('jz-')))"
                  ".length);"),
              "0");
}

// A face whose cards all left the window while it came is not added (each addition restyles
// the page): the requests of the cards at the top, held until they left, give way to those of
// the cards in the window, and no face is made of them; the card asks again when it is back.
TEST_F(CataloguePages, PreviewFacesOfCardsThatLeftAreNotAdded) {
    useFetchGates();
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    ASSERT_TRUE(waitFor("window.__held.waiting.filter(w => w[0] === 'yulan').length === 2"));
    const std::string drawnInSight =
        "Array.from(document.querySelectorAll('.family-card')).some(c => "
        "c.getBoundingClientRect().top >= 0 && c.getBoundingClientRect().bottom "
        "<= window.innerHeight && c.querySelector('.is-drawn'))";
    run("window.__top = document.querySelector('.family-card').getAttribute('data-family');"
        "const grid = document.querySelector('[data-family-grid]');"
        "window.scrollTo(0, grid.getBoundingClientRect().bottom + window.scrollY - "
        "window.innerHeight); return '';");
    ASSERT_TRUE(
        waitFor("!Array.from(document.querySelectorAll('.family-card')).some(c => "
                "c.getAttribute('data-family') === window.__top)"));
    run("window.__open('yulan'); return '';");
    ASSERT_TRUE(waitFor(drawnInSight));
    EXPECT_EQ(run("return String(window.__asked.indexOf(window.__top));"), "0");
    // Faces made for the cards still drawn keep coming; each is added in a frame after it
    // loads. The top cards' stopped requests make none, so all that are made get added.
    EXPECT_TRUE(
        waitFor("window.__faces.length >= 1 &&"
                " window.__faces.every(f => f.status === 'loaded' && document.fonts.has(f))"));
    run("window.scrollTo(0, 0); return '';");
    EXPECT_TRUE(waitFor(drawnInSight));
}

// Previews follow the window: after a scroll past many cards, the cards in it are asked for
// first, though the two asked at the top are still under way, and before the cards drawn
// around the window.
TEST_F(CataloguePages, PreviewsOfTheCardsInTheWindowAreAskedFirst) {
    useFetchGates();
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    ASSERT_TRUE(waitFor("window.__asked.length === 2"));
    const std::string inSight =
        "const inSight = id => Array.from(document.querySelectorAll('.family-card')).some(c =>"
        " c.getAttribute('data-family') === id && c.getBoundingClientRect().bottom > 0 &&"
        " c.getBoundingClientRect().top < window.innerHeight);";
    // Halfway down: rows drawn around the window above and below it.
    run("const grid = document.querySelector('[data-family-grid]');"
        "window.scrollTo(0, (grid.getBoundingClientRect().bottom + window.scrollY) / 2);"
        "return '';");
    ASSERT_TRUE(waitFor("window.__asked.length >= 4"));
    EXPECT_EQ(run(inSight + "return window.__asked.slice(2, 4).map(inSight).join(' ');"),
              "true true");
    run("window.__open('yulan'); return '';");
    const std::string cardsInSight =
        "Array.from(document.querySelectorAll('.family-card')).filter(c =>"
        " c.getBoundingClientRect().bottom > 0 && c.getBoundingClientRect().top <"
        " window.innerHeight)";
    // Each card's preview is drawn or says why not (the fixture's npm packages are not there).
    ASSERT_TRUE(waitFor(cardsInSight + ".every(c => c.querySelector('.is-drawn, .is-undrawn'))"));
    // Every card in the window was asked for before any card around it.
    EXPECT_EQ(run(inSight + "const after = window.__asked.slice(2).map(inSight);"
                            "return String(after.lastIndexOf(true) < after.indexOf(false) ||"
                            " after.indexOf(false) < 0);"),
              "true");
    EXPECT_GT(std::stoi(run("return String(" + cardsInSight + ".length);")), 2);
}

// One click: the server readies the family's archive, then the program is handed it; the
// store's report marks the card; a failed fetch says why on the card.
TEST_F(CataloguePages, CatalogueInstallsFromACardThroughTheProgram) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/zh/?ly=verarazod")));
    const std::string button =
        "document.querySelector('.install-family[data-family=\"debian:fonts-zandrel-cjk:"
        "zandrel-test-cjk\"]')";
    ASSERT_TRUE(waitFor(button + " !== null"));
    run(button + ".click(); return '';");
    const std::string archive = url("/xiazai/jiazu/debian_fonts-zandrel-cjk_zandrel-test-cjk.zip");
    ASSERT_TRUE(waitFor("window.__calls.length === 3"));
    EXPECT_EQ(calls(), "[[\"zitiguanli\",\"all\"],[\"zhunbeixiazai\"],[\"nzian\",\"" + archive +
                           "\",\"debian:fonts-zandrel-cjk:zandrel-test-cjk\"]]");
    EXPECT_EQ(run("return " + button + ".textContent;"), "正在下载安装…");
    // What the program then fetches is the family's fonts.
    EXPECT_EQ(run("const r = await fetch('" + archive +
                  "'); const b = new Uint8Array(await r.arrayBuffer());"
                  "return r.status + ' ' + String.fromCharCode(b[0], b[1]);"),
              "200 PK");
    // The family's file names are not known to the snapshot: its face name marks it.
    pageCall("zitishow", {"Zandrel Test CJK", "/p/lianshiziti/ZandrelCjk.ttf"});
    EXPECT_TRUE(waitFor(button + ".textContent === '已安装'"));

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=tampered&ly=verarazod")));
    const std::string tampered = "document.querySelector('.install-family')";
    ASSERT_TRUE(waitFor(tampered + " !== null"));
    run(tampered + ".click(); return '';");
    ASSERT_TRUE(waitFor(tampered + ".textContent === '重试安装'"));
    EXPECT_NE(run("return document.querySelector('.family-card__error').textContent;"), "");
    EXPECT_EQ(run("return String(window.__calls.filter(c => c[0] === 'nzian').length);"), "0");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-failed"));
}

// A family whose files the system has already says so on its card, counts as installed for
// the filter, and still installs into the store; once the store has it, it is installed.
TEST_F(CataloguePages, AFamilyOnTheSystemSaysSoAndStillInstalls) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Long%20Licence&ly=verarazod")));
    const std::string button =
        "document.querySelector('.install-family[data-family=\"debian:fonts-zandrel-alpha:"
        "zandrel-long-licence\"]')";
    ASSERT_TRUE(waitFor(button + " !== null"));
    EXPECT_EQ(run("return " + button + ".textContent;"), "安装");
    // A face of the family's name elsewhere is not its files.
    pageCall("zitishow", {"Zandrel Long Licence", "/usr/share/fonts/truetype/other/Long.ttf"});
    pageCall("zitishow",
             {"Zandrel Test Alpha", "/usr/share/fonts/truetype/zandrel-alpha/ZandrelAlpha.ttf"});
    ASSERT_TRUE(waitFor(button + ".textContent === '已安装在系统中'"));
    EXPECT_EQ(run("return String(" + button + ".disabled);"), "false");
    const auto filterInstalled = [&](const std::string& value) {
        run("const filter = document.querySelector('[data-family-filter=\"installed\"]');"
            "filter.value = '" +
            value + "'; filter.dispatchEvent(new Event('change')); return '';");
    };
    filterInstalled("no");
    EXPECT_TRUE(waitFor(button + " === null"));
    filterInstalled("yes");
    EXPECT_TRUE(waitFor(button + " !== null"));
    filterInstalled("");
    ASSERT_TRUE(waitFor(button + " !== null"));

    run(button + ".click(); return '';");
    ASSERT_TRUE(waitFor("window.__calls.some(c => c[0] === 'nzian')"));
    pageCall("zitishow", {"Zandrel Test Alpha", "/p/lianshiziti/ZandrelAlpha.ttf"});
    EXPECT_TRUE(waitFor(button + ".textContent === '已安装'"));
}

// A family's page: its facts, each style drawn in its own face, the licence's full text.
TEST_F(CataloguePages, FamilyPageShowsStylesLicenceAndFacts) {
    ASSERT_NO_FATAL_FAILURE(
        open(url("/ziti/jiazu?id=debian%3Afonts-zandrel-cjk%3Azandrel-test-cjk&ly=verarazod")));
    ASSERT_TRUE(
        waitFor("document.querySelector('.family-page__licence pre') !== null && "
                "document.querySelector('.family-page__licence pre').textContent"
                ".includes('SIL OPEN FONT LICENSE')"));
    EXPECT_EQ(run("return document.querySelector('.family-page h1').textContent;"), "赞德测试黑");
    EXPECT_NE(
        run("return document.querySelector('.family-page__facts').textContent;").find("2.0-1"),
        std::string::npos);
    EXPECT_TRUE(waitFor("document.querySelectorAll('.family-page__sample.is-drawn').length === 1"));
    EXPECT_EQ(run("return document.querySelector('.family-page__file').textContent"
                  ".split(' ')[0];"),
              "ZandrelCjk.ttf");
    // Languages and scripts by the names the language filter uses, not by their codes.
    EXPECT_EQ(run("return JSON.stringify(Array.from(document.querySelectorAll("
                  "'.family-page__facts dt'), t => t.textContent + '=' + "
                  "t.nextElementSibling.textContent).filter(f => /^(语言|文字)=/.test(f)));"),
              "[\"语言=简体中文、繁体中文\",\"文字=简体汉字、繁体汉字\"]");
    // The copyright file's " ." lines are the empty lines they stand for.
    const std::string licence =
        run("return document.querySelector('.family-page__licence pre')"
            ".textContent;");
    EXPECT_NE(licence.find("2007\n\n"), std::string::npos) << licence;
    EXPECT_EQ(licence.find(" .\n"), std::string::npos) << licence;
    ASSERT_NO_FATAL_FAILURE(screenshot("family-page"));

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/en/?ly=verarazod")));
    EXPECT_EQ(run("const filter = document.querySelector('[data-family-filter=\"language\"]');"
                  "return filter.value + '=' + filter.selectedOptions[0].textContent;"),
              "Latn=拉丁字母");
}

// An icon family's card shows icons, drawn in the family's face: the Private Use Area's
// first characters, not the empty glyphs the font maps its first characters to.
TEST_F(CataloguePages, IconFamilyCardShowsItsIcons) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ico/?ly=verarazod")));
    ASSERT_TRUE(waitFor("document.querySelectorAll('.family-card').length === 1"));
    ASSERT_TRUE(waitFor("document.querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_EQ(run("return Array.from(document.querySelector('.family-card__sample').textContent"
                  ".replace(/ /g, ''), c => c.codePointAt(0).toString(16)).join(',');"),
              "f000,f001,f002,f003,f004,f005,f006,f007,f008,f009,f00a,f00b");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-icons"));
}

// A card's name is a link to the family's page, as its preview is; a long licence name
// gives way inside the card, so the source tag stays whole.
TEST_F(CataloguePages, CardNameOpensTheFamilyPageAndTagsStayInTheCard) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Long%20Licence&ly=verarazod")));
    ASSERT_TRUE(waitFor("document.querySelectorAll('.family-card').length === 1"));
    EXPECT_EQ(
        run("const card = document.querySelector('.family-card');"
            "const edge = card.getBoundingClientRect().right;"
            // A tag is whole when it is as wide as its text alone, out of the row.
            "const whole = t => { const alone = t.cloneNode(true);"
            " alone.style.position = 'absolute'; t.parentNode.appendChild(alone);"
            " const width = alone.getBoundingClientRect().width; alone.remove();"
            " return Math.abs(width - t.getBoundingClientRect().width) < 0.5; };"
            "return JSON.stringify(Array.from(card.querySelectorAll('.family-card__facts li'),"
            " t => [t.textContent.endsWith(' KB') ? 'size' : t.textContent,"
            " t.getBoundingClientRect().right <= edge, whole(t)]));"),
        "[[\"SIL-OPEN-FONT-LICENSE-and-CC-BY\",true,false],[\"size\",true,true],"
        "[\"Debian 软件源\",true,true]]");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-long-licence"));

    const std::string family =
        "/ziti/jiazu?id=debian%3Afonts-zandrel-alpha%3Azandrel-long-licence"
        "&ly=verarazod";
    EXPECT_EQ(run("const link = document.querySelector('.family-card h3 a'); link.focus();"
                  "return (document.activeElement === link) + ' ' + link.textContent + ' ' +"
                  " link.getAttribute('href');"),
              "true Zandrel Long Licence " + family);
    loaded_ = false;
    run("document.querySelector('.family-card h3 a').click(); return '';");
    ASSERT_TRUE(pumpUntil([&] { return loaded_; }));
    settle();
    EXPECT_EQ(webkit_web_view_get_uri(view_), url(family));
    EXPECT_TRUE(
        waitFor("document.querySelector('.family-page h1') !== null && "
                "document.querySelector('.family-page h1').textContent === "
                "'Zandrel Long Licence'"));
}

// Every page's footer names the sources the catalogue lists.
TEST_F(CataloguePages, FooterNamesTheCataloguesSources) {
    for (const std::string path :
         {"/ziti?ly=verarazod", "/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod",
          "/ziti/jiazu?id=debian%3Afonts-zandrel-cjk%3Azandrel-test-cjk&ly=verarazod"}) {
        ASSERT_NO_FATAL_FAILURE(open(url(path)));
        EXPECT_NE(run("return document.querySelector('.site-footer').textContent;")
                      .find("字体目录来自 Debian 软件源、Google Fonts（npm），安装时从来源下载"),
                  std::string::npos)
            << path;
    }
}

// No mirror and no lists: the catalogue says so, and the bundled picks still install.
TEST_F(CataloguePages, CatalogueWithoutAMirrorSaysSoAndKeepsTheBundledPicks) {
    apt_->stopMirror();
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti?ly=verarazod")));
    ASSERT_TRUE(waitFor("!document.querySelector('[data-source-notice]').hidden"));
    EXPECT_NE(run("return document.querySelector('[data-source-notice]').textContent;")
                  .find("Debian 软件源"),
              std::string::npos);
    EXPECT_EQ(run("return document.querySelector('[data-family-total]').textContent;"), "0");
    EXPECT_FALSE(run("return document.querySelector('[data-family-status]').textContent;").empty());
    run("document.querySelector('.install-button[data-font=\"hack\"]').click(); return '';");
    EXPECT_NE(calls().find("\"nzian\",\"" + url("/xiazai/hack.rar")), std::string::npos) << calls();
    ASSERT_NO_FATAL_FAILURE(screenshot("families-no-mirror"));
}

// The mirror gone after a first visit: the families listed then are still there, a second
// family of a package fetched before still installs from the cache, a family whose package
// was never fetched says why on its card, and the management page works as before.
TEST_F(CataloguePages, WithTheMirrorGoneWhatIsCachedStillInstallsAndManagementWorks) {
    const auto family = [](const std::string& key) {
        return "document.querySelector('.install-family[data-family=\"debian:" + key + "\"]')";
    };
    const std::string alpha = family("fonts-zandrel-alpha:zandrel-test-alpha");
    const std::string beta = family("fonts-zandrel-alpha:zandrel-test-beta");
    const std::string cjk = family("fonts-zandrel-cjk:zandrel-test-cjk");
    // Only the alpha package is fetched (for the card's preview and the installation).
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test%20Alpha&ly=verarazod")));
    ASSERT_TRUE(waitFor(alpha + " !== null"));
    run(alpha + ".click(); return '';");
    ASSERT_TRUE(waitFor("window.__calls.some(c => c[0] === 'nzian')"));

    apt_->stopMirror();
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod")));
    ASSERT_TRUE(waitFor(beta + " !== null && " + cjk + " !== null"));
    run(beta + ".click(); return '';");
    const std::string archive =
        url("/xiazai/jiazu/debian_fonts-zandrel-alpha_zandrel-test-beta.zip");
    ASSERT_TRUE(waitFor("window.__calls.some(c => c[0] === 'nzian')"));
    EXPECT_NE(calls().find("[\"nzian\",\"" + archive + "\""), std::string::npos) << calls();
    EXPECT_EQ(run("const r = await fetch('" + archive +
                  "'); const b = new Uint8Array(await r.arrayBuffer());"
                  "return r.status + ' ' + String.fromCharCode(b[0], b[1]);"),
              "200 PK");
    // Once the store holds it, the next installation goes ahead.
    pageCall("zitishow", {"Zandrel Test Beta", "/p/lianshiziti/ZandrelBeta.ttf"});
    ASSERT_TRUE(waitFor(beta + ".textContent === '已安装'"));
    run(cjk + ".click(); return '';");
    ASSERT_TRUE(waitFor(cjk + ".textContent === '重试安装'"));
    EXPECT_NE(run("return " + cjk +
                  ".closest('.family-card').querySelector('.family-card__error').textContent;")
                  .find("Debian 软件源"),
              std::string::npos);
    ASSERT_NO_FATAL_FAILURE(screenshot("families-mirror-gone"));

    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod")));
    pageCall("zitishow", {"文泉驿微米黑", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"});
    EXPECT_EQ(run("return JSON.stringify(Array.from(document.querySelectorAll('.font-row__name'),"
                  " e => e.textContent));"),
              "[\"文泉驿微米黑\"]");
}

// A family whose package is very large shows its size apart and asks a second click before
// the whole package is fetched.
class LargePackagePages : public CataloguePages {
protected:
    LargePackagePages() {
        npmSnapshot_ =
            "@expo-google-fonts/zandrel-huge\t1.0.0\tzandrelhuge\t\tZandrel Huge\tsans\ten\t"
            "Latn\tRegular\tOFL-1.1\t1000\t0\t2024-03-01\t\t209715200\n";
    }
};

TEST_F(LargePackagePages, ALargePackageShowsItsSizeAndAsksBeforeItIsFetched) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Huge&ly=verarazod")));
    const std::string card =
        "document.querySelector('.family-card:has([data-family=\"npm:zandrel-huge\"])')";
    ASSERT_TRUE(waitFor(card + " !== null"));
    EXPECT_EQ(run("return " + card + ".querySelector('.family-card__large').textContent;"),
              "200 MB");
    const std::string button = card + ".querySelector('.install-family')";
    run(button + ".click(); return '';");
    EXPECT_EQ(run("return " + button + ".textContent;"), "需下载 200 MB，再点一次安装");
    // Nothing was asked of the server: no progress, no error on the card.
    EXPECT_EQ(run("return " + card + ".querySelector('.family-card__error').textContent;"), "");
    // The second click starts it; the registry is not there, which the card then says.
    run(button + ".click(); return '';");
    ASSERT_TRUE(waitFor(button + ".textContent === '重试安装'"));
    EXPECT_NE(run("return " + card + ".querySelector('.family-card__error').textContent;"), "");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-large"));
}

// Previews fetch no package unasked: a card offers its preview by a click that says what it
// costs, and once an installation has fetched the package every card of it draws its preview
// and the installed one says so, without another search.
class AskedPreviewPages : public CataloguePages {
protected:
    AskedPreviewPages() { serverOptions_ = {"--preview-package-limit", "0"}; }

    static std::string card(const std::string& id) {
        return "document.querySelector('.family-card[data-family=\"" + id + "\"]')";
    }
};

TEST_F(AskedPreviewPages, ACardAsksForItsPreviewAndDrawsItOnceItsPackageIsFetched) {
    const std::string alpha = card("debian:fonts-zandrel-alpha:zandrel-test-alpha");
    const std::string beta = card("debian:fonts-zandrel-alpha:zandrel-test-beta");
    const std::string cjk = card("debian:fonts-zandrel-cjk:zandrel-test-cjk");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod")));
    ASSERT_TRUE(waitFor(alpha + " !== null && " + beta + " !== null && " + cjk + " !== null"));
    for (const std::string& each : {alpha, beta, cjk}) {
        ASSERT_TRUE(waitFor(each + ".querySelector('.family-card__ask') !== null")) << each;
        EXPECT_EQ(run("return " + each +
                      ".querySelector('.is-drawn') === null ? 'undrawn' : "
                      "'drawn';"),
                  "undrawn");
    }
    const std::string size =
        run("const f = await (await fetch('/api/jiazu/xiangqing?id=debian:fonts-zandrel-cjk:"
            "zandrel-test-cjk')).json(); return (f.downloadBytes / 1024).toFixed(0);");
    EXPECT_EQ(run("return " + cjk + ".querySelector('.family-card__ask').textContent;"),
              "下载 " + size + " KB 以显示预览");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-preview-asked"));

    // The click fetches that one package; its card draws its preview and stays on the page,
    // and says at once that the package is downloaded.
    run(cjk + ".querySelector('.family-card__ask').click(); return '';");
    ASSERT_TRUE(waitFor(cjk + ".querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_EQ(run("const chip = " + cjk +
                  ".querySelector('.family-card__cached');"
                  "return chip === null ? 'no chip' : chip.textContent + ' ' + chip.title;"),
              "已下载 字体包（" + size + " KB）已在本机缓存中，安装无需再下载");
    EXPECT_EQ(webkit_web_view_get_uri(view_), url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod"));
    EXPECT_EQ(run("return " + alpha +
                  ".querySelector('.is-drawn') === null ? 'undrawn' : "
                  "'drawn';"),
              "undrawn");

    // Installing alpha fetches its package: both of its cards draw their previews, the
    // installed one says so, the other says its package is downloaded.
    run(alpha + ".querySelector('.install-family').click(); return '';");
    ASSERT_TRUE(waitFor("window.__calls.some(c => c[0] === 'nzian')"));
    pageCall("zitishow", {"Zandrel Test Alpha", "/p/lianshiziti/ZandrelAlpha.ttf"});
    EXPECT_TRUE(waitFor(alpha + ".querySelector('.install-family').textContent === '已安装'"));
    EXPECT_TRUE(waitFor(alpha + ".querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_TRUE(waitFor(beta + ".querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_EQ(run("return " + beta +
                  ".querySelector('.family-card__cached').textContent"
                  " === '已下载' ? 'cached' : 'not';"),
              "cached");
    EXPECT_EQ(run("return " + beta + ".querySelector('.family-card__note').textContent;"), "");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-preview-after-install"));
}

// A second family of a very large package that is already cached needs no download: its
// card says so, and its first click installs from the cache (the test's registry is out of
// reach).
TEST_F(LargePackagePages, ACachedLargePackageInstallsOnTheFirstClick) {
    // The package as the cache keeps it once fetched: its own folder, complete.
    const std::string package =
        xdg_.dirs().cacheHome + "/zandrel-catalogue/packages/npm/zandrel-huge_1.0.0";
    std::filesystem::create_directories(package + "/fonts");
    std::filesystem::create_directories(package + "/doc");
    std::filesystem::copy_file(test::testData("beta.ttf"),
                               package + "/fonts/ZandrelHuge-Regular.ttf");
    test::writeFile(package + "/files.tsv",
                    "package/ZandrelHuge-Regular.ttf\tZandrelHuge-Regular.ttf\n");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Huge&ly=verarazod")));
    const std::string card =
        "document.querySelector('.family-card[data-family=\"npm:zandrel-huge\"]')";
    ASSERT_TRUE(waitFor(card + " !== null"));
    EXPECT_EQ(run("return " + card + ".querySelector('.family-card__cached').textContent;"),
              "已下载");
    EXPECT_EQ(run("return " + card + ".querySelector('.family-card__cached').title;"),
              "字体包（200 MB）已在本机缓存中，安装无需再下载");
    EXPECT_EQ(run("return String(" + card + ".querySelector('.family-card__large'));"), "null");
    const std::string button = card + ".querySelector('.install-family')";
    run(button + ".click(); return '';");
    EXPECT_NE(run("return " + button + ".textContent;"), "需下载 200 MB，再点一次安装");
    // The first click hands the program the family's archive, made from the cached package.
    ASSERT_TRUE(waitFor("window.__calls.some(c => c[0] === 'nzian')"));
    const std::string archive = url("/xiazai/jiazu/npm_zandrel-huge.zip");
    EXPECT_NE(calls().find("[\"nzian\",\"" + archive + "\""), std::string::npos) << calls();
    EXPECT_EQ(run("const r = await fetch('" + archive +
                  "'); const b = new Uint8Array(await r.arrayBuffer());"
                  "return r.status + ' ' + String.fromCharCode(b[0], b[1]);"),
              "200 PK");
    EXPECT_EQ(run("return " + card + ".querySelector('.family-card__error').textContent;"), "");
    pageCall("zitishow", {"Zandrel Huge", "/p/lianshiziti/ZandrelHuge-Regular.ttf"});
    EXPECT_TRUE(waitFor(button + ".textContent === '已安装'"));
}

// A cached package's tag ("已下载", its size in the tag's title) is no wider than the size
// alone: a licence name that fitted beside the size stays whole once the package is cached.
class CachedPackagePages : public CataloguePages {
protected:
    CachedPackagePages() {
        npmSnapshot_ =
            "@expo-google-fonts/zandrel-arphic\t1.0.0\tzandrelarphic\t\tZandrel Arphic\tsans\t"
            "en\tLatn\tRegular\tArphic-Public\t1000\t0\t2024-03-01\t\t12900000\n";
    }
};

TEST_F(CachedPackagePages, TheTagsOfACachedPackageStayWholeInTheCard) {
    const std::string package =
        xdg_.dirs().cacheHome + "/zandrel-catalogue/packages/npm/zandrel-arphic_1.0.0";
    std::filesystem::create_directories(package + "/fonts");
    std::filesystem::create_directories(package + "/doc");
    std::filesystem::copy_file(test::testData("beta.ttf"),
                               package + "/fonts/ZandrelArphic-Regular.ttf");
    test::writeFile(package + "/files.tsv",
                    "package/ZandrelArphic-Regular.ttf\tZandrelArphic-Regular.ttf\n");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Arphic&ly=verarazod")));
    const std::string card =
        "document.querySelector('.family-card:has([data-family=\"npm:zandrel-arphic\"])')";
    ASSERT_TRUE(waitFor(card + " !== null && " + card + ".querySelector('.family-card__cached')"));
    EXPECT_EQ(
        run("const card = " + card +
            "; const box = card.getBoundingClientRect();"
            "const inside = e => { const r = e.getBoundingClientRect();"
            " return r.left >= box.left && r.right <= box.right && r.bottom <= box.bottom; };"
            "const whole = t => { const alone = t.cloneNode(true);"
            " alone.style.position = 'absolute'; t.parentNode.appendChild(alone);"
            " const width = alone.getBoundingClientRect().width; alone.remove();"
            " return Math.abs(width - t.getBoundingClientRect().width) < 0.5; };"
            "return JSON.stringify(Array.from(card.querySelectorAll('.family-card__facts li'),"
            " t => [t.textContent, inside(t), whole(t)]).concat("
            "[[inside(card.querySelector('.install-family'))]]));"),
        "[[\"Arphic-Public\",true,true],[\"已下载\",true,true],"
        "[\"Google Fonts（npm）\",true,true],[true]]");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-cached-tags"));
}

// A family's page offers the download of a package beyond the budget for its licence and
// styles, and shows them once the user asked.
TEST_F(AskedPreviewPages, AFamilyPageAsksBeforeFetchingItsPackage) {
    ASSERT_NO_FATAL_FAILURE(
        open(url("/ziti/jiazu?id=debian%3Afonts-zandrel-cjk%3Azandrel-test-cjk&ly=verarazod")));
    const std::string licence = "document.querySelector('.family-page__licence')";
    ASSERT_TRUE(waitFor(licence + " !== null && " + licence +
                        ".querySelector('.family-card__ask') !== null"));
    EXPECT_EQ(run("return " + licence +
                  ".querySelector('pre').textContent.includes('LICENSE')"
                  " ? 'shown' : 'not';"),
              "not");
    run(licence + ".querySelector('.family-card__ask').click(); return '';");
    ASSERT_TRUE(waitFor(licence + ".querySelector('pre').textContent.includes('SIL OPEN FONT "
                                  "LICENSE')"));
    EXPECT_TRUE(waitFor("document.querySelectorAll('.family-page__sample.is-drawn').length === 1"));
    EXPECT_EQ(run("return String(" + licence + ".querySelector('.family-card__ask'));"), "null");
}

}  // namespace

// At every size of the slider a card's preview stays inside its box: the sample is cut
// there (ellipsis or clip), and the note or the preview button below it never overlaps it.
TEST_F(AskedPreviewPages, CardPreviewsAndTheirButtonsDoNotOverlapAtAnySize) {
    const std::string cjk = card("debian:fonts-zandrel-cjk:zandrel-test-cjk");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod")));
    ASSERT_TRUE(
        waitFor(cjk + " !== null && " + cjk + ".querySelector('.family-card__ask') !== null"));
    // One card drawn in its own face, the others offering their preview.
    run(cjk + ".querySelector('.family-card__ask').click(); return '';");
    ASSERT_TRUE(waitFor(cjk + ".querySelector('.family-card__sample.is-drawn') !== null"));
    const std::string faults =
        "const slider = document.querySelector('[data-preview-size]');"
        "const out = [];"
        "for (let size = Number(slider.min); size <= Number(slider.max); size += 4) {"
        "  slider.value = String(size);"
        "  slider.dispatchEvent(new Event('input'));"
        "  for (const card of document.querySelectorAll('.family-card')) {"
        "    const preview = card.querySelector('.family-card__preview');"
        "    const sample = card.querySelector('.family-card__sample');"
        "    const note = card.querySelector('.family-card__note');"
        "    const p = preview.getBoundingClientRect();"
        "    const s = sample.getBoundingClientRect();"
        "    const where = size + ' ' + card.getAttribute('data-family') + ': ';"
        "    if (s.top < p.top || s.bottom > p.bottom || s.left < p.left || s.right > p.right)"
        "      out.push(where + 'sample outside its preview');"
        "    if (sample.scrollHeight > sample.clientHeight + 1)"
        "      out.push(where + 'sample cut through its letters');"
        "    if (size <= 48 && getComputedStyle(sample).fontSize !== size + 'px')"
        "      out.push(where + 'sample drawn at ' + getComputedStyle(sample).fontSize);"
        "    if (sample.scrollWidth > sample.clientWidth + 1 &&"
        "        getComputedStyle(sample).textOverflow !== 'ellipsis')"
        "      out.push(where + 'sample cut without an ellipsis');"
        "    for (const below of [note, note.querySelector('.family-card__ask')]) {"
        "      if (below === null || below.getClientRects().length === 0) continue;"
        "      const b = below.getBoundingClientRect();"
        "      if (b.top < s.bottom - 0.5) out.push(where + below.className + ' overlaps');"
        "      if (b.bottom > p.bottom + 0.5 || b.top < p.top)"
        "        out.push(where + below.className + ' outside its preview');"
        "    }"
        "  }"
        "}"
        "return out.slice(0, 8).join('\\n');";
    EXPECT_EQ(run(faults), "");
    run("const slider = document.querySelector('[data-preview-size]'); slider.value = '88';"
        "slider.dispatchEvent(new Event('input')); return '';");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-preview-88"));
}

// Once one card's asked preview has fetched its package, the other cards of that package
// draw theirs from the cache without a click; the cards of other packages still ask.
TEST_F(AskedPreviewPages, AnAskedPreviewDrawsTheOtherCardsOfItsPackage) {
    const std::string alpha = card("debian:fonts-zandrel-alpha:zandrel-test-alpha");
    const std::string beta = card("debian:fonts-zandrel-alpha:zandrel-test-beta");
    const std::string cjk = card("debian:fonts-zandrel-cjk:zandrel-test-cjk");
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod")));
    for (const std::string& each : {alpha, beta, cjk}) {
        ASSERT_TRUE(
            waitFor(each + " !== null && " + each + ".querySelector('.family-card__ask') !== null"))
            << each;
    }
    run(alpha + ".querySelector('.family-card__ask').click(); return '';");
    ASSERT_TRUE(waitFor(alpha + ".querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_TRUE(waitFor(beta + ".querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_EQ(run("return " + beta + ".querySelector('.family-card__note').textContent;"), "");
    EXPECT_EQ(run("return " + beta +
                  ".querySelector('.family-card__cached') === null ? 'not' : 'cached';"),
              "cached");
    EXPECT_EQ(run("return " + cjk +
                  ".querySelector('.family-card__ask') === null ? 'drawn' : "
                  "'asks';"),
              "asks");
}

// A card draws real text in the family's face or says why it cannot: before the face is
// there a script the page's fonts may lack (Devanagari) gives way to the family's name, and
// a face that maps the text but draws none of it (here a text font over an icon font's
// blanks, as a font of bitmap strikes only) is a note, not blanks.
class PlaceholderPages : public CataloguePages {
protected:
    PlaceholderPages() {
        moreFamilies_ =
            "fonts-zandrel-alpha\t1.0-1\tzandrel-test-deva\t\tZandrel Test Deva\tserif\thi\t"
            "Deva\tRegular\tOFL-1.1\t728\t0\t2024-03-01\tusr/share/fonts/truetype/"
            "zandrel-alpha/ZandrelAlpha.ttf\n"
            "fonts-zandrel-icons\t1.0-1\tzandrel-test-blank\t\tZandrel Test Blank\tsans\ten\t"
            "Latn\tRegular\tOFL-1.1\t165548\t0\t2024-03-01\tusr/share/fonts/truetype/"
            "zandrel-icons/ZandrelIcons.ttf\n";
    }

    static std::string card(const std::string& id) {
        return "document.querySelector('.family-card[data-family=\"debian:" + id + "\"]')";
    }
};

TEST_F(PlaceholderPages, ACardShowsItsTextInItsFaceOrSaysWhyNot) {
    const std::string deva = card("fonts-zandrel-alpha:zandrel-test-deva");
    const std::string blank = card("fonts-zandrel-icons:zandrel-test-blank");
    const std::string alpha = card("fonts-zandrel-alpha:zandrel-test-alpha");
    useFetchGates();
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod")));
    ASSERT_TRUE(waitFor(deva + " !== null && " + blank + " !== null && " + alpha + " !== null"));
    const std::string sampleText = ".querySelector('.family-card__sample').textContent";
    EXPECT_EQ(run("return " + deva + sampleText + ";"), "Zandrel Test Deva");
    EXPECT_EQ(run("return " + alpha + sampleText + ";"),
              "The quick brown fox jumps over the lazy dog");
    run("window.__open('yulan'); return '';");
    ASSERT_TRUE(waitFor(deva + ".querySelector('.family-card__sample.is-drawn') !== null"));
    EXPECT_EQ(run("return " + deva + sampleText + ";"), "ऋषियों को सताने वाले दुष्ट राक्षसों");
    EXPECT_TRUE(waitFor(blank + ".querySelector('.family-card__note').textContent === "
                                "'字体里没有网页能画的字形（如只有点阵），无法预览'"));
    EXPECT_EQ(
        run("return " + blank + ".querySelector('.is-drawn') === null ? 'undrawn' : 'drawn';"),
        "undrawn");
    EXPECT_EQ(run("return " + blank + sampleText + ";"),
              "The quick brown fox jumps over the lazy dog");
    ASSERT_NO_FATAL_FAILURE(screenshot("families-placeholders"));
}

// The pages tell the store's files from the system's by the program's own name of its store
// folder, which the site gives them: the script holds no copy that could drift from it.
TEST_F(CataloguePages, PagesTakeTheStoreFolderFromTheProgramsNames) {
    ASSERT_NO_FATAL_FAILURE(open(url("/ziti/?txtiput=Zandrel%20Test&ly=verarazod")));
    const std::string store(names::kStoreFolder);
    EXPECT_EQ(run("return document.body.getAttribute('data-store-folder');"), store);
    EXPECT_EQ(run("const script = await (await fetch('/static/site.js')).text();"
                  "return String(script.includes(" +
                  quoted(store) + "));"),
              "false");
    // A file of that folder is the store's: its family says it is installed.
    const std::string alpha =
        "document.querySelector('.family-card[data-family=\"debian:fonts-zandrel-alpha:"
        "zandrel-test-alpha\"] .install-family')";
    ASSERT_TRUE(waitFor(alpha + " !== null"));
    pageCall("zitishow", {"Zandrel Test Alpha", "/p/" + store + "/ZandrelAlpha.ttf"});
    EXPECT_TRUE(waitFor(alpha + ".textContent === '已安装'"));
}
