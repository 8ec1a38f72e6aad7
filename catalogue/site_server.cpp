/*
 * Answers the HTTP requests of a font site with two faces, told apart by the Host header: a login
 * service and a catalogue. install puts requests through admits, which checks host, body framing,
 * origin and key; dispatch then hands them to the first fitting route. Handlers find the account
 * by its session cookie, render through SitePages or send files from configured folders. Cookies
 * belong to one host, so an account passes from login to catalogue as a ticket in a redirect
 * (handOver, then personalCentre), and redeemKey carries the key across in the same manner.
 */
#include "catalogue/site_server.h"

#include <algorithm>

#include "catalogue/confined_path.h"
#include "catalogue/file_response.h"
#include "catalogue/html.h"
#include "common/ascii_case.h"
#include "common/names.h"
#include "common/text_pieces.h"

namespace zandrel::catalogue {
namespace {

// One session cookie per host: the catalogue's handlers read the first, the login service's the
// second. Closing one session leaves the other open.
constexpr char kCatalogueCookie[] = "zdsession";
constexpr char kLoginCookie[] = "txsession";
constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json; charset=utf-8";

// Cuts the port off at the last colon and lowers the case: "LocalHost:8080" becomes "localhost".
// Without a colon rfind gives npos and the whole text stays.
std::string hostName(const httplib::Request& request) {
    const std::string host = request.get_header_value("Host");
    return asciiLower(host.substr(0, host.rfind(':')));
}

// Goes through all Cookie headers and the pairs in each, and returns the first value whose name
// fits, or an empty text when none does.
std::string cookie(const httplib::Request& request, std::string_view name) {
    const std::size_t count = request.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = request.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start < header.size()) {
            // The last pair has no semicolon after it; min turns npos into the header's end, and
            // start then passes that end and stops the loop.
            const std::size_t end = std::min(header.find(';', start), header.size());
            std::string_view pair(header.data() + start, end - start);
            while (!pair.empty() && pair.front() == ' ') {
                pair.remove_prefix(1);
            }
            // The size test comes first so that the index below is valid. Asking for "zdsession"
            // takes "abc" from "zdsession=abc" but skips "zdsession2=abc", where the next
            // character is not "=".
            if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
                pair[name.size()] == '=') {
                return std::string(pair.substr(name.size() + 1));
            }
            start = end + 1;
        }
    }
    return {};
}

// Session cookies: not readable by scripts, and not sent along with other sites' requests.
std::string sessionCookie(std::string_view name, std::string_view token) {
    return std::string(name) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Lax";
}

// A browser drops a cookie on Max-Age=0 only if name and path are those it was set with, so Path
// must stay equal to the one in sessionCookie.
std::string clearedCookie(std::string_view name) {
    return std::string(name) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax";
}

constexpr char kPersonalCentreFile[] = "/ziti/ziti/my.html";
constexpr char kInfoPageFile[] = "/ziti/ziti/pages.html";
constexpr char kFamilyArchives[] = "/xiazai/jiazu/";

bool isFontFileName(std::string_view path) {
    const std::string type = mediaTypeOf(path);
    return type.rfind("font/", 0) == 0;
}

// The search text as typed: the program puts it into the address unencoded, so an "&" of
// the text would end the parameter early; everything up to the closing "&ly=" is taken.
std::string searchText(const httplib::Request& request) {
    // Works on the raw target, since the parsed parameters are already split at each "&". For
    // "/ziti?txtiput=R&D&ly=verarazod" the query holds the text from 8 up to the "&ly=" at 11,
    // which gives "R&D". Without a query or the key in it, the parsed parameter is the fallback.
    const std::string& target = request.target;
    const std::size_t query = target.find('?');
    if (query == std::string::npos) {
        return request.get_param_value("txtiput");
    }
    const std::string_view raw = std::string_view(target).substr(query + 1);
    constexpr std::string_view kKey = "txtiput=";
    // The key counts only at the query's start or right after an "&", so a longer parameter name
    // that ends in the same letters is not taken for it.
    std::size_t start = raw.rfind(kKey, 0) == 0 ? 0 : raw.find("&" + std::string(kKey));
    if (start == std::string_view::npos) {
        return request.get_param_value("txtiput");
    }
    // When the key was found behind an "&", start stands on that "&", and one character more is
    // skipped: 9 instead of 8.
    start += raw[start] == '&' ? kKey.size() + 1 : kKey.size();
    // The last "&ly=" is the closing one, so the text may hold another itself. If the last one
    // stands before the text, it closes nothing and the text runs to the query's end.
    const std::size_t tail = raw.rfind("&ly=");
    const std::size_t end = tail != std::string_view::npos && tail >= start ? tail : raw.size();
    return decodeQueryValue(raw.substr(start, end - start));
}

// Equal texts, compared in a time that does not tell how much of the key was right.
bool sameSecret(std::string_view given, std::string_view key) {
    // Differences are gathered with |= and no early return, so the loop runs equally long wherever
    // the first wrong character is. Unequal lengths are noted before it, as the loop covers just
    // the shorter text.
    unsigned char difference = given.size() == key.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size() && i < key.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    }
    // An empty key matches nothing, not even an empty cookie, so a server configured without a key
    // refuses instead of admitting everybody.
    return difference == 0 && !key.empty();
}

// The catalogue's own archives, previews and page files are the same for everybody; all
// else (pages with accounts and favourites, the user's own fonts) needs the key.
bool isPublicPath(std::string_view path) {
    // The prefixes end in a slash, so a path such as "/staticfoo" is not public. "/yaoshi" is,
    // because a browser goes there to obtain the key cookie and cannot have it yet.
    for (const std::string_view prefix : {"/static/", "/xiazai/", "/yulan/"}) {
        if (path.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return path == "/yaoshi";
}

// The part of the path after the route's prefix (the route made sure it is there).
std::string afterPrefix(const httplib::Request& request, std::string_view prefix) {
    return request.path.substr(prefix.size());
}

// no-store keeps a refusal out of the browser's cache; the same address may be admitted once the
// key cookie is set.
void refuse(httplib::Response& response, int status, const char* text) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

// The order in the body matters: pages_ asks families_ for the source titles, familyPreview_ works
// on families_, and the route table keeps references to both services, so it comes last.
SiteServer::SiteServer(const ServerConfig& config)
    : config_(config),
      catalogue_(FontCatalogue::load(config.root + "/ziti.tsv")),
      accounts_(config.dataFolder),
      submissions_(config.dataFolder) {
    const std::string port = std::to_string(config.port);
    families_ = makeFamilyService(config.root, config.cacheFolder, config.cacheLimitBytes);
    pages_ = std::make_unique<SitePages>(
        catalogue_, config.root + "/site/templates",
        Origins{"http://127.0.0.1:" + port, "http://" + config.loginHost + ":" + port},
        families_->index().sourceTitles());
    familyPreview_ = std::make_unique<FamilyPreview>(*families_, config.previewLimits);
    routes_ = routeTable();
}

// Returns true to let the request go on; on false the response already holds the refusal. The host
// is checked first, since the later checks compare with it or rely on it.
bool SiteServer::admits(const Request& request, Response& response) const {
    // Other host names (a rebound DNS name, say) never reach the pages or the accounts.
    const std::string host = hostName(request);
    if (host != "127.0.0.1" && host != "localhost" && !isLoginHost(request)) {
        refuse(response, 421, "Misdirected Request");
        return false;
    }
    // httplib caps only bodies of a stated length; a chunked one it would read whole.
    if (request.has_header("Transfer-Encoding")) {
        refuse(response, 411, "Length Required");
        // The body has not been read, so its bytes would stand where the connection's next request
        // is expected; closing prevents that.
        response.set_header("Connection", "close");
        return false;
    }
    // Changes only from the site's own pages: a page of another origin may post here, but
    // its browser names that origin. /yaoshi checks the key itself.
    const bool changes = request.method != "GET" && request.method != "HEAD";
    if (changes && request.path != "/yaoshi" &&
        asciiLower(request.get_header_value("Origin")) !=
            "http://" + asciiLower(request.get_header_value("Host"))) {
        refuse(response, 403, "Forbidden");
        return false;
    }
    if (!isPublicPath(request.path) &&
        !sameSecret(cookie(request, names::kCatalogueKeyCookie), config_.key)) {
        refuse(response, 403, "Forbidden");
        return false;
    }
    return true;
}

// Makes a ticket that is good for two minutes. Expired ones are cleared at each issue, so tickets
// nobody redeemed do not pile up. The steady clock keeps the two minutes right when the system
// time is changed.
std::string SiteServer::issueKeyTicket() {
    const std::string ticket = randomToken();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(keyTicketsLock_);
    std::erase_if(keyTickets_, [&](const auto& entry) { return entry.second < now; });
    keyTickets_[ticket] = now + std::chrono::minutes(2);
    return ticket;
}

// The key arrives posted from the page that the launcher wrote for the browser (never in
// an address, which would show in the history), or as a ticket on the login host. The
// answer sets the key cookie, then the login host gets it too, then the catalogue opens.
void SiteServer::redeemKey(const Request& request, Response& response) {
    bool good = false;
    if (request.method == "POST") {
        good = sameSecret(request.get_param_value("yaoshi"), config_.key);
    } else {
        // The lock ends with this block, and has to: issueKeyTicket, called further down, takes
        // the same one.
        std::lock_guard guard(keyTicketsLock_);
        const auto found = keyTickets_.find(request.get_param_value("piao"));
        good = found != keyTickets_.end() && found->second >= std::chrono::steady_clock::now();
        // The ticket is erased whether it was still valid or not, so each works at most once.
        if (found != keyTickets_.end()) {
            keyTickets_.erase(found);
        }
    }
    if (!good) {
        refuse(response, 403, "Forbidden");
        return;
    }
    response.set_header("Set-Cookie", sessionCookie(names::kCatalogueKeyCookie, config_.key));
    response.set_header("Cache-Control", "no-store");
    // One answer can set a cookie for its own host only, hence two rounds. The catalogue host sets
    // its cookie and redirects to the login host with a fresh ticket; the login host comes back
    // through this method, sets its own and redirects to the catalogue's start, which ends the
    // chain. Status 303 makes the browser follow a POST with a GET.
    if (isLoginHost(request)) {
        response.set_redirect(pages_->origins().catalogue + "/", 303);
    } else {
        response.set_redirect(pages_->origins().login + "/yaoshi?piao=" + issueKeyTicket(), 303);
    }
}

bool SiteServer::isLoginHost(const Request& request) const {
    return hostName(request) == asciiLower(config_.loginHost);
}

// Without a valid session the account stays empty and so do the favourites; pages take that as a
// visitor who is not signed in.
Viewer SiteServer::viewerOf(const Request& request) const {
    Viewer viewer;
    viewer.account =
        accounts_.sessionAccount(SessionKind::Catalogue, cookie(request, kCatalogueCookie));
    if (viewer.account) {
        viewer.favourites = accounts_.favourites(viewer.account->name);
    }
    return viewer;
}

// Pages differ with the account and its favourites, so browsers are told not to keep them: after a
// logout an old copy must not come back.
void SiteServer::sendPage(Response& response, const std::string& html, int status) const {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(html, kHtml);
}

void SiteServer::notFound(const Request&, Response& response) const {
    sendPage(response, pages_->notFound(), 404);
}

// The handlers keep this pointer, so the SiteServer must live as long as the server answers
// requests. httplib sends HEAD requests to the Get handler too, which is why the routes deal with
// HEAD.
void SiteServer::install(httplib::Server& server) {
    // Every request passes the same admission first, whatever its method and route.
    server.set_pre_routing_handler([this](const Request& request, Response& response) {
        // Done before anything answers, since sendFile works from the Range header itself and not
        // from httplib's parsed list.
        dropParsedRanges(request);
        return admits(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                         : httplib::Server::HandlerResponse::Handled;
    });
    server.Get(".*", [this](const Request& q, Response& r) { dispatch(q, r); });
    server.Post(".*", [this](const Request& q, Response& r) { dispatch(q, r); });

    // httplib answers a Range header it cannot read with 416 before any route sees the
    // request; the standard says to ignore such a header and answer the whole resource.
    // Its 416 is told from ours by the Content-Range that ours always carries. The request
    // goes to its route as it came: file answers read the Range header themselves
    // (sendFile), and what httplib cannot read they cannot either.
    server.set_error_handler(httplib::Server::HandlerWithResponse([this](const Request& request,
                                                                         Response& response) {
        // All other errors, and a 416 that sendFile gave for a range outside the file, go out as
        // they are.
        if (response.status != 416 || response.has_header("Content-Range")) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        dropParsedRanges(request);
        // A new response carries nothing over from httplib's 416, and its status is back at -1,
        // httplib's mark for not set, which is tested below.
        response = Response();
        // httplib gave its 416 before the pre-routing handler ran, so admission has to be asked
        // here; without it a malformed Range header would lead past the host and key checks. On
        // refusal admits has filled the response.
        if (admits(request, response) && (request.method == "GET" || request.method == "HEAD")) {
            dispatch(request, response);
        }
        // What httplib does after a route that left the status alone.
        if (response.status == -1) {
            response.status = 200;
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
}

// The order counts, because dispatch takes the first route that fits: the ".zip" route below
// kFamilyArchives must stand before the general "/xiazai/" one, which would otherwise take its
// requests.
std::vector<SiteServer::Route> SiteServer::routeTable() {
    using Host = Route::Host;
    using Match = Route::Match;
    // Wraps a method pointer as a route handler bound to this object. The parameter is auto
    // because const and non-const methods have different pointer types.
    const auto member = [this](auto handler) {
        return [this, handler](const Request& request, Response& response) {
            (this->*handler)(request, response);
        };
    };
    // The lambdas below hold these references, so the routes are valid only as long as the two
    // services they refer to.
    FamilyService& families = *families_;
    FamilyPreview& preview = *familyPreview_;
    return {
        // Both hosts.
        {"GET", Host::Either, Match::Below, "/static/", member(&SiteServer::staticFile)},
        {"GET", Host::Either, Match::Exact, "/yaoshi", member(&SiteServer::redeemKey)},
        {"POST", Host::Either, Match::Exact, "/yaoshi", member(&SiteServer::redeemKey)},
        // The login service.
        {"GET", Host::Login, Match::Exact, "/", member(&SiteServer::loginPage)},
        {"GET", Host::Login, Match::Exact, "/denglu", member(&SiteServer::loginPage)},
        {"POST", Host::Login, Match::Exact, "/denglu", member(&SiteServer::signIn)},
        {"POST", Host::Login, Match::Exact, "/denglu/jixu", member(&SiteServer::continueAs)},
        {"POST", Host::Login, Match::Exact, "/denglu/huanhao", member(&SiteServer::switchAccount)},
        // The catalogue's pages.
        {"GET", Host::Catalogue, Match::Exact, "/", member(&SiteServer::home)},
        {"GET", Host::Catalogue, Match::Folder, "/ziti", member(&SiteServer::home)},
        {"GET", Host::Catalogue, Match::Folder, "/ziti/zh", member(&SiteServer::section)},
        {"GET", Host::Catalogue, Match::Folder, "/ziti/en", member(&SiteServer::section)},
        {"GET", Host::Catalogue, Match::Folder, "/ziti/ico", member(&SiteServer::section)},
        {"GET", Host::Catalogue, Match::Folder, "/cang", member(&SiteServer::favouritesPage)},
        {"GET", Host::Catalogue, Match::Folder, "/ziti/jiazu", member(&SiteServer::familyPage)},
        {"GET", Host::Catalogue, Match::Exact, kPersonalCentreFile,
         member(&SiteServer::personalCentre)},
        {"GET", Host::Catalogue, Match::Exact, kInfoPageFile, member(&SiteServer::infoPage)},
        {"POST", Host::Catalogue, Match::Exact, kInfoPageFile, member(&SiteServer::submit)},
        {"POST", Host::Catalogue, Match::Exact, "/api/shoucang",
         member(&SiteServer::toggleFavourite)},
        {"POST", Host::Catalogue, Match::Exact, "/tuichu", member(&SiteServer::logout)},
        // The font sources' index, previews and preparation.
        {"GET", Host::Catalogue, Match::Exact, "/api/jiazu",
         [&families](const Request& q, Response& r) { families.list(q, r); }},
        {"GET", Host::Catalogue, Match::Exact, "/api/jiazu/xiangqing",
         [&families](const Request& q, Response& r) { families.detail(q, r); }},
        {"GET", Host::Catalogue, Match::Exact, "/api/jiazu/jindu",
         [&families](const Request& q, Response& r) { families.progress(q, r); }},
        {"POST", Host::Catalogue, Match::Exact, "/api/jiazu/zhunbei",
         [&families](const Request& q, Response& r) { families.prepare(q, r); }},
        {"GET", Host::Catalogue, Match::Exact, "/api/jiazu/yulan",
         [&preview](const Request& q, Response& r) { preview.preview(q, r); }},
        {"GET", Host::Catalogue, Match::Exact, "/api/jiazu/wenjian",
         [&preview](const Request& q, Response& r) { preview.files(q, r); }},
        // Files: archives, previews, the user's own fonts.
        {"GET", Host::Catalogue, Match::Below, kFamilyArchives,
         [&families](const Request& q, Response& r) {
             // "/xiazai/jiazu/abc.zip" gives "abc.zip" and, less four characters, "abc". The route
             // admits only paths that end in ".zip" after a prefix ending in a slash, so there are
             // at least four characters to take off.
             const std::string name = q.path.substr(std::string_view(kFamilyArchives).size());
             families.archive(q, r, name.substr(0, name.size() - 4));
         },
         ".zip"},
        {"GET", Host::Catalogue, Match::Below, "/xiazai/", member(&SiteServer::archive)},
        {"GET", Host::Catalogue, Match::Below, "/yulan/", member(&SiteServer::preview)},
        {"GET", Host::Catalogue, Match::Exact, "/bendi/yulan", member(&SiteServer::localPreview)},
        {"POST", Host::Catalogue, Match::Exact, "/bendi/kesanchu",
         member(&SiteServer::deletableFiles)},
    };
}

// Tells whether host, method and path all fit. A path that exists on the other host only does not
// match, so it ends as not found.
bool SiteServer::Route::matches(const Request& request, bool loginHost) const {
    if (host != Host::Either && (host == Host::Login) != loginHost) {
        return false;
    }
    // HEAD is matched as GET, so routes need no entries of their own for it.
    const std::string_view asked =
        request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
    if (asked != method) {
        return false;
    }
    const std::string_view target = request.path;
    switch (match) {
        case Match::Exact:
            return target == path;
        case Match::Folder:
            // A folder fits with or without one slash at its end: "/ziti" takes "/ziti" and
            // "/ziti/", but not "/ziti/zh", which has its own route.
            return target == path || (target.size() == path.size() + 1 &&
                                      target.starts_with(path) && target.back() == '/');
        case Match::Below:
            // Something must follow the prefix, so "/static/" alone does not fit, and afterPrefix
            // gets a non-empty rest for these routes.
            return target.size() > path.size() && target.starts_with(path) &&
                   target.ends_with(suffix);
    }
    return false;
}

void SiteServer::dispatch(const Request& request, Response& response) const {
    const bool loginHost = isLoginHost(request);
    for (const Route& route : routes_) {
        if (route.matches(request, loginHost)) {
            route.handler(request, response);
            return;
        }
    }
    notFound(request, response);
}

void SiteServer::home(const Request& request, Response& response) const {
    // The parameter's presence decides, not its content: an empty search is still a search.
    // searchText then reads the text from the raw address.
    if (request.has_param("txtiput")) {
        sendPage(response, pages_->searchResults(searchText(request), viewerOf(request)));
    } else {
        sendPage(response, pages_->fontSection("", viewerOf(request)));
    }
}

void SiteServer::section(const Request& request, Response& response) const {
    // Turns "/ziti/zh/" into "zh/" and then "zh". The routes let only the three section folders
    // through, so the name is never empty and back() is valid.
    std::string name = request.path.substr(std::string_view("/ziti/").size());
    if (name.back() == '/') {
        name.pop_back();
    }
    sendPage(response, pages_->fontSection(name, viewerOf(request)));
}

void SiteServer::favouritesPage(const Request& request, Response& response) const {
    sendPage(response, pages_->favourites(viewerOf(request)));
}

void SiteServer::familyPage(const Request& request, Response& response) const {
    sendPage(response, pages_->family(request.get_param_value("id"), viewerOf(request)));
}

// Shows the personal centre, and is also where a sign-in on the login host arrives, with a ticket
// in the address.
void SiteServer::personalCentre(const Request& request, Response& response) {
    bool ticketRefused = false;
    if (request.has_param("piao")) {
        // The login service's hand-over: trade the ticket for the catalogue's own session.
        if (const auto name = accounts_.redeemTicket(request.get_param_value("piao"))) {
            const std::string token = accounts_.openSession(SessionKind::Catalogue, *name);
            response.set_header("Set-Cookie", sessionCookie(kCatalogueCookie, token));
            // Redirects to the page's plain address, so the ticket is gone from the address bar
            // and a reload does not present it again.
            response.set_redirect(std::string(kPersonalCentrePath), 303);
            return;
        }
        // A refused ticket is no error status: the page is still shown, for whatever session the
        // browser already has, with a mark that the hand-over failed.
        ticketRefused = true;
    }
    sendPage(response, pages_->personalCentre(viewerOf(request), ticketRefused));
}

void SiteServer::infoPage(const Request& request, Response& response) const {
    const std::string page = request.get_param_value("ytyp");
    if (page == "guanli") {
        sendPage(response, pages_->management());
    } else if (page == "shezhi") {
        sendPage(response, pages_->settings());
    } else if (page == "tougao") {
        // An empty notice has Kind::None, so the form appears without a message.
        sendPage(response, pages_->submission({}));
    } else if (page == "ziyuan") {
        sendPage(response, pages_->resources());
    } else {
        notFound(request, response);
    }
}

// Takes the posted submission form. Only the "tougao" page accepts posts; the other info pages
// answer not found.
void SiteServer::submit(const Request& request, Response& response) {
    if (request.get_param_value("ytyp") != "tougao") {
        notFound(request, response);
        return;
    }
    // The values go in by position, so their order must follow the fields of Submission. The
    // account is filled in afterwards, and stays empty for someone not signed in.
    Submission submission{request.get_param_value("ziti"),
                          request.get_param_value("zuozhe"),
                          request.get_param_value("shouquan"),
                          request.get_param_value("lianjie"),
                          request.get_param_value("lianxi"),
                          request.get_param_value("shuoming"),
                          ""};
    if (const auto account = viewerOf(request).account) {
        submission.account = account->name;
    }
    SubmissionNotice notice;
    // Only the font's name and the licence are required. An incomplete form is answered before add
    // is called, so nothing of it is registered.
    if (submission.fontName.empty() || submission.licence.empty()) {
        notice.kind = SubmissionNotice::Kind::Incomplete;
    } else if (const int number = submissions_.add(submission); number > 0) {
        // A number above zero is the registration number shown to the user; any other result is
        // reported as not saved.
        notice = {SubmissionNotice::Kind::Saved, submission.fontName, number};
    } else {
        notice.kind = SubmissionNotice::Kind::Unsaved;
    }
    sendPage(response, pages_->submission(notice));
}

// Sets the state the page asks for instead of flipping the stored one, so a repeated request
// changes nothing further. The script can tell a missing sign-in (401, reason "login") from an
// unknown font (404, reason "font").
void SiteServer::toggleFavourite(const Request& request, Response& response) {
    const std::optional<Account> account =
        accounts_.sessionAccount(SessionKind::Catalogue, cookie(request, kCatalogueCookie));
    const std::string id = request.get_param_value("id");
    if (!account) {
        response.status = 401;
        response.set_content("{\"ok\":false,\"reason\":\"login\"}", kJson);
        return;
    }
    // A font of the bundled picks or a family of the sources.
    if (catalogue_.find(id) == nullptr && !families_->index().find(id)) {
        response.status = 404;
        response.set_content("{\"ok\":false,\"reason\":\"font\"}", kJson);
        return;
    }
    // Only "1" means on; any other value, or none, removes the favourite.
    const bool on = request.get_param_value("on") == "1";
    accounts_.setFavourite(account->name, id, on);
    // The count is read again after the change, so the page can show it without a reload.
    response.set_content(
        "{\"ok\":true,\"on\":" + std::string(on ? "true" : "false") +
            ",\"count\":" + std::to_string(accounts_.favourites(account->name).size()) + "}",
        kJson);
}

// Ends the catalogue's session only. The login service keeps its own, so its page can still offer
// to continue with the same account.
void SiteServer::logout(const Request& request, Response& response) {
    accounts_.closeSession(SessionKind::Catalogue, cookie(request, kCatalogueCookie));
    response.set_header("Set-Cookie", clearedCookie(kCatalogueCookie));
    response.set_redirect(std::string(kPersonalCentrePath), 303);
}

void SiteServer::archive(const Request& request, Response& response) const {
    const std::optional<std::string> file =
        fileBelowRoot(config_.root + "/xiazai", afterPrefix(request, "/xiazai/"));
    if (!file) {
        notFound(request, response);
        return;
    }
    // Archive names are plain ASCII (the packer checks them), safe inside the quotes.
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + file->substr(file->rfind('/') + 1) + "\"");
    sendFile(request, response, *file);
}

void SiteServer::preview(const Request& request, Response& response) const {
    const std::optional<std::string> file =
        fileBelowRoot(config_.root + "/yulan", afterPrefix(request, "/yulan/"));
    // No Cache-Control is set here, unlike for local previews and page files.
    file ? sendFile(request, response, *file) : notFound(request, response);
}

void SiteServer::localPreview(const Request& request, Response& response) const {
    const std::string path = request.get_param_value("lujing");
    // The path comes from the request and names a file of the user's, so it has to pass twice: a
    // font by its name's media type, and inside one of the configured roots. Both failures give
    // the same not found answer, which does not tell whether the file exists.
    const std::optional<std::string> file =
        isFontFileName(path) ? fileInsideRoots(path, config_.previewRoots) : std::nullopt;
    if (!file) {
        notFound(request, response);
        return;
    }
    // Asked again at every visit of the page, and answered 304 while the file stands: the
    // web engine then keeps its one face of the file, where a new download made a new face
    // each visit, and the engine kept every one of them.
    response.set_header("Cache-Control", "no-cache");
    sendFile(request, response, *file);
}

// The body is paths separated by NUL; the answer says for each, in order, whether the
// program (whose user this server runs as) may delete it, so that the management page offers
// deletion only where it can succeed.
void SiteServer::deletableFiles(const Request& request, Response& response) const {
    std::string json = "{\"deletable\":[";
    // The separator needs its explicit length of 1, as a plain literal "\0" would be read as an
    // empty text. The pieces are views into request.body, which outlives them here. An empty body
    // gives an empty list in the answer.
    const std::vector<std::string_view> paths =
        request.body.empty() ? std::vector<std::string_view>{}
                             : splitAt(request.body, std::string_view("\0", 1));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Each path adds exactly one value, also when it is refused, because the page matches
        // answers to paths by position alone.
        json += i == 0 ? "" : ",";
        json += isDeletableInsideRoots(paths[i], config_.previewRoots) ? "true" : "false";
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(json + "]}", kJson);
}

void SiteServer::staticFile(const Request& request, Response& response) const {
    const std::optional<std::string> file =
        fileBelowRoot(config_.root + "/site/static", afterPrefix(request, "/static/"));
    if (!file) {
        notFound(request, response);
        return;
    }
    // no-cache lets the browser keep the file but makes it ask before each use, so a changed style
    // or script shows at the next visit.
    response.set_header("Cache-Control", "no-cache");
    sendFile(request, response, *file);
}

// Shows the login form. With a login session still open, the account's name is passed along, so
// the page can offer to go on without a password.
void SiteServer::loginPage(const Request& request, Response& response) const {
    LoginView view;
    view.referral = request.get_param_value("kxun");
    if (const auto account =
            accounts_.sessionAccount(SessionKind::Login, cookie(request, kLoginCookie))) {
        view.signedInAs = account->name;
    }
    sendPage(response, pages_->login(view));
}

// Sends the browser to the catalogue's personal centre with a ticket for the account, since the
// catalogue cannot see the login host's cookie. The ticket is added with "&" because
// kPersonalCentrePath already has a query.
void SiteServer::handOver(Response& response, const std::string& name) {
    response.set_redirect(pages_->origins().catalogue + std::string(kPersonalCentrePath) +
                              "&piao=" + accounts_.issueTicket(name),
                          303);
}

void SiteServer::signIn(const Request& request, Response& response) {
    const std::string name = request.get_param_value("yonghu");
    const auto result =
        accounts_.signIn(name, request.get_param_value("mima"), request.get_param_value("kxun"));
    // A text in the result is the reason the sign-in was refused. The form then comes back with
    // the name and referral filled in, but not the password.
    if (const auto* error = std::get_if<std::string>(&result)) {
        sendPage(response, pages_->login({*error, name, request.get_param_value("kxun"), {}}));
        return;
    }
    // The login host's own session is opened first, so that continueAs can serve a later visit;
    // handOver then takes care of the catalogue's.
    const std::string token = accounts_.openSession(SessionKind::Login, name);
    response.set_header("Set-Cookie", sessionCookie(kLoginCookie, token));
    handOver(response, name);
}

void SiteServer::continueAs(const Request& request, Response& response) {
    const auto account =
        accounts_.sessionAccount(SessionKind::Login, cookie(request, kLoginCookie));
    // The session may have ended since the login page was shown; the browser then goes back to the
    // form.
    if (!account) {
        response.set_redirect("/denglu", 303);
        return;
    }
    handOver(response, account->name);
}

// Forgets the login service's account and shows the empty form. A catalogue session stays as it is
// until the next hand-over replaces its cookie.
void SiteServer::switchAccount(const Request& request, Response& response) {
    accounts_.closeSession(SessionKind::Login, cookie(request, kLoginCookie));
    response.set_header("Set-Cookie", clearedCookie(kLoginCookie));
    response.set_redirect("/denglu", 303);
}

}  // namespace zandrel::catalogue
