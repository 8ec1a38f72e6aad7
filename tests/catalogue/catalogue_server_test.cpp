#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "common/names.h"
#include "tests/catalogue/running_catalogue.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// The search resumes one character after the start of the last match, so overlapping matches
// count: "aa" is found twice in "aaa". The part must not be empty, since an empty text matches at
// every position.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The texts that follow each occurrence of the prefix, up to the next double quote.
std::vector<std::string> quotedAfter(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        const std::size_t start = at + prefix.size();
        const std::size_t end = text.find('"', start);
        // With the prefix url("/yulan/ and the text url("/yulan/a.woff") this keeps a.woff. Empty
        // and unterminated values are left out, so a caller that compares the size of the result
        // with the number of cards also notices a card whose address is blank.
        if (end != std::string::npos && end > start) {
            found.push_back(text.substr(start, end - start));
        }
    }
    return found;
}

// Without a carriage return, find gives npos and the whole text comes back, so a cut-off answer
// still shows up in a failure message.
std::string statusLine(const std::string& response) {
    return response.substr(0, response.find('\r'));
}

// Tells whether a TCP connection can be made, without sending anything. The address has to be
// dotted IPv4, the form inet_pton reads for AF_INET.
bool connects(const char* address, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &target.sin_addr);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    close(fd);
    return connected;
}

// GoogleTest builds a new fixture for each test, so no favourite, login or submission carries over
// to the next one. The order of the members matters: data_ and fonts_ are made from xdg_, and
// destruction runs backwards, so the client and the server are gone before xdg_ is.
class CatalogueServer : public ::testing::Test {
protected:
    test::TempXdg xdg_;
    std::string data_ = xdg_.makeFolder("site-data");
    std::string fonts_ = xdg_.makeFolder("fonts");
    std::unique_ptr<test::RunningCatalogue> server_;
    std::unique_ptr<httplib::Client> client_;

    void SetUp() override {
        test::writeFile(fonts_ + "/inside.ttf", "INSIDE-FONT");
        // This file lies beside the font folder, not in it, and link.ttf gives it a name inside
        // the folder. The refusal test asks for it both ways, by path and through the link.
        test::writeFile(xdg_.root() + "/secret.ttf", "SECRET-CONTENT");
        std::filesystem::create_symlink(xdg_.root() + "/secret.ttf", fonts_ + "/link.ttf");
        server_ = std::make_unique<test::RunningCatalogue>(data_, std::vector{fonts_});
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        // Sent with each request of client_ that brings no Cookie header of its own. A test that
        // passes its own Cookie has to put the key into it again.
        client_->set_default_headers({{"Cookie", server_->keyCookie()}});
    }

    // Fetches with the key and hands back the body for further checks. It uses EXPECT because the
    // fatal ASSERT macros need a function that returns void. After a failed transfer it returns an
    // empty text, and after an unexpected status the body still comes back.
    std::string get(const std::string& path, int expectedStatus = 200,
                    const httplib::Headers& headers = {}) {
        const httplib::Result result = client_->Get(path, headers);
        EXPECT_TRUE(result) << path;
        if (!result) {
            return {};
        }
        EXPECT_EQ(result->status, expectedStatus) << path;
        return result->body;
    }
};

TEST_F(CatalogueServer, AnswersEveryTabAndLinkButtonWithItsPage) {
    // Each row pairs an address with the title and the data-page mark its page must carry. The
    // rows with vbb expect the same kind of page as those without it, the search row sends 黑体
    // percent-encoded and expects it decoded in the title, and the bare "/" must give the full
    // list without a query.
    const struct {
        std::string path;
        std::string title;
        std::string page;
    } pages[] = {
        {"/ziti?ly=verarazod", "全部字体", "all"},
        {"/ziti?ly=verarazod&vbb=v1.3", "全部字体", "all"},
        {"/ziti/zh/?ly=verarazod", "中文字体", "zh"},
        {"/ziti/en/?ly=verarazod", "英文字体", "en"},
        {"/ziti/ico/?ly=verarazod", "图形字体", "ico"},
        {"/cang/?ly=verarazod", "我的收藏", "favourites"},
        {"/ziti/ziti/my.html?ly=verarazod", "个人中心", "personal"},
        {"/ziti/ziti/pages.html?ytyp=guanli&ly=verarazod", "字体管理", "management"},
        {"/ziti/ziti/pages.html?ytyp=shezhi&ly=verarazod&vbb=v1.3", "软件设置", "settings"},
        {"/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod", "字体投稿", "submission"},
        {"/ziti/ziti/pages.html?ytyp=ziyuan&ly=verarazod", "推荐资源", "resources"},
        {"/ziti/?txtiput=%E9%BB%91%E4%BD%93&ly=verarazod", "搜索：黑体", "search"},
        {"/", "全部字体", "all"},
    };
    for (const auto& page : pages) {
        const httplib::Result result = client_->Get(page.path);
        ASSERT_TRUE(result) << page.path;
        EXPECT_EQ(result->status, 200) << page.path;
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(result->body.find("<title>" + page.title + " · Zandrel 字库</title>"),
                  std::string::npos)
            << page.path;
        EXPECT_NE(result->body.find("data-page=\"" + page.page + "\""), std::string::npos);
        EXPECT_NE(result->body.find("<script src=\"/static/site.js\">"), std::string::npos);
    }
    for (const std::string file : {"/static/site.js", "/static/site.css", "/static/logo.svg"}) {
        EXPECT_FALSE(get(file).empty()) << file;
    }
    get("/ziti/ziti/pages.html?ytyp=other&ly=verarazod", 404);
    get("/ziti/xx/?ly=verarazod", 404);
}

TEST_F(CatalogueServer, SectionsShowCardsWithLivePreviewsAndDownloadableArchives) {
    const std::string all = get("/ziti?ly=verarazod");
    const std::size_t cards = countOf(all, "<article class=\"font-card\"");
    // One card for each bundled pick.
    const std::string list = test::readFile(ZANDREL_FONT_LIST);
    // Counts the lines of the list that are not comments. "\n#" misses a comment on the very first
    // line, hence the last term: "# a\nx\n# b\ny\n" gives 4 - 1 - 1 = 2 picks. This relies on a
    // newline after the last line and on no blank lines, which would count as picks.
    EXPECT_EQ(cards, countOf(list, "\n") - countOf(list, "\n#") - (list.starts_with("#") ? 1 : 0));
    std::size_t inSections = 0;
    for (const std::string section : {"zh", "en", "ico"}) {
        const std::size_t count =
            countOf(get("/ziti/" + section + "/?ly=verarazod"), "<article class=\"font-card\"");
        EXPECT_GE(count, 1u) << section;
        inSections += count;
    }
    // A pick shown in two sections raises the sum above the full list, and one that is in no
    // section lowers it.
    EXPECT_EQ(inSections, cards);

    const std::vector<std::string> previews = quotedAfter(all, "url(\"/yulan/");
    EXPECT_EQ(previews.size(), cards);
    for (const std::string& preview : previews) {
        const httplib::Result result = client_->Get("/yulan/" + preview);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << preview;
        // rfind with position 0 can match only at the very start, so this is a test for the prefix
        // "font/" that leaves the exact font type open.
        EXPECT_EQ(result->get_header_value("Content-Type").rfind("font/", 0), 0u) << preview;
    }
    const std::vector<std::string> archives =
        quotedAfter(all, R"(class="button button--primary install-button" href="/xiazai/)");
    EXPECT_EQ(archives.size(), cards);
    for (const std::string& archive : archives) {
        // The link in the page and the file on disk share their name, so the answer can be
        // compared with the archive itself, first by its announced length and then byte by byte.
        const std::string path = test::binPath("catalogue/xiazai/" + archive);
        const httplib::Result result = client_->Get("/xiazai/" + archive);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << archive;
        EXPECT_EQ(result->get_header_value("Content-Length"),
                  std::to_string(std::filesystem::file_size(path)));
        EXPECT_EQ(result->body, test::readFile(path)) << archive;
    }
}

TEST_F(CatalogueServer, ArchivesHonourAByteRange) {
    const std::string archive = "hack.rar";
    const std::string content = test::readFile(test::binPath("catalogue/xiazai/" + archive));
    const std::string size = std::to_string(content.size());
    // The ranges below start at byte 1000 and take the last 100 bytes, so the archive has to be
    // comfortably longer than both for the expected values to make sense.
    ASSERT_GT(content.size(), 2000u);

    // A resumed download asks from its offset up to a fixed bound past the end.
    httplib::Result result =
        client_->Get("/xiazai/" + archive, {{"Range", "bytes=1000-104857600"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 206);
    EXPECT_EQ(result->get_header_value("Content-Range"),
              "bytes 1000-" + std::to_string(content.size() - 1) + "/" + size);
    // The end of the range is cut to the last byte there is. For an archive of 5000 bytes the
    // answer covers 1000-4999 of 5000, which is 4000 bytes.
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(content.size() - 1000));
    EXPECT_EQ(result->body, content.substr(1000));

    // Without a first number the range counts from the end: the last 100 bytes, not bytes 0 to
    // 100.
    result = client_->Get("/xiazai/" + archive, {{"Range", "bytes=-100"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 206);
    EXPECT_EQ(result->body, content.substr(content.size() - 100));

    result = client_->Get("/xiazai/" + archive, {{"Range", "bytes=" + size + "-104857600"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 416);
    EXPECT_EQ(result->get_header_value("Content-Range"), "bytes */" + size);

    // A Range header that cannot be read is ignored: the whole file, as for none.
    for (const char* range : {"bytes=5-2", "items=0-1", "bytes=abc", "bytes=0-1,5-2", "bytes=-",
                              "bytes= 0-1", "bytes=0 -1", "bytes=9223372036854775808-"}) {
        // Among these are an end before its start, a foreign unit, a list with one bad part, stray
        // spaces and 2^63, one more than a signed 64-bit number can hold. None may end in 416 or
        // in a partial body.
        result = client_->Get("/xiazai/" + archive, {{"Range", range}});
        ASSERT_TRUE(result) << range;
        EXPECT_EQ(result->status, 200) << range;
        EXPECT_EQ(result->body, content) << range;
    }
    // Still only for the key.
    httplib::Client stranger("127.0.0.1", server_->port());
    // An unreadable range must not bring about an answer ahead of the key check, so the refusal
    // has to be the usual 403 with its usual body.
    result = stranger.Get("/ziti?ly=verarazod", {{"Range", "bytes=5-2"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(result->body, "Forbidden");
}

// Ranges belong to the archives; other answers must look as if no Range had been sent. Each ranged
// answer is compared with the plain one for the same client and path, so the check holds whether
// that is a page or a refusal.
TEST_F(CatalogueServer, PagesAndRefusalsAreAnsweredWholeUnderARange) {
    httplib::Client stranger("127.0.0.1", server_->port());
    for (httplib::Client* client : {client_.get(), &stranger}) {
        for (const char* path : {"/ziti?ly=verarazod", "/api/jiazu", "/nothing"}) {
            const httplib::Result plain = client->Get(path);
            ASSERT_TRUE(plain) << path;
            // A single range, if honoured, would shorten the body to two bytes and add
            // Content-Range. Two good ranges would turn the answer into multipart/byteranges,
            // which the comparison of Content-Type catches.
            for (const char* range : {"bytes=0-1", "bytes=0-1,5-2", "bytes=0-1,2-3"}) {
                const httplib::Result result = client->Get(path, {{"Range", range}});
                ASSERT_TRUE(result) << path << " " << range;
                EXPECT_EQ(result->status, plain->status) << path << " " << range;
                EXPECT_FALSE(result->has_header("Content-Range")) << path << " " << range;
                EXPECT_EQ(result->get_header_value("Content-Type"),
                          plain->get_header_value("Content-Type"))
                    << path << " " << range;
                EXPECT_EQ(result->body.size(), plain->body.size()) << path << " " << range;
            }
        }
    }
}

TEST_F(CatalogueServer, RefusesFilesOutsideItsFolders) {
    const std::string port = std::to_string(server_->port());
    // The climbing paths come plain, with escaped dots, with escaped slashes in either case and
    // with backslashes (%5c). The last four name files by full path: two outside the font folder,
    // one that begins with the folder and leaves it through "..", and one inside it that is a link
    // to the outside.
    const std::vector<std::string> targets = {
        "/xiazai/../ziti.tsv",
        "/xiazai/%2e%2e/ziti.tsv",
        "/xiazai/..%2fziti.tsv",
        "/xiazai/%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
        "/static/../../ziti.tsv",
        "/yulan/..%5c..%5cziti.tsv",
        "/bendi/yulan?lujing=%2Fetc%2Fpasswd",
        "/bendi/yulan?lujing=" + httplib::detail::encode_query_param(xdg_.root() + "/secret.ttf"),
        "/bendi/yulan?lujing=" + httplib::detail::encode_query_param(fonts_ + "/../secret.ttf"),
        "/bendi/yulan?lujing=" + httplib::detail::encode_query_param(fonts_ + "/link.ttf"),
    };
    for (const std::string& target : targets) {
        // Sent with rawGet rather than client_, because httplib encodes a path itself and these
        // targets should arrive as written.
        const std::string response = test::rawGet(server_->port(), target, server_->keyCookie());
        EXPECT_NE(statusLine(response).find(" 404 "), std::string::npos)
            << target << ": " << statusLine(response);
        // The body is searched as well as the status, since a 404 that still carried the file's
        // text would be just as wrong.
        EXPECT_EQ(response.find("SECRET-CONTENT"), std::string::npos) << target;
        EXPECT_EQ(response.find("root:"), std::string::npos) << target;
        EXPECT_EQ(response.find("wqy-microhei\tzh"), std::string::npos) << target;
    }
    // A font inside a preview folder is served.
    EXPECT_EQ(
        get("/bendi/yulan?lujing=" + httplib::detail::encode_query_param(fonts_ + "/inside.ttf")),
        "INSIDE-FONT");
}

// A page that comes back asks again for the store fonts it previews: the answer tells it
// that its copy still stands, so the engine keeps the face it has rather than a new one for
// every visit. A file replaced under the same name is sent anew.
TEST_F(CatalogueServer, StoreFontPreviewsAreRevalidatedByTheirVersion) {
    const std::string font =
        "/bendi/yulan?lujing=" + httplib::detail::encode_query_param(fonts_ + "/inside.ttf");
    httplib::Result first = client_->Get(font);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    // "no-cache" lets the browser keep its copy but makes it ask before using it again, which is
    // what brings the If-None-Match request below.
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
    const std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());

    httplib::Result again = client_->Get(font, {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->get_header_value("ETag"), tag);

    // The new text is 12 bytes long against 11 before, so the two versions differ in size as well
    // as in content, even if both writes fall within the same tick of the file clock. The old tag
    // must then no longer earn a 304.
    test::writeFile(fonts_ + "/inside.ttf", "ANOTHER-FONT");
    httplib::Result replaced = client_->Get(font, {{"If-None-Match", tag}});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->status, 200);
    EXPECT_EQ(replaced->body, "ANOTHER-FONT");
    EXPECT_NE(replaced->get_header_value("ETag"), tag);
}

TEST_F(CatalogueServer, ListensOnTheLoopbackAddressOnly) {
    EXPECT_TRUE(connects("127.0.0.1", server_->port()));
    EXPECT_FALSE(connects("127.0.0.2", server_->port()));
    // A name that rebinds to 127.0.0.1 reaches nothing.
    get("/ziti?ly=verarazod", 421, {{"Host", "fonts.example:" + std::to_string(server_->port())}});
}

TEST_F(CatalogueServer, SearchReadsTheTextAsTheProgramPutsItIntoTheAddress) {
    // Sends the address as written and keeps the answer from the blank line on, so that the
    // headers cannot satisfy a search. An answer without a blank line makes substr throw, which
    // fails the test.
    const auto body = [&](const std::string& target) {
        const std::string response = test::rawGet(server_->port(), target, server_->keyCookie());
        return response.substr(response.find("\r\n\r\n"));
    };
    const std::string one = body("/ziti/?txtiput=DejaVu%20Sans%20Mono&ly=verarazod");
    EXPECT_EQ(countOf(one, "<article class=\"font-card\""), 1u);
    EXPECT_NE(one.find("data-font=\"dejavu-sans-mono\""), std::string::npos);
    // Typed text goes into the address unencoded, so an "&" stays part of it.
    EXPECT_NE(body("/ziti/?txtiput=Sans&Mono&ly=verarazod").find("“Sans&amp;Mono”"),
              std::string::npos);
    const std::string script = body("/ziti/?txtiput=%3Cscript%3Ex&ly=verarazod");
    EXPECT_NE(script.find("&lt;script&gt;x"), std::string::npos);
    // The page loads its own script with <script src=...>, so the bare tag could come only from
    // the search text.
    EXPECT_EQ(script.find("<script>"), std::string::npos);
}

TEST_F(CatalogueServer, LocalLoginHandsOverToTheCatalogueAndKeepsFavourites) {
    const std::string port = std::to_string(server_->port());
    const httplib::Headers loginHost = {{"Host", "login.localhost:" + port}};
    EXPECT_NE(get("/denglu", 200, loginHost).find("name=\"mima\""), std::string::npos);

    httplib::Headers loginPost = loginHost;
    loginPost.emplace("Origin", "http://login.localhost:" + port);
    // No account exists beforehand: the first login under a name is accepted and settles its
    // password, which the wrong password at the end of the test relies on. The name decodes to
    // 字体迷, and kxun comes back on the personal page as the referrer's number.
    httplib::Result result = client_->Post(
        "/denglu", loginPost, "yonghu=%E5%AD%97%E4%BD%93%E8%BF%B7&mima=secret1&kxun=123",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 303);
    const std::string handOver = result->get_header_value("Location");
    const std::string expected = server_->origin() + "/ziti/ziti/my.html?ly=verarazod&piao=";
    ASSERT_EQ(handOver.rfind(expected, 0), 0u) << handOver;
    EXPECT_NE(result->get_header_value("Set-Cookie").find("txsession="), std::string::npos);

    // The login host cannot set a cookie for the catalogue's origin, so the redirect carries a
    // ticket in the address. Cutting the origin off leaves the path and query that client_ needs.
    const std::string ticketPath = handOver.substr(server_->origin().size());
    result = client_->Get(ticketPath);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 303);
    const std::string cookie = result->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
    // Drops the attributes after the first semicolon, leaving the name=value pair that a browser
    // would send back.
    const std::string sessionCookie = cookie.substr(0, cookie.find(';'));
    const httplib::Headers session = {{"Cookie", sessionCookie + "; " + server_->keyCookie()}};
    // A ticket is good once.
    EXPECT_NE(get(ticketPath).find("登录已过期"), std::string::npos);

    const std::string centre = get("/ziti/ziti/my.html?ly=verarazod", 200, session);
    EXPECT_NE(centre.find("<h1>字体迷</h1>"), std::string::npos);
    EXPECT_NE(centre.find("推荐人 ID：123"), std::string::npos);

    const std::string form = "application/x-www-form-urlencoded";
    const httplib::Headers own = {{"Origin", server_->origin()}};
    // This request has the key and the right origin but no login, so it must end in 401 and leave
    // nothing behind; the count of 1 below confirms that.
    result = client_->Post("/api/shoucang", own, "id=wqy-microhei&on=1", form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    httplib::Headers ownSession = session;
    ownSession.emplace("Origin", server_->origin());
    result = client_->Post("/api/shoucang", ownSession, "id=wqy-microhei&on=1", form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "{\"ok\":true,\"on\":true,\"count\":1}");

    // The login and the favourite outlive the server.
    server_.reset();
    test::RunningCatalogue again(data_);
    httplib::Client client("127.0.0.1", again.port());
    client.set_default_headers({{"Cookie", again.keyCookie()}});
    // The session cookie is the one from the first server, while the key is taken from the new
    // one: the login is read back from the data folder, the key belongs to the running server.
    result =
        client.Get("/cang/?ly=verarazod", {{"Cookie", sessionCookie + "; " + again.keyCookie()}});
    ASSERT_TRUE(result);
    EXPECT_EQ(countOf(result->body, "<article class=\"font-card\""), 1u);
    EXPECT_NE(result->body.find("data-favourite=\"wqy-microhei\" aria-pressed=\"true\""),
              std::string::npos);

    const std::string againLogin = "login.localhost:" + std::to_string(again.port());
    // A wrong password is answered with the form page and a message under status 200, not with a
    // redirect, so no ticket is handed out.
    result = client.Post("/denglu", {{"Host", againLogin}, {"Origin", "http://" + againLogin}},
                         "yonghu=%E5%AD%97%E4%BD%93%E8%BF%B7&mima=wrong-one", form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("用户名或密码不正确"), std::string::npos);
}

TEST_F(CatalogueServer, KeepsASubmission) {
    // A plus sign in a form body stands for a space, so the licence must be kept as "SIL OFL 1.1".
    // The number is 1 because the data folder is new.
    const httplib::Result result = client_->Post(
        "/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod", {{"Origin", server_->origin()}},
        "ziti=%E9%9C%9E%E9%B9%9C%E6%96%87%E6%A5%B7&shouquan=SIL+OFL+1.1&zuozhe=LXGW",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("“霞鹜文楷”已登记，编号 1"), std::string::npos);
    const std::string kept = test::readFile(data_ + "/tougao.tsv");
    // The kept row puts the author before the licence, although the form sends them the other way
    // round. The tabs on both sides make sure that whole fields are compared.
    EXPECT_NE(kept.find("\t霞鹜文楷\tLXGW\tSIL OFL 1.1\t"), std::string::npos) << kept;
}

// Any local user can reach a loopback port: the user's data goes only to the key, and
// changes come only from the site's own pages.
TEST_F(CatalogueServer, AnswersTheUsersDataOnlyToItsKeyAndChangesOnlyFromItsOwnPages) {
    const std::string login = "login.localhost:" + std::to_string(server_->port());
    const std::string storeFont =
        "/bendi/yulan?lujing=" + httplib::detail::encode_query_param(fonts_ + "/inside.ttf");
    httplib::Client stranger("127.0.0.1", server_->port());
    // Carries a cookie of the right name with a wrong value, so a check for the mere presence of
    // the cookie would let it through and fail here.
    httplib::Client guesser("127.0.0.1", server_->port());
    guesser.set_default_headers({{"Cookie", std::string(names::kCatalogueKeyCookie) + "=guess"}});
    const struct {
        std::string target;
        httplib::Headers headers;
        int withoutKey;
    } cases[] = {
        {"/ziti?ly=verarazod", {}, 403},
        {"/cang/?ly=verarazod", {}, 403},
        {"/ziti/ziti/my.html?ly=verarazod", {}, 403},
        {storeFont, {}, 403},
        {"/denglu", {{"Host", login}}, 403},
        {"/static/site.js", {}, 200},
    };
    // After the two clients without the key, the same address is fetched with it and must give
    // 200. That ties each 403 to the key rather than to a wrong address or host.
    for (const auto& c : cases) {
        for (httplib::Client* client : {&stranger, &guesser}) {
            const httplib::Result result = client->Get(c.target, c.headers);
            ASSERT_TRUE(result) << c.target;
            EXPECT_EQ(result->status, c.withoutKey) << c.target;
            EXPECT_EQ(result->body.find("INSIDE-FONT"), std::string::npos);
        }
        get(c.target, 200, c.headers);
    }

    const std::string form = "application/x-www-form-urlencoded";
    const std::string submission = "ziti=X&shouquan=OFL";
    const std::string tougao = "/ziti/ziti/pages.html?ytyp=tougao&ly=verarazod";
    // All four posts carry the key, so only the origin can be the reason for the refusal: none at
    // all, a foreign site, the login host, and "null", which browsers send when a page has no
    // origin of its own to name.
    for (const httplib::Headers& headers :
         {httplib::Headers{}, httplib::Headers{{"Origin", "http://evil.example"}},
          httplib::Headers{{"Origin", "http://" + login}}, httplib::Headers{{"Origin", "null"}}}) {
        const httplib::Result result = client_->Post(tougao, headers, submission, form);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
    }
    // Has to be checked before the accepted post below, which may create the file.
    EXPECT_FALSE(std::filesystem::exists(data_ + "/tougao.tsv"));
    const httplib::Result own =
        client_->Post(tougao, {{"Origin", server_->origin()}}, submission, form);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
}

// A chunked body is refused before it is read; idle connections do not hold back others.
TEST_F(CatalogueServer, RefusesChunkedBodiesAndServesBesideIdleConnections) {
    const int fd = test::connectToLoopback(server_->port());
    ASSERT_GE(fd, 0);
    // The chunk announces 0x40000000 bytes, which is 1 GiB, but just 64 KiB follow. A server that
    // wanted the body first would wait for the rest, and the read below would not get its 411.
    std::string request = "POST /ziti/ziti/pages.html?ytyp=tougao HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(server_->port()) + "\r\nCookie: " + server_->keyCookie() +
                          "\r\nOrigin: " + server_->origin() +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n" +
                          std::string(64 * 1024, 'x');
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char answer[64] = {};
    // The buffer starts zeroed and its last byte is held back, so the answer is a terminated text.
    // The expected status line takes 28 characters and fits well within it.
    ASSERT_GT(read(fd, answer, sizeof answer - 1), 0);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 411 Length Required");
    close(fd);

    // Far more idle sockets than a fixed pool of workers could wait out.
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int socketFd = test::connectToLoopback(server_->port());
        ASSERT_GE(socketFd, 0);
        idle.push_back(socketFd);
    }
    // The client gives up after its 5 s read timeout.
    EXPECT_NE(get("/ziti?ly=verarazod").find("font-card"), std::string::npos);
    // The idle sockets must stay open until the page has been fetched, or the server would have
    // nothing to serve beside.
    for (const int socketFd : idle) {
        close(socketFd);
    }
}

// An answer leaves whole: its body does not wait for the client to acknowledge the head,
// which a client that delays its acknowledgements (as a browser's kept-alive connection
// comes to) does 40 ms later, on every answer of the connection.
TEST_F(CatalogueServer, SendsAnAnswersBodyWithoutWaitingForTheHeadsAcknowledgement) {
    const int fd = test::connectToLoopback(server_->port());
    ASSERT_GE(fd, 0);
    // HTTP/1.1 keeps a connection open unless told otherwise, so the same request can be sent five
    // times over one socket.
    const std::string request =
        "GET /ziti/ziti/pages.html?ytyp=tougao HTTP/1.1\r\nHost: 127.0.0.1:" +
        std::to_string(server_->port()) + "\r\nCookie: " + server_->keyCookie() + "\r\n\r\n";
    std::vector<std::chrono::steady_clock::duration> spans;  // first byte to last
    for (int round = 0; round < 5; ++round) {
        const int delayed = 0;
        // Linux does not keep this option: the kernel may go back to quick acknowledgements by
        // itself. It is therefore set again before each request.
        ASSERT_EQ(setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &delayed, sizeof delayed), 0);
        ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string answer;
        std::chrono::steady_clock::time_point first;
        // npos is the largest size there is, so the loop goes on reading until the head has
        // arrived and the real length is known.
        std::size_t whole = std::string::npos;
        while (answer.size() < whole) {
            char buffer[65536];
            const ssize_t count = read(fd, buffer, sizeof buffer);
            ASSERT_GT(count, 0) << answer;
            if (answer.empty()) {
                // The clock starts at the first bytes, which leaves out the time the server takes
                // to build the page.
                first = std::chrono::steady_clock::now();
            }
            answer.append(buffer, static_cast<std::size_t>(count));
            const std::size_t head = answer.find("\r\n\r\n");
            const std::size_t length = answer.find("Content-Length: ");
            // The length counts only when it stands before the blank line, so the same words in a
            // body are not taken for the header. With the blank line at 150 and a length of 5000,
            // the answer is whole at 150 + 4 + 5000 = 5154 bytes; 16 is the length of
            // "Content-Length: ".
            if (head != std::string::npos && length != std::string::npos && length < head) {
                whole = head + 4 + std::stoul(answer.substr(length + 16));
            }
        }
        ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
        spans.push_back(std::chrono::steady_clock::now() - first);
    }
    close(fd);
    // Most of the answers: now and then one leaves whole even so.
    std::sort(spans.begin(), spans.end());
    // The median of five is the third smallest, so up to two slow rounds are forgiven. The bound
    // is half of the 40 ms delay, which keeps the two cases well apart.
    EXPECT_LT(spans[spans.size() / 2], std::chrono::milliseconds(20));
}

// The web-site launcher: a server of its own whose key reaches the user's browser only
// through a page the user alone can read, never through a command line or an address.
TEST(CatalogueLauncher, HandsTheKeyToTheBrowserThroughAPrivatePage) {
    test::TempXdg xdg;
    const std::string opened = xdg.root() + "/opened";
    const std::string browser = xdg.root() + "/browser";
    // Stands in for the browser: it appends its arguments to a file, which shows exactly what a
    // command line would have revealed.
    test::writeFile(browser, "#!/bin/sh\necho \"$@\" >> '" + opened + "'\n");
    chmod(browser.c_str(), 0755);
    // xdg-open asks the desktop's default for the page's type first, then $BROWSER.
    test::writeFile(xdg.makeFolder("data/applications") + "/test-browser.desktop",
                    "[Desktop Entry]\nType=Application\nName=B\nExec=" + browser +
                        " %u\nMimeType=text/html;\n");
    test::writeFile(xdg.dirs().configHome + "/mimeapps.list",
                    "[Default Applications]\ntext/html=test-browser.desktop\n");
    // Set before the server is started, so that the launch finds it.
    const test::ScopedEnv browserSetting("BROWSER", browser);
    test::RunningCatalogue server(xdg.makeFolder("site-data"), {}, {"--browse"});
    // The browser is started separately and may take a while, so this polls for up to 1000 × 10 ms
    // = 10 s and stops as soon as something has been written.
    for (int i = 0; i < 1000 && test::readFile(opened).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string address = test::readFile(opened);
    // xdg-open hands the browser the address, or, where it goes through mailcap's
    // sensible-browser (installed with mailcap, no display), the page's path.
    std::string page = address.substr(0, address.find('\n'));
    if (page.rfind("file://", 0) == 0) {
        page.erase(0, 7);
    }
    ASSERT_EQ(page.rfind(xdg.dirs().runtimeDir + "/", 0), 0u) << address;
    struct stat info {};
    ASSERT_EQ(stat(page.c_str(), &info), 0);
    // Read and write for the owner, nothing for group or others: the page holds the key, so its
    // mode is what keeps the key from other local users.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string content = test::readFile(page);
    EXPECT_NE(content.find("action=\"" + server.origin() + "/yaoshi\""), std::string::npos);
    const std::vector<std::string> keys = quotedAfter(content, "name=\"yaoshi\" value=\"");
    ASSERT_EQ(keys.size(), 1u) << content;
    const std::string key = keys.front();
    // Arguments of a running program can be seen by other users, so the key must be absent from
    // everything the browser was given.
    EXPECT_EQ(address.find(key), std::string::npos);

    // The page's post sets the key cookie, on to the login host and back to the catalogue.
    httplib::Client client("127.0.0.1", server.port());
    const std::string form = "application/x-www-form-urlencoded";
    ASSERT_EQ(client.Post("/yaoshi", "yaoshi=wrong", form)->status, 403);
    httplib::Result result = client.Post("/yaoshi", "yaoshi=" + key, form);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 303);
    const std::string keyCookie = std::string(names::kCatalogueKeyCookie) + "=" + key;
    // The semicolon is part of the comparison, so the cookie's value must end exactly where the
    // key does.
    EXPECT_EQ(result->get_header_value("Set-Cookie").rfind(keyCookie + ";", 0), 0u);
    const std::string login = "http://login.localhost:" + std::to_string(server.port());
    const std::string next = result->get_header_value("Location");
    ASSERT_EQ(next.rfind(login + "/yaoshi?piao=", 0), 0u) << next;
    const httplib::Headers loginHost = {{"Host", login.substr(7)}};
    result = client.Get(next.substr(login.size()), loginHost);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 303);
    EXPECT_EQ(result->get_header_value("Location"), server.origin() + "/");
    EXPECT_EQ(result->get_header_value("Set-Cookie").rfind(keyCookie + ";", 0), 0u);
    // A ticket is good once.
    EXPECT_EQ(client.Get(next.substr(login.size()), loginHost)->status, 403);
    // The client holds no cookies of its own, so this shows that the key cookie alone opens the
    // catalogue.
    EXPECT_EQ(client.Get("/", {{"Cookie", keyCookie}})->status, 200);
}

}  // namespace
