#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/accounts.h"
#include "catalogue/font_catalogue.h"
#include "catalogue/site_pages.h"
#include "catalogue/submissions.h"

namespace zandrel::catalogue {

struct ServerConfig {
    std::string root;        // holds site/, yulan/, xiazai/ and the manifest ziti.tsv
    std::string dataFolder;  // accounts, favourites and submissions
    std::string loginHost;   // the login service's host name, e.g. login.localhost
    std::vector<std::string> previewRoots;  // folders whose font files pages may preview
    int port = 0;
};

// The catalogue site and its login service on one server, told apart by the Host header.
class SiteServer {
public:
    // Reads the manifest and the page templates; throws std::runtime_error.
    explicit SiteServer(const ServerConfig& config);

    void install(httplib::Server& server);

private:
    using Request = httplib::Request;
    using Response = httplib::Response;

    bool isLoginHost(const Request& request) const;
    Viewer viewerOf(const Request& request) const;
    void sendPage(Response& response, const std::string& html, int status = 200) const;
    void notFound(const Request& request, Response& response) const;

    void home(const Request& request, Response& response) const;
    void section(const Request& request, Response& response) const;
    void favouritesPage(const Request& request, Response& response) const;
    void personalCentre(const Request& request, Response& response);
    void infoPage(const Request& request, Response& response) const;
    void submit(const Request& request, Response& response);
    void toggleFavourite(const Request& request, Response& response);
    void logout(const Request& request, Response& response);
    void archive(const Request& request, Response& response) const;
    void preview(const Request& request, Response& response) const;
    void localPreview(const Request& request, Response& response) const;
    void staticFile(const Request& request, Response& response) const;

    void loginPage(const Request& request, Response& response) const;
    void signIn(const Request& request, Response& response);
    void continueAs(const Request& request, Response& response);
    void switchAccount(const Request& request, Response& response);
    void handOver(Response& response, const std::string& name);

    ServerConfig config_;
    FontCatalogue catalogue_;
    std::unique_ptr<SitePages> pages_;
    Accounts accounts_;
    Submissions submissions_;
};

}  // namespace zandrel::catalogue
