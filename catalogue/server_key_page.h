#pragma once

#include <string>

namespace zandrel::catalogue {

// The server's page that hands its key to a web browser (common/key_page.h). It goes when
// the server ends, also when a termination signal ends it (SIGTERM from the kernel when
// the program that started it dies, SIGINT, SIGHUP): the folder it lies in must not
// outlive the server. One at a time per process.
class ServerKeyPage {
public:
    ServerKeyPage(const std::string& origin, const std::string& key);
    ~ServerKeyPage();
    ServerKeyPage(const ServerKeyPage&) = delete;
    ServerKeyPage& operator=(const ServerKeyPage&) = delete;

    // The page's path; empty when it could not be written.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace zandrel::catalogue
