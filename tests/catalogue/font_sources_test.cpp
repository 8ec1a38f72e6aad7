// The catalogue's font sources against a real apt repository made for the test
// (make_apt_fixture.sh), served on 127.0.0.1 and read by the real apt through a
// configuration of its own (APT_CONFIG): the index, the terminal search, the family
// archives with every way a fetch can fail, the per-user cache, and an installation through
// lumvane's pipeline to a fresh fc-list.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "app/pipeline/font_processing.h"
#include "catalogue/sources/family_index.h"
#include "tests/catalogue/apt_fixture.h"
#include "tests/catalogue/running_catalogue.h"
#include "tests/pipeline/archive_server.h"
#include "tests/pipeline/pipeline_harness.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// Installs the family archive at the site's path through lumvane's pipeline, as a card's
// click does, and waits until lumload has activated its fonts.
void installThroughThePipeline(test::PipelineHarness& harness, const std::string& origin,
                               const std::string& path) {
    auto context = harness.context();
    context.catalogueAddress = origin + "/";
    pipeline::rg_KXZiTiChuLiLei processing(context);
    processing.QueueFontDownload(origin + path, "");
    processing.waitForWorkers();
    harness.waitForActivation();
}

constexpr char kAlpha[] = "debian_fonts-zandrel-alpha_zandrel-test-alpha";
constexpr char kBeta[] = "debian_fonts-zandrel-alpha_zandrel-test-beta";
constexpr char kCjk[] = "debian_fonts-zandrel-cjk_zandrel-test-cjk";

// What make_snapshot.py would have read from the fixture's fonts: the alpha package holds two
// families; the other packages are not in it.
constexpr char kSnapshot[] =
    "fonts-zandrel-alpha\t1.0-1\tzandrel-test-alpha\t\tZandrel Test Alpha\tsans\ten\tLatn\t"
    "Regular\tOFL-1.1\t728\t0\t2024-05-01\tusr/share/fonts/truetype/zandrel-alpha/"
    "ZandrelAlpha.ttf;usr/share/fonts/truetype/zandrel-alpha/ZandrelAlphaAbsolute.ttf\n"
    "fonts-zandrel-alpha\t1.0-1\tzandrel-test-beta\t\tZandrel Test Beta\tserif\ten\tLatn\t"
    "Regular\tOFL-1.1\t724\t0\t2024-04-01\tusr/share/fonts/truetype/zandrel-alpha/"
    "ZandrelBeta.ttf;usr/share/fonts/truetype/zandrel-alpha/ZandrelBetaLink.ttf\n"
    "fonts-zandrel-cjk\t2.0-1\tzandrel-test-cjk\t赞德测试黑\tZandrel Test CJK\tsans\t"
    "zh-Hans;zh-Hant\tHans;Hant\tRegular\tOFL-1.1\t900\t0\t2024-06-01\t\n";

std::set<std::string> linesOf(const std::string& text) {
    std::set<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            lines.insert(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// The family lines of a search's output (tab-separated), without what sources said.
std::set<std::string> familyLinesOf(const std::string& text) {
    std::set<std::string> lines = linesOf(text);
    std::erase_if(lines,
                  [](const std::string& line) { return line.find('\t') == std::string::npos; });
    return lines;
}

std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The fixture repository, its mirror, apt's configuration pointing at it (with no lists of
// its own: the "system's" lists are missing until updateSystemLists), and a site folder
// with the snapshot above.
class FontSources : public testing::Test {
protected:
    void SetUp() override {
        const std::string fixture = xdg_.makeFolder("fixture");
        std::vector<std::string> make = {"/bin/bash", std::string(ZANDREL_FIXTURE_SCRIPT),
                                         test::testData(""), fixture};
        make.insert(make.end(), fixtureOptions_.begin(), fixtureOptions_.end());
        const test::RunResult made = test::runProgram(make);
        ASSERT_EQ(made.status, 0) << made.output;
        repo_ = fixture + "/repo";
        mirror_ = std::make_unique<test::ArchiveServer>();
        for (const std::string& name : entriesOf(repo_)) {
            // apt asks a flat repository's files as "/./NAME".
            mirror_->serve("/./" + name, test::readFile(repo_ + "/" + name));
        }
        const test::AptConfiguration apt = test::writeAptConfiguration(xdg_, mirror_->origin());
        aptConfig_ = std::make_unique<test::ScopedEnv>("APT_CONFIG", apt.file);
        systemLists_ = apt.lists;

        root_ = xdg_.makeFolder("site");
        std::filesystem::create_directory_symlink(test::binPath("catalogue/site"), root_ + "/site");
        std::filesystem::copy_file(test::binPath("catalogue/ziti.tsv"), root_ + "/ziti.tsv");
        const std::string snapshot = xdg_.makeFolder("site/snapshot");
        test::writeFile(snapshot + "/debian.tsv", snapshot_);
        ASSERT_EQ(test::runProgram({"/bin/gzip", snapshot + "/debian.tsv"}).status, 0);
        cache_ = xdg_.root() + "/user-cache";
    }

    test::RunResult search(const std::string& text) {
        return test::runProgram({test::binPath("zandrel-catalogue"), "--root", root_, "--cache",
                                 cache_, "search", text});
    }

    std::unique_ptr<test::RunningCatalogue> startSite(const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"--root", root_, "--cache", cache_};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return std::make_unique<test::RunningCatalogue>(xdg_.makeFolder("site-data"),
                                                        std::vector<std::string>{}, arguments);
    }

    // GET with the site's key; status and body.
    static std::pair<int, std::string> get(const test::RunningCatalogue& site,
                                           const std::string& path) {
        httplib::Client client("127.0.0.1", site.port());
        client.set_read_timeout(60);
        const auto answer = client.Get(path, {{"Cookie", site.keyCookie()}});
        return answer ? std::pair{answer->status, answer->body} : std::pair{-1, std::string()};
    }

    int debRequests(const std::string& package) const {
        int count = 0;
        for (const test::SeenRequest& request : mirror_->requests()) {
            count += request.path.find("/" + package + "_") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    void updateSystemLists() {
        const test::RunResult updated = test::runProgram({"/usr/bin/apt-get", "-q", "update"});
        ASSERT_EQ(updated.status, 0) << updated.output;
    }

    test::TempXdg xdg_;
    // make_apt_fixture.sh's options after its folders, and the site's snapshot.
    std::vector<std::string> fixtureOptions_;
    std::string snapshot_ = kSnapshot;
    std::string repo_;
    std::unique_ptr<test::ArchiveServer> mirror_;
    std::unique_ptr<test::ScopedEnv> aptConfig_;
    // npm reaches no registry here: nothing listens on port 1.
    const test::ScopedEnv noRegistry_{"npm_config_registry", "http://127.0.0.1:1/"};
    const test::ScopedEnv noRetries_{"npm_config_fetch_retries", "0"};
    std::string systemLists_;
    std::string root_;
    std::string cache_;
};

TEST_F(FontSources, SearchListsTheFontSectionJoinedWithTheSnapshot) {
    // The system's lists are missing: the user's own are fetched into the cache.
    const test::RunResult all = search("");
    ASSERT_EQ(all.status, 0) << all.output;
    // npm reaches no registry here and says so; it lists nothing.
    EXPECT_EQ(familyLinesOf(all.output),
              (std::set<std::string>{
                  "debian:fonts-zandrel-alpha:zandrel-test-alpha\tdebian\t\tZandrel Test "
                  "Alpha\tOFL-1.1\t" +
                      std::to_string(
                          std::filesystem::file_size(repo_ + "/fonts-zandrel-alpha_1.0-1_all.deb")),
                  "debian:fonts-zandrel-alpha:zandrel-test-beta\tdebian\t\tZandrel Test "
                  "Beta\tOFL-1.1\t" +
                      std::to_string(
                          std::filesystem::file_size(repo_ + "/fonts-zandrel-alpha_1.0-1_all.deb")),
                  "debian:fonts-zandrel-cjk:zandrel-test-cjk\tdebian\t赞德测试黑\tZandrel Test "
                  "CJK\tOFL-1.1\t" +
                      std::to_string(
                          std::filesystem::file_size(repo_ + "/fonts-zandrel-cjk_2.0-1_all.deb")),
                  // Not in the snapshot: one family named after the package.
                  "debian:fonts-zandrel-empty\tdebian\t\tZandrel Empty\t\t" +
                      std::to_string(
                          std::filesystem::file_size(repo_ + "/fonts-zandrel-empty_1.0-1_all.deb")),
                  "debian:fonts-zandrel-icons\tdebian\t\tZandrel Icons\t\t" +
                      std::to_string(
                          std::filesystem::file_size(repo_ + "/fonts-zandrel-icons_1.0-1_all.deb")),
                  "debian:fonts-zandrel-linkout\tdebian\t\tZandrel Linkout\t\t" +
                      std::to_string(std::filesystem::file_size(
                          repo_ + "/fonts-zandrel-linkout_1.0-1_all.deb")),
                  "debian:fonts-zandrel-large\tdebian\t\tZandrel Large\t\t" +
                      std::to_string(
                          std::filesystem::file_size(repo_ + "/fonts-zandrel-large_1.0-1_all.deb")),
                  // The index's size: the mirror's copy was changed after it.
                  "debian:fonts-zandrel-tampered\tdebian\t\tZandrel Tampered\t\t" +
                      std::to_string(std::filesystem::file_size(
                          repo_ + "/fonts-zandrel-tampered_1.0-1_all.deb")),
              }))
        << all.output;
    EXPECT_FALSE(entriesOf(cache_ + "/apt/lists").empty());
    EXPECT_TRUE(entriesOf(systemLists_ + "/partial").empty());

    const struct {
        const char* text;
        std::set<std::string> ids;
    } searches[] = {
        {"赞德", {"debian:fonts-zandrel-cjk:zandrel-test-cjk"}},
        {"zandrel TEST",
         {"debian:fonts-zandrel-alpha:zandrel-test-alpha",
          "debian:fonts-zandrel-alpha:zandrel-test-beta",
          "debian:fonts-zandrel-cjk:zandrel-test-cjk"}},
        {"fonts-zandrel-linkout", {"debian:fonts-zandrel-linkout"}},
        {"nothing-like-it", {}},
    };
    for (const auto& s : searches) {
        const test::RunResult found = search(s.text);
        ASSERT_EQ(found.status, 0) << found.output;
        std::set<std::string> ids;
        for (const std::string& line : familyLinesOf(found.output)) {
            ids.insert(line.substr(0, line.find('\t')));
        }
        EXPECT_EQ(ids, s.ids) << s.text;
    }
}

TEST_F(FontSources, FreshSystemListsAreUsedEvenWhileTheMirrorIsDown) {
    ASSERT_NO_FATAL_FAILURE(updateSystemLists());
    mirror_.reset();
    const test::RunResult all = search("zandrel");
    ASSERT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(familyLinesOf(all.output).size(), 8u) << all.output;
    EXPECT_FALSE(test::pathExists(cache_ + "/apt"));
}

// A listing over unchanged lists reads the records the last one kept; changed lists are
// read again.
TEST_F(FontSources, AWarmListingIsTheColdOneAndNewListsAreReadAgain) {
    ASSERT_NO_FATAL_FAILURE(updateSystemLists());
    const test::RunResult cold = search("");
    ASSERT_EQ(cold.status, 0) << cold.output;
    const std::string kept = cache_ + "/index/debian.tsv";
    ASSERT_TRUE(test::pathExists(kept));
    const test::RunResult warm = search("");
    ASSERT_EQ(warm.status, 0) << warm.output;
    EXPECT_EQ(familyLinesOf(warm.output), familyLinesOf(cold.output)) << warm.output;
    EXPECT_EQ(familyLinesOf(cold.output).size(), 8u) << cold.output;

    // The mirror's index gains a package and the lists are fetched again.
    const test::RunResult added = test::runProgram(
        {"/bin/bash", "-c",
         "cd \"$0\" && printf '\\nPackage: fonts-zandrel-added\\nVersion: 1.0-1\\n"
         "Section: fonts\\nArchitecture: all\\nInstalled-Size: 100\\nSize: 1234\\n"
         "Filename: ./fonts-zandrel-added_1.0-1_all.deb\\n"
         "SHA256: " +
             std::string(64, 'a') +
             "\\nDescription: Zandrel added\\n' >> Packages && "
             "printf 'Origin: Zandrel Tests\\nLabel: Zandrel Tests\\nDate: %s\\nSHA256:\\n %s %s "
             "Packages\\n' "
             "\"$(LC_ALL=C date -u -R)\" \"$(sha256sum Packages | cut -d' ' -f1)\" "
             "\"$(stat -c %s Packages)\" > Release",
         repo_});
    ASSERT_EQ(added.status, 0) << added.output;
    for (const std::string name : {"Packages", "Release"}) {
        mirror_->serve("/./" + name, test::readFile(repo_ + "/" + name));
    }
    ASSERT_NO_FATAL_FAILURE(updateSystemLists());
    const test::RunResult changed = search("");
    ASSERT_EQ(changed.status, 0) << changed.output;
    std::set<std::string> expected = familyLinesOf(cold.output);
    expected.insert("debian:fonts-zandrel-added\tdebian\t\tZandrel Added\t\t1234");
    EXPECT_EQ(familyLinesOf(changed.output), expected) << changed.output;
}

// A kept index that is cut short or not one at all is read again from apt and replaced.
TEST_F(FontSources, ADamagedKeptIndexIsBuiltAgainNotTrusted) {
    ASSERT_NO_FATAL_FAILURE(updateSystemLists());
    const test::RunResult cold = search("");
    ASSERT_EQ(cold.status, 0) << cold.output;
    const std::string kept = cache_ + "/index/debian.tsv";
    const std::string whole = test::readFile(kept);
    // Cut after its key and the first records, and bytes that are no index.
    const std::string damages[] = {whole.substr(0, whole.size() * 2 / 3), "\x01\x02 not an index"};
    for (const std::string& damaged : damages) {
        test::writeFile(kept, damaged);
        const test::RunResult again = search("");
        ASSERT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(familyLinesOf(again.output), familyLinesOf(cold.output)) << again.output;
        EXPECT_EQ(test::readFile(kept), whole);
    }
}

TEST_F(FontSources, NoListsAndNoMirrorSaysSo) {
    mirror_.reset();
    const test::RunResult all = search("");
    EXPECT_EQ(all.status, 1) << all.output;
    EXPECT_NE(all.output.find("连不上 Debian 软件源"), std::string::npos) << all.output;
}

TEST_F(FontSources, WithoutAptOrNpmTheSourcesSaySo) {
    const test::ScopedEnv noTools("PATH", xdg_.makeFolder("empty-bin"));
    const test::RunResult all = search("");
    EXPECT_EQ(all.status, 0) << all.output;
    EXPECT_NE(all.output.find("这台电脑没有 apt"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("这台电脑没有 npm 命令"), std::string::npos) << all.output;
    EXPECT_EQ(all.output.find("debian:"), std::string::npos) << all.output;
}

TEST_F(FontSources, TheIndexAsJsonWithFilters) {
    const auto site = startSite();
    const struct {
        std::string query;
        std::string expected;  // in the answer
        std::string total;
    } cases[] = {
        {"?q=%E8%B5%9E%E5%BE%B7", "\"chineseName\":\"赞德测试黑\"", "\"total\":1,"},
        {"?language=zh-Hans", "\"id\":\"debian:fonts-zandrel-cjk:zandrel-test-cjk\"",
         "\"total\":1,"},
        {"?category=serif", "\"englishName\":\"Zandrel Test Beta\"", "\"total\":1,"},
        {"?licence=OFL&sort=newest&limit=1",
         "\"archive\":\"/xiazai/jiazu/debian_fonts-zandrel-cjk_zandrel-test-cjk.zip\"",
         "\"total\":3,"},
        {"?sort=name&offset=7", "\"englishName\":\"Zandrel Test CJK\"", "\"total\":8,"},
    };
    for (const auto& c : cases) {
        const auto [status, body] = get(*site, "/api/jiazu" + c.query);
        EXPECT_EQ(status, 200) << c.query;
        EXPECT_NE(body.find(c.expected), std::string::npos) << c.query << "\n" << body;
        EXPECT_NE(body.find(c.total), std::string::npos) << c.query << "\n" << body;
        EXPECT_NE(body.find("\"sources\":[{\"name\":\"debian\""), std::string::npos) << body;
    }
    const auto [status, body] =
        get(*site, "/api/jiazu/xiangqing?id=debian:fonts-zandrel-alpha:zandrel-test-alpha");
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("\"version\":\"1.0-1\""), std::string::npos) << body;
    EXPECT_EQ(get(*site, "/api/jiazu/xiangqing?id=debian:nothing").first, 404);
}

TEST_F(FontSources, FamilyArchivesHoldTheFamilysOwnFontsOrSayWhyNot) {
    const auto site = startSite();
    const struct {
        std::string archive;
        int status;
        std::string kind;               // of the error
        std::set<std::string> entries;  // of the ZIP
        std::string font = {};          // its font entry's name and the test font it holds
        std::string data = {};
    } cases[] = {
        // The absolute link names the package's own file: one copy. No WOFF2, no snippet.
        // Alpha's fonts come from the package just read, beta's from the cache it left.
        {kAlpha,
         200,
         "",
         {"ZandrelAlpha.ttf", std::string("LICENSE-") + kAlpha + ".txt"},
         "ZandrelAlpha.ttf",
         "alpha.ttf"},
        {kBeta,
         200,
         "",
         {"ZandrelBeta.ttf", std::string("LICENSE-") + kBeta + ".txt"},
         "ZandrelBeta.ttf",
         "beta.ttf"},
        {"debian_fonts-zandrel-linkout", 502, "unsafelink", {}},
        {"debian_fonts-zandrel-empty", 502, "nofonts", {}},
        {"debian_fonts-zandrel-tampered", 502, "integrity", {}},
    };
    for (const auto& c : cases) {
        const auto [status, body] = get(*site, "/xiazai/jiazu/" + c.archive + ".zip");
        EXPECT_EQ(status, c.status) << c.archive << "\n" << body;
        if (c.status != 200) {
            EXPECT_NE(body.find("\"kind\":\"" + c.kind + "\""), std::string::npos) << body;
            continue;
        }
        const std::string zip = xdg_.root() + "/" + c.archive + ".zip";
        test::writeFile(zip, body);
        const std::string unpacked = xdg_.makeFolder(c.archive);
        ASSERT_EQ(test::runProgram({"/usr/bin/bsdtar", "-xf", zip, "-C", unpacked}).status, 0);
        EXPECT_EQ(entriesOf(unpacked), c.entries) << c.archive;
        EXPECT_EQ(test::readFile(unpacked + "/" + c.font), test::readFile(test::testData(c.data)))
            << c.archive;
        const std::string licence = test::readFile(unpacked + "/LICENSE-" + c.archive + ".txt");
        EXPECT_NE(licence.find("License: OFL-1.1"), std::string::npos) << licence;
        EXPECT_NE(licence.find("SIL OPEN FONT LICENSE"), std::string::npos) << licence;
        EXPECT_EQ(licence.find("GPL"), std::string::npos) << licence;
    }
    // The second family of the alpha package came from the cache.
    EXPECT_EQ(debRequests("fonts-zandrel-alpha"), 1);
    // Nothing of the failures is kept: no archive, no scratch, no package that failed its check.
    EXPECT_EQ(entriesOf(cache_ + "/archives"),
              (std::set<std::string>{std::string(kAlpha) + "_1.0-1.zip",
                                     std::string(kBeta) + "_1.0-1.zip"}));
    EXPECT_TRUE(entriesOf(cache_ + "/work").empty());
    EXPECT_EQ(entriesOf(cache_ + "/packages/debian").count("fonts-zandrel-tampered_1.0-1"), 0u);
    // No package script ran.
    EXPECT_FALSE(test::pathExists("/tmp/zandrel-fixture-postinst-ran"));
}

// One family split across two packages, each with styles of its own, the second past the
// large size (fonts-noto-cjk and fonts-noto-cjk-extra): each package's card is found, by the
// name and by its package, and installs that package's fonts.
class SplitFamilySources : public FontSources {
protected:
    SplitFamilySources() {
        fixtureOptions_ = {"split"};
        snapshot_ +=
            "fonts-zandrel-split\t1.0-1\tzandrel-test-split\t\tZandrel Test Split\tsans\ten\t"
            "Latn\tRegular\tOFL-1.1\t728\t0\t2024-05-01\tusr/share/fonts/truetype/"
            "zandrel-split/ZandrelSplit-Regular.ttf\n"
            "fonts-zandrel-split-extra\t1.0-1\tzandrel-test-split\t\tZandrel Test Split\tsans\t"
            "en\tLatn\tThin\tOFL-1.1\t724\t0\t2024-05-01\tusr/share/fonts/truetype/"
            "zandrel-split/ZandrelSplit-Thin.ttf\n";
    }
};

TEST_F(SplitFamilySources, EachPackageOfASplitFamilyIsFoundAndInstalls) {
    const std::string regular = "debian:fonts-zandrel-split:zandrel-test-split";
    const std::string extra = "debian:fonts-zandrel-split-extra:zandrel-test-split";
    ASSERT_GE(std::filesystem::file_size(repo_ + "/fonts-zandrel-split-extra_1.0-1_all.deb"),
              catalogue::sources::kLargePackageBytes);
    const struct {
        const char* text;
        std::set<std::string> ids;
    } searches[] = {
        {"Zandrel Test Split", {regular, extra}},
        {"zandrel-split-extra", {extra}},
    };
    for (const auto& s : searches) {
        const test::RunResult found = search(s.text);
        ASSERT_EQ(found.status, 0) << found.output;
        std::set<std::string> ids;
        for (const std::string& line : familyLinesOf(found.output)) {
            ids.insert(line.substr(0, line.find('\t')));
        }
        EXPECT_EQ(ids, s.ids) << s.text << "\n" << found.output;
    }

    const auto site = startSite();
    const struct {
        std::string id;
        std::string styles;
        std::string font;  // the archive's font and the test font it holds
        std::string data;
    } families[] = {
        {regular, "\"styles\":[\"Regular\"]", "ZandrelSplit-Regular.ttf", "alpha.ttf"},
        {extra, "\"styles\":[\"Thin\"]", "ZandrelSplit-Thin.ttf", "beta.ttf"},
    };
    for (const auto& f : families) {
        const auto [status, body] = get(*site, "/api/jiazu/xiangqing?id=" + f.id);
        ASSERT_EQ(status, 200) << f.id;
        EXPECT_NE(body.find(f.styles), std::string::npos) << body;
        std::string archive = f.id;
        std::replace(archive.begin(), archive.end(), ':', '_');
        const auto [zipStatus, zip] = get(*site, "/xiazai/jiazu/" + archive + ".zip");
        ASSERT_EQ(zipStatus, 200) << archive << "\n" << zip.substr(0, 300);
        const std::string file = xdg_.root() + "/" + archive + ".zip";
        test::writeFile(file, zip);
        const std::string unpacked = xdg_.makeFolder(archive);
        ASSERT_EQ(test::runProgram({"/usr/bin/bsdtar", "-xf", file, "-C", unpacked}).status, 0);
        EXPECT_EQ(entriesOf(unpacked),
                  (std::set<std::string>{f.font, "LICENSE-" + archive + ".txt"}));
        EXPECT_EQ(test::readFile(unpacked + "/" + f.font), test::readFile(test::testData(f.data)));
    }
}

TEST_F(FontSources, APreparedArchiveReportsItsProgressAndIsTheOneServed) {
    const auto site = startSite();
    const std::string cjk = "debian:fonts-zandrel-cjk:zandrel-test-cjk";
    EXPECT_EQ(get(*site, "/api/jiazu/jindu?id=" + cjk).second, "{\"stage\":\"none\"}");
    httplib::Client client("127.0.0.1", site->port());
    client.set_read_timeout(60);
    const auto started = client.Post("/api/jiazu/zhunbei?id=" + cjk,
                                     {{"Cookie", site->keyCookie()}, {"Origin", site->origin()}},
                                     "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 200);
    EXPECT_NE(started->body.find("\"stage\":"), std::string::npos) << started->body;
    // The download joins the preparation under way rather than fetching again.
    EXPECT_EQ(get(*site, std::string("/xiazai/jiazu/") + kCjk + ".zip").first, 200);
    EXPECT_NE(get(*site, "/api/jiazu/jindu?id=" + cjk).second.find("\"stage\":\"ready\""),
              std::string::npos);
    EXPECT_EQ(debRequests("fonts-zandrel-cjk"), 1);

    EXPECT_EQ(get(*site, "/xiazai/jiazu/debian_fonts-zandrel-empty.zip").first, 502);
    const std::string failed = get(*site, "/api/jiazu/jindu?id=debian:fonts-zandrel-empty").second;
    EXPECT_NE(failed.find("\"stage\":\"failed\""), std::string::npos) << failed;
    EXPECT_NE(failed.find("\"kind\":\"nofonts\""), std::string::npos) << failed;
}

TEST_F(FontSources, AProgressRequestNamingWhatThePageSawIsAnsweredAtTheNextChange) {
    const std::string deb = "/./fonts-zandrel-cjk_2.0-1_all.deb";
    mirror_->holdFirst(deb);
    const auto site = startSite();
    const std::string progress = "/api/jiazu/jindu?id=debian:fonts-zandrel-cjk:zandrel-test-cjk";
    httplib::Client client("127.0.0.1", site->port());
    client.set_read_timeout(60);
    ASSERT_TRUE(client.Post("/api/jiazu/zhunbei?id=debian:fonts-zandrel-cjk:zandrel-test-cjk",
                            {{"Cookie", site->keyCookie()}, {"Origin", site->origin()}}, "",
                            "application/x-www-form-urlencoded"));
    // The hook of a request runs after its hold; the request is recorded before it.
    while (debRequests("fonts-zandrel-cjk") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The mirror holds the package: nothing changes, so the answer comes at the server's
    // bound of a second, as it was.
    const auto before = std::chrono::steady_clock::now();
    const std::string unchanged = get(*site, progress + "&stage=fetch&done=0").second;
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_NE(unchanged.find("\"stage\":\"fetch\",\"done\":0,"), std::string::npos) << unchanged;
    // A stage the job has left is answered with the one it is at.
    mirror_->release();
    std::string answer;
    for (std::string stage = "fetch"; stage != "ready" && stage != "failed";) {
        answer = get(*site, progress + "&stage=" + stage + "&done=0").second;
        const std::size_t at = answer.find("\"stage\":\"");
        ASSERT_NE(at, std::string::npos) << answer;
        stage = answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
    }
    EXPECT_NE(answer.find("\"stage\":\"ready\""), std::string::npos) << answer;
}

TEST_F(FontSources, AFetchWithTheMirrorDownFailsClearlyAndKeepsNothing) {
    ASSERT_NO_FATAL_FAILURE(updateSystemLists());
    const auto site = startSite();
    EXPECT_EQ(get(*site, "/api/jiazu").first, 200);
    mirror_.reset();
    const auto [status, body] = get(*site, std::string("/xiazai/jiazu/") + kCjk + ".zip");
    EXPECT_EQ(status, 502);
    EXPECT_NE(body.find("\"kind\":\"unreachable\""), std::string::npos) << body;
    EXPECT_TRUE(entriesOf(cache_ + "/archives").empty());
    EXPECT_TRUE(entriesOf(cache_ + "/packages/debian").empty());
}

TEST_F(FontSources, AFullDiskFailsClearlyAndKeepsNothing) {
    ASSERT_NO_FATAL_FAILURE(updateSystemLists());
    std::filesystem::create_directories(cache_);
    // The cache on a disk of its own, 64 KiB, in a mount namespace of the server's.
    const auto site = std::make_unique<test::RunningCatalogue>(
        xdg_.makeFolder("site-data"), std::vector<std::string>{},
        std::vector<std::string>{"--root", root_, "--cache", cache_},
        std::vector<std::string>{"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                                 "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", cache_});
    const auto [status, body] = get(*site, "/xiazai/jiazu/debian_fonts-zandrel-large.zip");
    EXPECT_EQ(status, 502);
    EXPECT_NE(body.find("\"kind\":\"diskfull\""), std::string::npos) << body;
    // What the failed fetch wrote is gone: a small family still fits.
    EXPECT_EQ(get(*site, std::string("/xiazai/jiazu/") + kCjk + ".zip").first, 200);
}

// Previews fetch packages unasked only within their bounds: each package up to its limit,
// all of them up to the hour's. What the cache holds costs nothing; a preview the user
// asks for is fetched whatever the bounds say.
TEST_F(FontSources, PreviewsFetchWithinTheirBoundsUnlessTheUserAsks) {
    std::uint64_t alphaBytes = 0;
    for (const std::string& name : entriesOf(repo_)) {
        if (name.starts_with("fonts-zandrel-alpha_")) {
            alphaBytes = std::filesystem::file_size(repo_ + "/" + name);
        }
    }
    ASSERT_GT(alphaBytes, 0u);
    const auto preview = [](const test::RunningCatalogue& site, const std::string& id,
                            const std::string& more = "") {
        return get(site, "/api/jiazu/yulan?id=" + id + "&t=Aa" + more);
    };
    const std::string alpha = "debian:fonts-zandrel-alpha:zandrel-test-alpha";
    const std::string beta = "debian:fonts-zandrel-alpha:zandrel-test-beta";
    const std::string cjk = "debian:fonts-zandrel-cjk:zandrel-test-cjk";
    {
        // The hour's budget holds the alpha package and no more.
        const auto site =
            startSite({"--preview-hour-limit", std::to_string((alphaBytes + 1023) / 1024)});
        EXPECT_NE(get(*site, "/api/jiazu/xiangqing?id=" + beta).second.find("\"cached\":false"),
                  std::string::npos);
        EXPECT_EQ(preview(*site, alpha).first, 200);
        // The other family of the fetched package comes from the cache, and says so.
        EXPECT_NE(get(*site, "/api/jiazu/xiangqing?id=" + beta).second.find("\"cached\":true"),
                  std::string::npos);
        EXPECT_EQ(preview(*site, beta).first, 200);
        const auto [status, body] = preview(*site, cjk);
        EXPECT_EQ(status, 409);
        EXPECT_NE(body.find("\"kind\":\"large\""), std::string::npos) << body;
        EXPECT_EQ(debRequests("fonts-zandrel-cjk"), 0);
        EXPECT_EQ(preview(*site, cjk, "&ask=1").first, 200);
        EXPECT_NE(get(*site, "/api/jiazu/xiangqing?id=" + cjk).second.find("\"cached\":true"),
                  std::string::npos);
    }
    // No package fits the bound of one: only the cached ones are previewed unasked.
    const auto site = startSite({"--preview-package-limit", "0"});
    EXPECT_EQ(preview(*site, alpha).first, 200);
    EXPECT_EQ(preview(*site, "debian:fonts-zandrel-large").first, 409);
    EXPECT_EQ(debRequests("fonts-zandrel-alpha"), 1);
    EXPECT_EQ(debRequests("fonts-zandrel-cjk"), 1);
    EXPECT_EQ(debRequests("fonts-zandrel-large"), 0);
}

TEST_F(FontSources, TheCacheKeepsWithinItsBound) {
    // Nothing beyond the archive just made.
    const auto site = startSite({"--cache-limit", "0"});
    EXPECT_EQ(get(*site, std::string("/xiazai/jiazu/") + kAlpha + ".zip").first, 200);
    EXPECT_EQ(get(*site, std::string("/xiazai/jiazu/") + kCjk + ".zip").first, 200);
    EXPECT_EQ(entriesOf(cache_ + "/archives"),
              std::set<std::string>{std::string(kCjk) + "_2.0-1.zip"});
    EXPECT_TRUE(entriesOf(cache_ + "/packages/debian").empty());
}

TEST_F(FontSources, InstallsThroughThePipelineToAFreshFcList) {
    const auto site = startSite();
    test::PipelineHarness harness;
    installThroughThePipeline(harness, site->origin(),
                              std::string("/xiazai/jiazu/") + kCjk + ".zip");
    EXPECT_EQ(harness.activatedFiles(), std::set<std::string>{harness.storePath("ZandrelCjk.ttf")});
    const std::string families = test::freshFcFamilies();
    EXPECT_NE(families.find("赞德测试黑"), std::string::npos) << families;
}

}  // namespace

namespace {

// The npm source against a registry of its own on 127.0.0.1, spoken to by the real npm
// client (npm_config_registry, as npm reads its configuration): the dev package exports
// the families (ZandrelTest, ZandrelBad, ZandrelGone, ZandrelNew); the registry's newest
// zandrel-test is 1.1.0 while the snapshot read 1.0.0; zandrel-bad announces another
// integrity than its tarball's; the snapshot knows zandrel-gone as missing from the
// registry and zandrel-old as a family the dev package no longer names, and does not know
// zandrel-new.
class NpmFontSource : public testing::Test {
protected:
    void SetUp() override {
        const std::string fixture = xdg_.makeFolder("npm-fixture");
        const test::RunResult made = test::runProgram(
            {"/bin/bash", std::string(ZANDREL_NPM_FIXTURE_SCRIPT), test::testData(""), fixture});
        ASSERT_EQ(made.status, 0) << made.output;
        const auto integrity = [&](const std::string& tarball) {
            return test::readFile(fixture + "/" + tarball + ".integrity");
        };
        const auto version = [&](const std::string& name, const std::string& number,
                                 const std::string& announced) {
            return "\"" + number + "\":{\"name\":\"@expo-google-fonts/" + name +
                   "\",\"version\":\"" + number + "\",\"dist\":{\"tarball\":\"" +
                   registry_.origin() + "/@expo-google-fonts/" + name + "/-/" + name + "-" +
                   number + ".tgz\",\"integrity\":\"" + announced + "\"}}";
        };
        const auto packument = [&](const std::string& name, const std::string& latest,
                                   const std::string& versions) {
            return "{\"name\":\"@expo-google-fonts/" + name + "\",\"dist-tags\":{\"latest\":\"" +
                   latest + "\"},\"versions\":{" + versions + "}}";
        };
        registry_.serve(
            "/@expo-google-fonts/zandrel-test",
            packument("zandrel-test", "1.1.0",
                      version("zandrel-test", "1.0.0", integrity("zandrel-test-1.0.0")) + "," +
                          version("zandrel-test", "1.1.0", integrity("zandrel-test-1.1.0"))));
        registry_.serve(
            "/@expo-google-fonts/zandrel-bad",
            packument("zandrel-bad", "1.0.0",
                      version("zandrel-bad", "1.0.0", integrity("zandrel-test-1.0.0"))));
        registry_.serve("/@expo-google-fonts/zandrel-new",
                        packument("zandrel-new", "2.0.0",
                                  version("zandrel-new", "2.0.0", integrity("zandrel-new-2.0.0"))));
        registry_.serve(
            "/@expo-google-fonts/dev",
            packument("dev", "0.4.83", version("dev", "0.4.83", integrity("dev-0.4.83"))));
        for (const char* tarball : {"zandrel-test-1.0.0", "zandrel-test-1.1.0", "zandrel-bad-1.0.0",
                                    "zandrel-new-2.0.0", "dev-0.4.83"}) {
            const std::string name =
                std::string(tarball).substr(0, std::string(tarball).rfind('-'));
            registry_.serve("/@expo-google-fonts/" + name + "/-/" + tarball + ".tgz",
                            test::readFile(fixture + "/" + tarball + ".tgz"));
        }
        // apt with no sources at all: the Debian source lists nothing and reaches nothing.
        const std::string apt = xdg_.makeFolder("apt-etc");
        xdg_.makeFolder("apt-etc/parts");
        test::writeFile(apt + "/sources.list", "");
        test::writeFile(apt + "/apt.conf", "Dir::Etc::SourceList \"" + apt +
                                               "/sources.list\";\nDir::Etc::SourceParts \"" + apt +
                                               "/parts\";\nDir::State::Lists \"" + apt +
                                               "/parts\";\n");
        aptConfig_ = std::make_unique<test::ScopedEnv>("APT_CONFIG", apt + "/apt.conf");

        root_ = xdg_.makeFolder("site");
        std::filesystem::create_directory_symlink(test::binPath("catalogue/site"), root_ + "/site");
        std::filesystem::copy_file(test::binPath("catalogue/ziti.tsv"), root_ + "/ziti.tsv");
        const std::string snapshot = xdg_.makeFolder("site/snapshot");
        // Keys are the dev package's in lower case; the first line carries a download size.
        test::writeFile(
            snapshot + "/npm.tsv",
            "@expo-google-fonts/zandrel-test\t1.0.0\tzandreltest\t\tZandrel Test\tsans\ten\tLatn\t"
            "Regular\tOFL-1.1\t728\t0\t2024-01-01\tpackage/400Regular/ZandrelTest_400Regular.ttf"
            "\t4096\n"
            "@expo-google-fonts/zandrel-bad\t1.0.0\tzandrelbad\t\tZandrel Bad\tsans\ten\tLatn\t"
            "Regular\tOFL-1.1\t728\t0\t2024-01-01\t\n"
            "@expo-google-fonts/zandrel-gone\t\tzandrelgone\t\t\t\t\t\t\t\t\t\t\t\t\n"
            "@expo-google-fonts/zandrel-old\t1.0.0\tzandrelold\t\tZandrel Old\tserif\ten\tLatn\t"
            "Regular\tOFL-1.1\t728\t0\t2024-01-01\t\t2048\n");
        ASSERT_EQ(test::runProgram({"/bin/gzip", snapshot + "/npm.tsv"}).status, 0);
    }

    test::TempXdg xdg_;
    test::ArchiveServer registry_;
    const test::ScopedEnv registrySetting_{"npm_config_registry", registry_.origin() + "/"};
    // npm would try a failed check again after ten seconds and more.
    const test::ScopedEnv noRetries_{"npm_config_fetch_retries", "0"};
    std::unique_ptr<test::ScopedEnv> aptConfig_;
    std::string root_;

    test::RunResult search(const std::string& text) const {
        return test::runProgram({test::binPath("zandrel-catalogue"), "--root", root_, "--cache",
                                 xdg_.root() + "/cache", "search", text});
    }
    int devRequests() const {
        int count = 0;
        for (const test::SeenRequest& request : registry_.requests()) {
            count += request.path.find("dev") != std::string::npos ? 1 : 0;
        }
        return count;
    }
};

// A registry on a port where nothing listens.
constexpr char kRegistryDown[] = "http://127.0.0.1:1/";

TEST_F(NpmFontSource, ListsTheDevPackagesFamiliesJoinedWithTheSnapshot) {
    const test::RunResult found = search("zandrel");
    EXPECT_EQ(found.status, 0) << found.output;
    const std::set<std::string> lines = linesOf(found.output);
    EXPECT_TRUE(lines.count("npm:zandrel-test\tnpm\t\tZandrel Test\tOFL-1.1\t4096"))
        << found.output;
    EXPECT_TRUE(lines.count("npm:zandrel-bad\tnpm\t\tZandrel Bad\tOFL-1.1\t0")) << found.output;
    // Not in the snapshot: named by the package rule from its key.
    EXPECT_TRUE(lines.count("npm:zandrel-new\tnpm\t\tZandrel New\t\t0")) << found.output;
    EXPECT_EQ(found.output.find("zandrel-gone"), std::string::npos) << found.output;
    EXPECT_EQ(found.output.find("zandrel-old"), std::string::npos) << found.output;
    const int asked = devRequests();
    EXPECT_GT(asked, 0);
    // The index is kept: the next listing asks the registry nothing.
    EXPECT_EQ(search("").status, 0);
    EXPECT_EQ(devRequests(), asked);
}

// The search answers with what is kept, and says why on its standard error.
TEST_F(NpmFontSource, WithTheRegistryDownListsWhatIsKeptAndSaysSo) {
    {
        // Nothing kept yet: the snapshot's families.
        const test::ScopedEnv down("npm_config_registry", kRegistryDown);
        const test::RunResult found = search("zandrel");
        EXPECT_EQ(found.status, 0) << found.output;
        EXPECT_NE(found.output.find("连不上 npm 软件源，列出的是随程序附带的 Google 字体目录。"),
                  std::string::npos)
            << found.output;
        const std::set<std::string> lines = linesOf(found.output);
        EXPECT_TRUE(lines.count("npm:zandrel-test\tnpm\t\tZandrel Test\tOFL-1.1\t4096"))
            << found.output;
        EXPECT_TRUE(lines.count("npm:zandrel-old\tnpm\t\tZandrel Old\tOFL-1.1\t2048"))
            << found.output;
        EXPECT_EQ(found.output.find("zandrel-new"), std::string::npos) << found.output;
        EXPECT_EQ(found.output.find("zandrel-gone"), std::string::npos) << found.output;
    }
    ASSERT_EQ(search("").status, 0);
    // A kept index two days old, the registry down: that index, and why.
    const std::string kept = xdg_.root() + "/cache/npm/dev-index.tsv";
    ASSERT_TRUE(std::filesystem::exists(kept));
    std::filesystem::last_write_time(
        kept, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    const test::ScopedEnv down("npm_config_registry", kRegistryDown);
    const test::RunResult found = search("zandrel");
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_NE(found.output.find("连不上 npm 软件源，列出的是上次取得的 Google 字体目录。"),
              std::string::npos)
        << found.output;
    EXPECT_TRUE(linesOf(found.output).count("npm:zandrel-new\tnpm\t\tZandrel New\t\t0"))
        << found.output;
    EXPECT_EQ(found.output.find("zandrel-old"), std::string::npos) << found.output;
}

// Each npm call that fails leaves a log; a listing soon after, with npm's settings the
// same, does not call it again, and one with other settings does.
TEST_F(NpmFontSource, AnUnreachableRegistryIsNotAskedAgainUntilItsSettingsChange) {
    const std::string logs = std::string(std::getenv("HOME")) + "/.npm/_logs";
    {
        const test::ScopedEnv down("npm_config_registry", kRegistryDown);
        const test::RunResult first = search("zandrel");
        EXPECT_EQ(first.status, 0) << first.output;
        const std::size_t failedCalls = entriesOf(logs).size();
        EXPECT_EQ(failedCalls, 1u);
        const test::RunResult second = search("zandrel");
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_EQ(linesOf(second.output), linesOf(first.output)) << second.output;
        EXPECT_EQ(entriesOf(logs).size(), failedCalls);
    }
    const int asked = devRequests();
    const test::RunResult up = search("zandrel");
    EXPECT_EQ(up.status, 0) << up.output;
    EXPECT_GT(devRequests(), asked);
    EXPECT_TRUE(linesOf(up.output).count("npm:zandrel-new\tnpm\t\tZandrel New\t\t0")) << up.output;
}

TEST_F(NpmFontSource, InstallsAFamilyTheSnapshotLacksThroughThePipelineToAFreshFcList) {
    test::RunningCatalogue site(xdg_.makeFolder("site-data"), {},
                                {"--root", root_, "--cache", xdg_.root() + "/cache"});
    test::PipelineHarness harness;
    installThroughThePipeline(harness, site.origin(), "/xiazai/jiazu/npm_zandrel-new.zip");
    EXPECT_EQ(harness.activatedFiles(),
              std::set<std::string>{harness.storePath("ZandrelTest_400Regular.ttf")});
    const std::string families = test::freshFcFamilies();
    EXPECT_NE(families.find("赞德测试黑"), std::string::npos) << families;
    EXPECT_EQ(entriesOf(xdg_.root() + "/cache/packages/npm"),
              std::set<std::string>{"zandrel-new_2.0.0"});
}

// A registry that answers is believed: the newest version, or "no such package" even where
// the cache holds one. A registry out of reach leaves the family's cached package to serve
// its installation and its preview; a family never fetched says why it cannot be had.
TEST_F(NpmFontSource, WithTheRegistryDownACachedFamilyInstallsFromTheCache) {
    const std::string cache = xdg_.root() + "/cache";
    const auto get = [](const test::RunningCatalogue& site, const std::string& path) {
        httplib::Client client("127.0.0.1", site.port());
        client.set_read_timeout(60);
        const auto answer = client.Get(path, {{"Cookie", site.keyCookie()}});
        return answer ? std::pair{answer->status, answer->body} : std::pair{-1, std::string()};
    };
    {
        test::RunningCatalogue site(xdg_.makeFolder("site-up"), {},
                                    {"--root", root_, "--cache", cache});
        ASSERT_EQ(get(site, "/xiazai/jiazu/npm_zandrel-test.zip").first, 200);
    }
    ASSERT_EQ(entriesOf(cache + "/packages/npm"), std::set<std::string>{"zandrel-test_1.1.0"});
    // The kept index names zandrel-old too, whose package the cache holds and the registry
    // does not know.
    std::filesystem::copy(cache + "/packages/npm/zandrel-test_1.1.0",
                          cache + "/packages/npm/zandrel-old_1.0.0",
                          std::filesystem::copy_options::recursive);
    test::writeFile(cache + "/npm/dev-index.tsv",
                    test::readFile(cache + "/npm/dev-index.tsv") + "ZandrelOld\t400Regular\n");
    {
        test::RunningCatalogue site(xdg_.makeFolder("site-known"), {},
                                    {"--root", root_, "--cache", cache});
        const auto [status, body] = get(site, "/xiazai/jiazu/npm_zandrel-old.zip");
        EXPECT_EQ(status, 502);
        EXPECT_NE(body.find("\"kind\":\"invalid\""), std::string::npos) << body;
    }
    // Beside it a pre-release of that version, which the newest cached package outranks.
    const std::string preRelease = cache + "/packages/npm/zandrel-test_1.1.0-beta.2";
    std::filesystem::copy(cache + "/packages/npm/zandrel-test_1.1.0", preRelease,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(test::testData("alpha.ttf"),
                               preRelease + "/fonts/ZandrelTest_400Regular.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    // Only the packages are left: the archives the server made are gone.
    std::filesystem::remove_all(cache + "/archives");

    const test::ScopedEnv down("npm_config_registry", kRegistryDown);
    test::RunningCatalogue site(xdg_.makeFolder("site-down"), {},
                                {"--root", root_, "--cache", cache});
    const auto [status, body] = get(site, "/xiazai/jiazu/npm_zandrel-new.zip");
    EXPECT_EQ(status, 502);
    EXPECT_NE(body.find("\"kind\":\"unreachable\""), std::string::npos) << body;
    EXPECT_NE(body.find("连不上 npm 软件源，这个字体也没有下载过。"), std::string::npos) << body;
    EXPECT_EQ(get(site, "/api/jiazu/yulan?id=npm:zandrel-test&t=Aa&ask=1").first, 200);

    test::PipelineHarness harness;
    installThroughThePipeline(harness, site.origin(), "/xiazai/jiazu/npm_zandrel-test.zip");
    EXPECT_EQ(harness.activatedFiles(),
              std::set<std::string>{harness.storePath("ZandrelTest_400Regular.ttf")});
    const std::string families = test::freshFcFamilies();
    EXPECT_NE(families.find("Zandrel Test Beta"), std::string::npos) << families;
    EXPECT_EQ(families.find("Zandrel Test Alpha"), std::string::npos) << families;
    EXPECT_EQ(entriesOf(cache + "/packages/npm"),
              (std::set<std::string>{"zandrel-old_1.0.0", "zandrel-test_1.1.0",
                                     "zandrel-test_1.1.0-beta.2"}));
}

TEST_F(NpmFontSource, ListsTheSnapshotsFamiliesAndFetchesTheNewestVersionChecked) {
    const test::RunResult found = search("zandrel");
    EXPECT_NE(found.output.find("npm:zandrel-test\tnpm\t\tZandrel Test\tOFL-1.1\t"),
              std::string::npos)
        << found.output;

    test::RunningCatalogue site(xdg_.makeFolder("site-data"), {},
                                {"--root", root_, "--cache", xdg_.root() + "/cache"});
    httplib::Client client("127.0.0.1", site.port());
    client.set_read_timeout(60);
    const auto good = client.Get("/xiazai/jiazu/npm_zandrel-test.zip");
    ASSERT_TRUE(good);
    ASSERT_EQ(good->status, 200) << good->body;
    const std::string zip = xdg_.root() + "/good.zip";
    test::writeFile(zip, good->body);
    const std::string unpacked = xdg_.makeFolder("good");
    ASSERT_EQ(test::runProgram({"/usr/bin/bsdtar", "-xf", zip, "-C", unpacked}).status, 0);
    // The newest version's font (beta.ttf), not the snapshot's; no PNG, no code licence.
    EXPECT_EQ(entriesOf(unpacked), (std::set<std::string>{"ZandrelTest_400Regular.ttf",
                                                          "LICENSE-npm_zandrel-test.txt"}));
    EXPECT_EQ(test::readFile(unpacked + "/ZandrelTest_400Regular.ttf"),
              test::readFile(test::testData("beta.ttf")));
    EXPECT_NE(test::readFile(unpacked + "/LICENSE-npm_zandrel-test.txt").find("Open Font License"),
              std::string::npos);

    const auto bad = client.Get("/xiazai/jiazu/npm_zandrel-bad.zip");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 502);
    EXPECT_NE(bad->body.find("\"kind\":\"integrity\""), std::string::npos) << bad->body;
    EXPECT_EQ(entriesOf(xdg_.root() + "/cache/packages/npm"),
              std::set<std::string>{"zandrel-test_1.1.0"});
}

}  // namespace
