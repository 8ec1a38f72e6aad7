#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/accounts.h"
#include "catalogue/family_preview.h"
#include "catalogue/family_service.h"
#include "catalogue/font_catalogue.h"
#include "catalogue/site_pages.h"
#include "catalogue/submissions.h"

namespace zandrel::catalogue {

struct ServerConfig {
    std::string root;        // holds site/, yulan/, xiazai/ and the manifest ziti.tsv
    std::string dataFolder;  // accounts, favourites and submissions
    std::string loginHost;   // the login service's host name, e.g. login.localhost
    std::vector<std::string> previewRoots;  // folders whose font files pages may preview
    std::string cacheFolder;                // the fetched packages of every source, per user
    std::uint64_t cacheLimitBytes = 0;
    // What previews may fetch before the user asks for them.
    PreviewBudget::Limits previewLimits{kPreviewPackageBytes, kPreviewHourBytes};
    int port = 0;
    // The user's key: every request for anything but the public catalogue files must carry
    // it in the key cookie. Whoever started the server hands it to its own browser.
    std::string key;
};

// The catalogue site and its login service on one server, told apart by the Host header.
class SiteServer {
public:
    // Reads the manifest and the page templates; throws std::runtime_error.
    explicit SiteServer(const ServerConfig& config);

    void install(httplib::Server& server);

    // A ticket, good once for two minutes, that /yaoshi trades for the key cookie on the
    // login host (a browser that was handed the key on the catalogue host goes on there).
    std::string issueKeyTicket();

private:
    using Request = httplib::Request;
    using Response = httplib::Response;

    // One route: which requests it answers and who answers them. The first route of the
    // table that matches a request answers it; none matching is a 404 page.
    struct Route {
        enum class Host { Catalogue, Login, Either };
        enum class Match {
            Exact,   // the path itself
            Folder,  // the path, also with a "/" at its end
            Below,   // a longer path that starts with it (and ends with suffix)
        };
        std::string_view method;  // "GET" (which answers HEAD too) or "POST"
        Host host;
        Match match;
        std::string_view path;
        std::function<void(const Request&, Response&)> handler;
        std::string_view suffix = {};

        bool matches(const Request& request, bool loginHost) const;
    };
    std::vector<Route> routeTable();

    bool isLoginHost(const Request& request) const;
    // False, with the answer made, when the request must not reach the site.
    bool admits(const Request& request, Response& response) const;
    void redeemKey(const Request& request, Response& response);
    // Answers a request admitted already by the first route that matches it.
    void dispatch(const Request& request, Response& response) const;
    Viewer viewerOf(const Request& request) const;
    void sendPage(Response& response, const std::string& html, int status = 200) const;
    void notFound(const Request& request, Response& response) const;

    void home(const Request& request, Response& response) const;
    void section(const Request& request, Response& response) const;
    void favouritesPage(const Request& request, Response& response) const;
    void familyPage(const Request& request, Response& response) const;
    void personalCentre(const Request& request, Response& response);
    void infoPage(const Request& request, Response& response) const;
    void submit(const Request& request, Response& response);
    void toggleFavourite(const Request& request, Response& response);
    void logout(const Request& request, Response& response);
    void archive(const Request& request, Response& response) const;
    void preview(const Request& request, Response& response) const;
    void localPreview(const Request& request, Response& response) const;
    void deletableFiles(const Request& request, Response& response) const;
    void staticFile(const Request& request, Response& response) const;

    void loginPage(const Request& request, Response& response) const;
    void signIn(const Request& request, Response& response);
    void continueAs(const Request& request, Response& response);
    void switchAccount(const Request& request, Response& response);
    void handOver(Response& response, const std::string& name);

    ServerConfig config_;
    FontCatalogue catalogue_;
    std::unique_ptr<SitePages> pages_;
    std::unique_ptr<FamilyService> families_;
    std::unique_ptr<FamilyPreview> familyPreview_;
    Accounts accounts_;
    Submissions submissions_;
    std::mutex keyTicketsLock_;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> keyTickets_;
    std::vector<Route> routes_;
};

}  // namespace zandrel::catalogue
